/* Reads the identity card in the reader's field with libQF305DLL and prints its number.
 *   chip WORK-FOLDER [PORT]   (port default 1001, the first USB reader)
 * The library writes the card's photo and fingerprint work files into WORK-FOLDER, an existing
 * folder: installed, its own folder (where ZOLT_ReadContent writes them) belongs to root. */
#include <QF305DLL.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    char work[4096];
    if (argc < 2 || snprintf(work, sizeof work, "%s/", argv[1]) >= (int)sizeof work) {
        fprintf(stderr, "usage: chip WORK-FOLDER [PORT]\n");
        return 2;
    }
    int port = argc > 2 ? atoi(argv[2]) : 1001;
    char number[40] = "";
    int code = ZOLT_InitComm(port);
    if (code == 0) code = ZOLT_Authenticate();
    if (code == 0) code = ZOLT_ReadContentNet(work);
    if (code == 0) code = ZOLT_GetID(number, (int)sizeof number);
    ZOLT_CloseComm(port);
    if (code != 0) {
        fprintf(stderr, "reading the card failed (%d)\n", code);
        return 1;
    }
    printf("identity number %s\n", number);
    return 0;
}
