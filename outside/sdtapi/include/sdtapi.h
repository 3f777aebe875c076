/* The reader-module API: a card reader with its SAM (security access module), reached through a
 * serial port (1..16) or a USB port (1001..1016). Every call returns a result code; 0x90 is
 * success for most calls, 0x9F "card found" for SDT_StartFindIDCard. The trailing ifOpen argument
 * is 0 when the caller has opened the port itself with SDT_OpenPort. */
#ifndef SDTAPI_H
#define SDTAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* CARDSCAN_CALL, the calling convention of every exported function of the system's libraries
 * and of the outside libraries they load: __stdcall on 32-bit Windows (defined before this header
 * to build or call the libraries with another one); 64-bit Windows and Linux have only one. */
#ifndef CARDSCAN_CALL
#if defined(_WIN32) && !defined(_WIN64)
#define CARDSCAN_CALL __stdcall
#else
#define CARDSCAN_CALL
#endif
#endif

/* On Windows the library's .def file lists its exports. */
#if defined(SDTAPI_BUILDING) && !defined(_WIN32)
#define SDTAPI_API __attribute__((visibility("default")))
#else
#define SDTAPI_API
#endif

enum {
    SDT_OK = 0x90,            /* done */
    SDT_CARD_FOUND = 0x9F,    /* SDT_StartFindIDCard: a card is in the field */
    SDT_NO_CARD = 0x80,       /* SDT_StartFindIDCard: no card */
    SDT_SELECT_FAILED = 0x81, /* SDT_SelectIDCard: the card did not answer */
    SDT_READ_FAILED = 0x41,   /* a read from the card failed */
    SDT_SAM_SELF_TEST = 0x60, /* SDT_GetSAMStatus: the SAM failed its self-test */
    SDT_PORT_ERROR = 0x01     /* the port cannot be opened, or is not open */
};

SDTAPI_API int CARDSCAN_CALL SDT_GetCOMBaud(int port, unsigned int* baud);
SDTAPI_API int CARDSCAN_CALL SDT_SetCOMBaud(int port, unsigned int currentBaud, unsigned int newBaud);
SDTAPI_API int CARDSCAN_CALL SDT_OpenPort(int port);
SDTAPI_API int CARDSCAN_CALL SDT_ClosePort(int port);
SDTAPI_API int CARDSCAN_CALL SDT_ResetSAM(int port, int ifOpen);
SDTAPI_API int CARDSCAN_CALL SDT_SetMaxRFByte(int port, unsigned char maxByte, int ifOpen);
SDTAPI_API int CARDSCAN_CALL SDT_GetSAMStatus(int port, int ifOpen);
/* 16 bytes of binary SAM identifier. */
SDTAPI_API int CARDSCAN_CALL SDT_GetSAMID(int port, unsigned char* samId, int ifOpen);
/* The SAM identifier as zero-terminated text; the buffer holds 128 bytes. */
SDTAPI_API int CARDSCAN_CALL SDT_GetSAMIDToStr(int port, char* samId, int ifOpen);
/* manageInfo: 12 (find) or 8 (select) bytes of scratch space. */
SDTAPI_API int CARDSCAN_CALL SDT_StartFindIDCard(int port, unsigned char* manageInfo, int ifOpen);
SDTAPI_API int CARDSCAN_CALL SDT_SelectIDCard(int port, unsigned char* manageInfo, int ifOpen);
/* The card's text record (256 bytes of UCS-2LE) and compressed photo (at most 1024 bytes),
 * into buffers or files; the FP variants also give the fingerprint data (at most 1024 bytes,
 * length 0 when the card holds none). */
SDTAPI_API int CARDSCAN_CALL SDT_ReadBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                               unsigned int* photoLength, int ifOpen);
SDTAPI_API int CARDSCAN_CALL SDT_ReadBaseMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                     const char* photoFile, unsigned int* photoLength, int ifOpen);
SDTAPI_API int CARDSCAN_CALL SDT_ReadBaseFPMsg(int port, unsigned char* text, unsigned int* textLength,
                                 unsigned char* photo, unsigned int* photoLength, unsigned char* fingerprint,
                                 unsigned int* fingerprintLength, int ifOpen);
SDTAPI_API int CARDSCAN_CALL SDT_ReadBaseFPMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                       const char* photoFile, unsigned int* photoLength,
                                       const char* fingerprintFile, unsigned int* fingerprintLength,
                                       int ifOpen);
/* The latest address added to the card, as UCS-2LE text; the buffer holds 260 bytes and
 * *length is set to the bytes written (0 when the card holds none). */
SDTAPI_API int CARDSCAN_CALL SDT_ReadNewAppMsg(int port, unsigned char* buffer, unsigned int* length, int ifOpen);

#ifdef __cplusplus
}
#endif

#endif /* SDTAPI_H */
