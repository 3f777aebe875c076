/* Reads a travel permit from bitmaps of its two sides with libPermitScan and prints its fields.
 *   permit PERMIT-FOLDER FRONT.bmp BACK.bmp
 * PERMIT-FOLDER holds libGlyphSort.so, libQrPeek.so and SegRecog.dat (installed:
 * /usr/lib/<triplet>/permitscan). Text fields are printed as they come (GBK), QR fields by length. */
#include <PermitScan.h>

#include "bitmap_file.h"

static DibImage descriptor(const BitmapFile* file) {
    DibImage image = {file->bytes, file->bytes + 14, file->bytes + 54, file->bytes + file->pixelOffset};
    return image;
}

int main(int argc, char** argv) {
    BitmapFile front, back;
    if (argc != 4 || readBitmapFile(argv[2], &front) != 0 || readBitmapFile(argv[3], &back) != 0) {
        fprintf(stderr, "usage: permit PERMIT-FOLDER FRONT.bmp BACK.bmp\n");
        return 2;
    }
    if (InitPermitScan(argv[1]) != PERMITSCAN_INIT_OK) {
        fprintf(stderr, "InitPermitScan(%s) failed\n", argv[1]);
        return 1;
    }
    DibImage first = descriptor(&front), second = descriptor(&back);
    int32_t anchorIndex = -1, anchorSide = 0;
    PermitResult result = {0};
    int32_t code = PermitScan(&first, &second, &anchorIndex, &anchorSide, &result);
    printf("PermitScan %d, anchor %d\n", (int)code, (int)anchorIndex);
    for (int32_t i = 0; code == PERMITSCAN_OK && i < result.fieldCount; ++i) {
        const PermitField* field = &result.fields[i];
        if (field->fieldSource == 3)
            printf("field %d.%d: QR code of %d bytes\n", (int)field->fieldSource, (int)field->fieldIndex,
                   (int)field->textLength);
        else
            printf("field %d.%d: %s\n", (int)field->fieldSource, (int)field->fieldIndex, field->text);
    }
    ReleaseOCRResult(&result);
    ReleasePermitScan();
    free(front.bytes);
    free(back.bytes);
    return code == PERMITSCAN_OK ? 0 : 1;
}
