/* The public header used from C: the Taiwan permit's three lines, one letter O read as a zero. */
#include "MrzRead.h"

#include <stdio.h>
#include <string.h>

int main(void) {
    const char* lines = "CTA012345676<<<<<<<<<<<<<<<<<<\n"
                        "9001022M2905051TWN<<<<<<<<<<<6\n"
                        "GU0<<BISHENG<<<<<<<<<<<<<<<<<<\n";
    MrzResult result;
    int32_t code = MrzRead(lines, (int32_t)strlen(lines), &result);
    if (code != MRZREAD_OK || result.format != MRZREAD_FORMAT_TAIWAN_PERMIT || result.valid != 1 ||
        strcmp(result.fields[MRZREAD_FIELD_SURNAME].text, "GUO") != 0 || result.correctionCount != 1 ||
        result.corrections[0].position != 62 || strcmp(MrzFormatName(result.format), "CT") != 0) {
        fprintf(stderr, "FAILED: MrzRead gave %d, format %d, valid %d, surname %s\n", (int)code, (int)result.format,
                (int)result.valid, result.fields[MRZREAD_FIELD_SURNAME].text);
        return 1;
    }
    return 0;
}
