/* KV27DLL: the scanner SDK of the LM-KV27 identity-card scanner, 41 plain C entry points.
 *
 * A device is addressed by its number (EnumScannerDevice lists them). Every call returns an int
 * code, 0 for success; the codes are those of the scanner:
 *   0 OK, 1 no device, 2 port error, 3 settings file error, 4 not initialised, 5 invalid argument,
 *   6 timeout (no card), 7 cover open, 8 card jam, 9 out of memory, 10 no chip data, 11 no image,
 *   12 image processing error, 13 image orientation error, 14 port close error, 15 chip data
 *   error, 16 sensor calibration error, 18 CIS calibration error, 19 device free, 20 firmware
 *   error, 22 power off, 23 boot mode, 24 eject button up, 25 recognition failed, 28 highest code.
 *
 * Texts are zero-terminated GBK. Records are filled at the byte offsets given below; the caller
 * zeroes them. The library serialises its calls internally, so a host may call it from several
 * threads. It reads the device settings from "Configure.ini" (sections "Device%d") in its own
 * folder. */
#ifndef KV27DLL_H
#define KV27DLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KV27DLL_BUILDING) && !defined(_WIN32)
#define KV27DLL_API __attribute__((visibility("default")))
#else
#define KV27DLL_API
#endif

/* Room for the images of one card side pair in SavePicToMemory: each buffer holds this many
 * bytes. */
#define KV27_IMAGE_BUFFER_BYTES (16 * 1024 * 1024)
#define KV27_MAX_DEVICES 8

/* Resident identity card: chip data (GetID2InfoEx) or image recognition (GetID2InfoFromImage,
 * which fills the first 504 bytes). 1532 bytes. */
typedef struct ID2Info {
    char name[32];            /*   0 */
    char sex[4];              /*  32 */
    char nation[12];          /*  36 */
    char birthDate[20];       /*  48 */
    char address[72];         /*  68 */
    char idNumber[40];        /* 140 */
    char authority[32];       /* 180 */
    char validity[36];        /* 212 */
    char photoPath[256];      /* 248: BMP file written into the caller's folder */
    uint8_t fingerprint[1024]; /* 504 */
    int32_t reserved;         /* 1528 */
} ID2Info;

/* Foreign permanent resident card. 1344 bytes. */
typedef struct IDInfoForeign {
    char englishName[120];    /*   0 */
    char sex[4];              /* 120 */
    char cardNumber[30];      /* 124 */
    char nationality[6];      /* 154 */
    char chineseName[72];     /* 160 */
    char validFrom[16];       /* 232 */
    char validTo[16];         /* 248 */
    char birthDate[36];       /* 264 */
    char cardVersion[4];      /* 300 */
    char authorityCode[8];    /* 304 */
    char cardType[1];         /* 312 */
    char reserved1[1];        /* 313 */
    char reserved2[6];        /* 314 */
    char photoPath[1024];     /* 320 */
} IDInfoForeign;

/* Hong Kong/Macau/Taiwan residence card. 1560 bytes. */
typedef struct IDInfoGAT {
    char name[32];            /*   0 */
    char sex[4];              /*  32 */
    char nation[12];          /*  36 */
    char birthDate[20];       /*  48 */
    char address[72];         /*  68 */
    char idNumber[40];        /* 140 */
    char authority[32];       /* 180 */
    char validity[36];        /* 212 */
    char passNumber[20];      /* 248: the holder's travel permit number */
    char issueCount[6];       /* 268: how many times the card was issued */
    char photoPath[256];      /* 274 */
    uint8_t fingerprint[1024]; /* 530 */
    char reserved1[2];        /* 1554 */
    int32_t reserved2;        /* 1556 */
} IDInfoGAT;

/* Taiwan residents' travel permit recognised from the images (document type 4). 656 bytes.
 * Positions are the card sides' top-left corners on the scanner bed, in millimetres. */
typedef struct TWCardInfo {
    int32_t frontX, frontY;   /*   0 */
    int32_t backX, backY;     /*   8 */
    char reserved1[156];      /*  16 */
    char docNumber[64];       /* 172 */
    char reserved2[32];       /* 236 */
    char idNumber[64];        /* 268 */
    char serialNumber[260];   /* 332: the machine-readable lines */
    char reserved3[64];       /* 592 */
} TWCardInfo;

/* Hong Kong and Macau travel permit (document type 5). 620 bytes. */
typedef struct HKCardInfo {
    int32_t frontX, frontY;   /*   0 */
    int32_t backX, backY;     /*   8 */
    char serialNumber[64];    /*  16: the machine-readable line */
    char reserved1[156];      /*  80 */
    char docNumber[64];       /* 236 */
    char barcode1[128];       /* 300: text of the first QR code */
    char barcode2[128];       /* 428: text of the second QR code */
    char reserved2[64];       /* 556 */
} HKCardInfo;

/* Device status (GetDevStatus). 84 bytes. The card is out of the device when cardInSlot,
 * cardInside and cardAtRerec are all 0. */
typedef struct DevStatus {
    int32_t connected;        /*  0 */
    int32_t coverOpen;        /*  4 */
    int32_t powered;          /*  8 */
    int32_t bootMode;         /* 12 */
    int32_t cardInSlot;       /* 16 */
    int32_t buttonDown;       /* 20 */
    int32_t retained;         /* 24: cards retained since the connection opened */
    int32_t cardInside;       /* 28 */
    int32_t cardAtRerec;      /* 32 */
    int32_t reserved[12];     /* 36 */
} DevStatus;

