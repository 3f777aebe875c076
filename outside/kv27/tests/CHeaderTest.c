/* The SDK's header on its own in a C program: the records have their byte layout and the
 * library answers a first call. */
#include "KV27DLL.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* These checks run at compile time, so a changed record stops the build. The size alone would miss
   two fields that swapped places, which is why offsets are checked beside it. */
_Static_assert(sizeof(ID2Info) == 1532, "ID2Info is 1532 bytes");
_Static_assert(offsetof(ID2Info, idNumber) == 140, "identity number at 140");
_Static_assert(offsetof(ID2Info, photoPath) == 248, "photo path at 248");
_Static_assert(offsetof(ID2Info, fingerprint) == 504, "fingerprint at 504");
_Static_assert(sizeof(IDInfoForeign) == 1344, "IDInfoForeign is 1344 bytes");
_Static_assert(offsetof(IDInfoForeign, cardType) == 312, "card type at 312");
_Static_assert(offsetof(IDInfoForeign, photoPath) == 320, "photo path at 320");
_Static_assert(sizeof(IDInfoGAT) == 1560, "IDInfoGAT is 1560 bytes");
_Static_assert(offsetof(IDInfoGAT, photoPath) == 274, "photo path at 274");
_Static_assert(offsetof(IDInfoGAT, fingerprint) == 530, "fingerprint at 530");
_Static_assert(sizeof(TWCardInfo) == 656, "TWCardInfo is 656 bytes");
_Static_assert(offsetof(TWCardInfo, docNumber) == 172, "document number at 172");
_Static_assert(offsetof(TWCardInfo, idNumber) == 268, "identity number at 268");
_Static_assert(offsetof(TWCardInfo, serialNumber) == 332, "serial number at 332");
_Static_assert(sizeof(HKCardInfo) == 620, "HKCardInfo is 620 bytes");
_Static_assert(offsetof(HKCardInfo, docNumber) == 236, "document number at 236");
_Static_assert(offsetof(HKCardInfo, barcode1) == 300, "first barcode at 300");
_Static_assert(offsetof(HKCardInfo, barcode2) == 428, "second barcode at 428");
_Static_assert(sizeof(DevStatus) == 84, "DevStatus is 84 bytes");
_Static_assert(offsetof(DevStatus, cardInSlot) == 16 && offsetof(DevStatus, cardInside) == 28 &&
                   offsetof(DevStatus, cardAtRerec) == 32,
               "the card's places at 16, 28 and 32");

/* A small grey 24-bit bitmap file: no card, but an image the permit reader is asked about. */
static void put32(unsigned char* p, unsigned v) {
    /* Writing by shifts gives little-endian bytes on a host of either byte order: 7734 is 0x1E36
       and becomes 36 1E 00 00. */
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

/* The caller's buffer must hold 54 + stride * height bytes, since nothing here checks its size.
   The return value is that length. */
static int smallBitmap(unsigned char* file, int width, int height) {
    /* Bitmap rows are padded to a multiple of four bytes. Width 64 gives 1567 / 32 = 48, times 4 =
       192 bytes a row, and 40 rows make 7734 with the headers. */
    const int stride = (width * 24 + 31) / 32 * 4, size = 54 + stride * height;
    memset(file, 0x80, (size_t)size);
    /* The grey fill covers the header too, so it must be zeroed afterwards and before the fields
       are set. Fields not written below then stay 0. */
    memset(file, 0, 54);
    file[0] = 'B';
    file[1] = 'M';
    put32(file + 2, (unsigned)size);
    put32(file + 10, 54);
    put32(file + 14, 40);
    put32(file + 18, (unsigned)width);
    put32(file + 22, (unsigned)height);
    file[26] = 1;
    file[28] = 24;
    return size;
}

int main(void) {
    char version[32];
    memset(version, 0, sizeof version);
    /* The buffer was zeroed first, so a call that returns 0 without writing a text is caught as
       well. */
    if (GetSWVersion(version) != 0 || version[0] == '\0') {
        fprintf(stderr, "GetSWVersion gave no version\n");
        return 1;
    }
    if (OpenConnection(-5) != 1) {
        fprintf(stderr, "an unknown device was opened\n");
        return 1;
    }
    /* The permit reader is loaded by the call and the program ends with it loaded: the exit must
     * be clean. */
    static unsigned char image[54 + 64 * 3 * 40];
    /* 64 pixels take 192 bytes, already a multiple of four, so the array is exactly large enough.
       Another width may need row padding in its size. */
    const int length = smallBitmap(image, 64, 40);
    int docType = 0;
    TWCardInfo tw;
    HKCardInfo hk;
    if (GetPassportInfoFromImage(1, image, length, image, length, &docType, &tw, &hk) != 25) {
        fprintf(stderr, "a grey image was read as a permit\n");
        return 1;
    }
    printf("%s\n", version);
    return 0;
}
