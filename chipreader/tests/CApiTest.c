/* The public header used from C: the calls that need no reader, then a read of the simulator's
 * card (the residence permit sample, named by the test's environment) in the library's folder. */
#include "QF305DLL.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    char version[8] = "#######";
    char text[16] = "untouched";
    unsigned char photo[1024];

    check(ZOLT_GetDLLVersion(version) == 0 && strcmp(version, "V2.1") == 0, "version V2.1");
    check(ZOLT_GetName(text, (int)sizeof text) == 0 && strcmp(text, "untouched") == 0,
          "no card: nothing written");
    check(ZOLT_GetidCardType(text, (int)sizeof text) == 0 && text[0] == 0, "no card: type 0");
    check(ZOLT_GetidCardType(text, 0) == 159, "size 0 refused");
    check(ZOLT_ID_SexCode() == -1 && ZOLT_ID_NationCode() == -1, "codes -1 after loading");
    memset(photo, 1, sizeof photo);
    check(ZOLT_PhotoFileContent(photo) == 0 && photo[0] == 0 && photo[1023] == 0, "no photo yet");
    check(ZOLT_ReadContentNet("/nonexistent/folder/") == 159, "missing work folder");

    check(ZOLT_InitComm(1001) == 0, "open");
    check(ZOLT_Authenticate() == 0, "find and select");
    check(ZOLT_ReadContent() == 0, "read");
    check(ZOLT_GetidCardType(text, 2) == 0 && text[0] == 'J', "residence permit");
    check(ZOLT_GetidCardNumber(text, (int)sizeof text) == 0 && strcmp(text, "H01234567") == 0, "pass number");
    check(ZOLT_GetName(text, 5) == 0 && strlen(text) == 4, "name cut to 4 bytes");
    check(ZOLT_ID_NationCode() == 0, "nation code");
    check(ZOLT_CloseComm(1001) == 0, "close");
    return failures == 0 ? 0 : 1;
}