/* Document types of GetPassportInfoFromImage. */
#define KV27_DOC_TW_PERMIT 4
#define KV27_DOC_HK_PERMIT 5

/* Devices and connection. devices has room for KV27_MAX_DEVICES numbers. */
KV27DLL_API int EnumScannerDevice(int* devices, unsigned int* count);
KV27DLL_API int OpenConnection(int dev);
KV27DLL_API int CloseConnection(int dev);

/* Card movement. CheckHaveIdCard waits up to timeoutMs for a card in the slot (6: none). */
KV27DLL_API int CheckHaveIdCard(int dev, int timeoutMs);
KV27DLL_API int TakeOutIdCard(int dev);       /* passes the card out through the back */
KV27DLL_API int StartScanIdCard(int dev);     /* takes the card in and scans both sides */
KV27DLL_API int RetainIdCard(int dev);
KV27DLL_API int BackIdCard(int dev);          /* ejects the card out of the slot */
KV27DLL_API int BackAndHoldIdCard(int dev);   /* ejects it and holds it in the slot */
KV27DLL_API int BackIdCardToRerec(int dev);   /* moves it back to the re-recognition position */

/* Images of the last scan. SavePicToMemory writes complete BMP files (KV27_IMAGE_BUFFER_BYTES
 * room in each buffer): front into buffer1, back into buffer2, or both sides merged into buffer1
 * with *len2 = 0 when "MergeImage" is 1. SavePicToFile writes the last scan's two sides (format 0
 * BMP, 1 JPG, 2 PNG; back may be null when merged). SavePicToFileII writes a BMP file held in
 * memory, scaled by scale (0 < scale <= 4). */
KV27DLL_API int SavePicToMemory(int dev, uint8_t* buffer1, uint8_t* buffer2, int* len1, int* len2);
KV27DLL_API int SavePicToFile(int dev, const char* frontPath, const char* backPath, int format);
KV27DLL_API int SavePicToFileII(int dev, const uint8_t* data, int length, const char* path, int format,
                                float scale);

/* Chip data of the card in the slot. folder: an existing folder for the photo (BMP). */
KV27DLL_API int GetIDCardType(int dev, int* type); /* 0 resident, 1 foreign, 2 HK/Macau/Taiwan */
KV27DLL_API int GetID2Info(int dev, ID2Info* info); /* text fields and fingerprint, no photo */
KV27DLL_API int GetID2InfoEx(int dev, ID2Info* info, const char* folder);
KV27DLL_API int GetIDInfoForeign(int dev, IDInfoForeign* info, const char* folder);
KV27DLL_API int GetIDInfoGAT(int dev, IDInfoGAT* info, const char* folder);
/* The chip's fields as "key=value" lines (GBK), cut to size - 1 bytes. */
KV27DLL_API int GetIDCardInfo(int dev, char* text, int size);
KV27DLL_API int GetReadCardTryTime(int dev, int* tries);

/* Recognition from two images (BMP files in memory, as SavePicToMemory gives them). */
KV27DLL_API int GetID2InfoFromImage(int dev, const uint8_t* image1, int len1, const uint8_t* image2, int len2,
                                    ID2Info* info);
KV27DLL_API int GetPassportInfoFromImage(int dev, const uint8_t* image1, int len1, const uint8_t* image2,
                                         int len2, int* docType, TWCardInfo* tw, HKCardInfo* hk);

/* Errors and versions. Texts hold at least 32 bytes where no size is given. */
KV27DLL_API int GetLastErrorCode(void);
KV27DLL_API int GetLastErrorStr(char* text, int size); /* returns the code */
KV27DLL_API int GetFWVersion(int dev, char* version);
KV27DLL_API int GetSWVersion(char* version);
KV27DLL_API int GetDevStatus(int dev, DevStatus* status);
KV27DLL_API int GetDevStatusEx(int dev, char* text, int size); /* the status as text */

/* Maintenance and settings. */
KV27DLL_API int ResetDevice(int dev);
KV27DLL_API int SoftResetDevice(int dev, int mode);
KV27DLL_API int UpdateOnLine(int dev, const char* firmwarePath);
KV27DLL_API int CISCalibrate(int dev);
KV27DLL_API int SensorCalibrate(int dev);
KV27DLL_API int SetButtonEnable(int dev, int enable);
KV27DLL_API int SetAutoFeedEnable(int dev, int enable);
KV27DLL_API int SetInitFeedMode(int dev, int mode);
/* 1 (default): images in memory are complete BMP files; 0: without the 14-byte file header. */
KV27DLL_API int SetHeadFileFormat(int dev, int withFileHeader);
KV27DLL_API int SetIniDPI(int dev, int dpiIndex); /* 0: 150, 1: 200, 2: 300 */

/* Identity-verification codes. version: 32 bytes. DNCode_Input: output 1024 bytes.
 * DNCode_Validation: fileName 1024, reserved 2048 and data 2048 bytes; 0 and 2 are success. */
KV27DLL_API int DNCode_CtrlVersion(int dev, char* version);
KV27DLL_API int DNCode_Input(int dev, const char* requestLength, const char* request, const char* inputCode,
                             char* output);
KV27DLL_API int DNCode_Validation(int dev, const char* requestLength, const char* request, const char* mode,
                                  const char* option, const char* copies, const char* flag, char* fileName,
                                  char* reserved, char* data);

#ifdef __cplusplus
}
#endif

#endif
