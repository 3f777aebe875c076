/* Interprets the machine-readable lines given as arguments with libMrzRead and prints the verdict,
 * the document number and the surname.
 *   mrz LINE... */
#include <MrzRead.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    char text[MRZREAD_MAX_INPUT + 1] = {0};
    size_t used = 0;
    MrzResult result;
    for (int i = 1; i < argc; ++i) {
        const size_t length = strlen(argv[i]);
        if (used + length + 1 > MRZREAD_MAX_INPUT) {
            fprintf(stderr, "mrz: the lines are too long\n");
            return 2;
        }
        memcpy(text + used, argv[i], length);
        used += length;
        text[used++] = '\n';
    }
    if (MrzRead(text, (int32_t)used, &result) != MRZREAD_OK) {
        fprintf(stderr, "mrz: the lines fit no format\n");
        return 1;
    }
    printf("%s %s, document number %s, surname %s\n", MrzFormatName(result.format), result.valid ? "valid" : "not valid",
           result.fields[MRZREAD_FIELD_DOCUMENT_NUMBER].text, result.fields[MRZREAD_FIELD_SURNAME].text);
    return 0;
}
