/* QF305DLL: reads Chinese identity cards (resident identity card, foreign permanent resident
 * card, Hong Kong/Macao/Taiwan residence permit) through a card reader module.
 *
 * The library loads the reader-module API "libsdtapi.so", the logging library
 * "libTraceSink.so" and the photo decoder "libWltRS.so" from its own folder, which must also hold
 * "config.ini" ([param] logLevel=1 turns the log on). Texts are zero-terminated GBK.
 *
 *   ZOLT_InitComm(1001);              binds the libraries and opens the port
 *   ZOLT_Authenticate();              finds and selects the card
 *   ZOLT_ReadContent();               reads and decodes the card
 *   ZOLT_GetName(name, sizeof name);  ... the other getters
 *   ZOLT_SavePhoto("/path/photo.bmp");
 *   ZOLT_CloseComm(1001);
 *
 * Results: 0 success; 1 port open or close failure (or ZOLT_CloseComm with another port than
 * the open one); 65 the card could not be read; 80 a required file is missing from the
 * library's folder; 96 the SAM failed its self-test; 128 no card found; 129 card found but not
 * selected; 144 any other failure; 159 invalid argument (port out of range, folder that does
 * not exist, buffer size of 0 or less, path too long, missing buffer).
 *
 * The library keeps one state for the process and starts no threads: callers serialise their
 * calls. */
#ifndef QF305DLL_H
#define QF305DLL_H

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
#if defined(QF305DLL_BUILDING) && !defined(_WIN32)
#define QF305DLL_API __attribute__((visibility("default")))
#else
#define QF305DLL_API
#endif

/* Card session. Ports: 1..16 (serial) and 1001..1016 (USB). */
QF305DLL_API int CARDSCAN_CALL ZOLT_InitComm(int port);
QF305DLL_API int CARDSCAN_CALL ZOLT_CloseComm(int port);
QF305DLL_API int CARDSCAN_CALL ZOLT_ResetSAM(void);
QF305DLL_API int CARDSCAN_CALL ZOLT_CheckSAMStatus(void);
/* samId holds at least 128 bytes; at most 128 are written, terminator included. */
QF305DLL_API int CARDSCAN_CALL ZOLT_GetSAMIDToStr(char* samId);
QF305DLL_API int CARDSCAN_CALL ZOLT_Authenticate(void);

/* Reading: into the library's folder, or into workFolder (an existing folder, ending in '/'). */
QF305DLL_API int CARDSCAN_CALL ZOLT_ReadContent(void);
QF305DLL_API int CARDSCAN_CALL ZOLT_ReadContentNet(const char* workFolder);

/* Field getters: size is the buffer's size in bytes, terminator included; a longer field is cut
 * to size - 1 bytes. Before any card has been read they write nothing and return 0. */
QF305DLL_API int CARDSCAN_CALL ZOLT_GetName(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetSex(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetBirth(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetNation(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetID(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetAddress(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetDepartment(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetNewAddress(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetISSUE(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetEXPIRES(char* buffer, int size);
/* Hong Kong/Macao/Taiwan residence permits only: the pass number and the issue count. */
QF305DLL_API int CARDSCAN_CALL ZOLT_GetidCardNumber(char* buffer, int size);
QF305DLL_API int CARDSCAN_CALL ZOLT_GetidSignedTime(char* buffer, int size);
/* ' ' resident identity card, 'I' foreign permanent resident card, 'J' residence permit, 0 none;
 * followed by a zero byte when size is above 1. */
QF305DLL_API int CARDSCAN_CALL ZOLT_GetidCardType(char* buffer, int size);
/* 1 male, 2 female (-1 before any card); the nation code of GB 3304 (98 for foreign cards). */
QF305DLL_API int CARDSCAN_CALL ZOLT_ID_SexCode(void);
QF305DLL_API int CARDSCAN_CALL ZOLT_ID_NationCode(void);

/* Photo and fingerprint. The buffers hold 1024 bytes. */
QF305DLL_API int CARDSCAN_CALL ZOLT_GetFingerData(unsigned char* buffer);
QF305DLL_API int CARDSCAN_CALL ZOLT_PhotoFileContent(unsigned char* buffer);
/* Decodes the last card's photo to a bitmap and copies it to targetFile, creating the missing
 * folders on its way. */
QF305DLL_API int CARDSCAN_CALL ZOLT_SavePhoto(const char* targetFile);
/* The same for a read made with ZOLT_ReadContentNet: the decoder is loaded from libraryFolder
 * and the photo taken from workFolder (both existing folders ending in '/'). */
QF305DLL_API int CARDSCAN_CALL ZOLT_SavePhotoNet(const char* libraryFolder, const char* workFolder, const char* targetFile);

/* "V2.1" and its terminator: 5 bytes. */
QF305DLL_API int CARDSCAN_CALL ZOLT_GetDLLVersion(char* version);

#ifdef __cplusplus
}
#endif

#endif /* QF305DLL_H */
