/* The SDK's header on its own in a C program: the records have their byte layout and the
 * library answers a first call. */
#include "KV27DLL.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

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

int main(void) {
    char version[32];
    memset(version, 0, sizeof version);
    if (GetSWVersion(version) != 0 || version[0] == '\0') {
        fprintf(stderr, "GetSWVersion gave no version\n");
        return 1;
    }
    if (OpenConnection(-5) != 1) {
        fprintf(stderr, "an unknown device was opened\n");
        return 1;
    }
    printf("%s\n", version);
    return 0;
}
