/* MrzRead: interprets the text of machine-readable lines (as a reader gives them, look-alike
 * characters and all) into the document's fields, with every check digit verified.
 *
 * Formats: the Taiwan residents' travel permit (3 lines of 30, code CT), the Hong Kong and Macau
 * travel permit (1 line of 30, code CS), and the ICAO 9303 forms TD1 (3 x 30), TD2 (2 x 36),
 * TD3 (2 x 44), MRV-A (2 x 44) and MRV-B (2 x 36), the visas beginning with V.
 *
 * Where only digits stand, letters that look like digits are read as the digits (O, Q, D as 0;
 * I 1; Z 2; S 5; G 6; B 8); where only letters stand, the reverse (0 O; 1 I; 2 Z; 5 S; 6 G; 8 B).
 * Where both stand and a check digit covers the field, the look-alike readings are tried and the
 * one reading that makes the check digit hold is taken; when several do, the characters in which
 * they differ are uncertain. Every changed character is reported. A character that no position
 * admits is left as read and is uncertain; a byte that is no printable ASCII character is given
 * as '?'.
 *
 * The library keeps no state: calls on several threads need no serialising. */
#ifndef MRZREAD_H
#define MRZREAD_H

#include <stdint.h>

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
#if defined(MRZREAD_BUILDING) && !defined(_WIN32)
#define MRZREAD_API __attribute__((visibility("default")))
#else
#define MRZREAD_API
#endif

/* Results of MrzRead. */
#define MRZREAD_OK 0            /* the lines were interpreted (valid or not: see MrzResult.valid) */
#define MRZREAD_BAD_ARGUMENT 1  /* text or result is null, or length is negative */
#define MRZREAD_NO_FORMAT 2     /* the lines' number and lengths fit no format */
#define MRZREAD_TOO_LONG 3      /* length beyond MRZREAD_MAX_INPUT */
#define MRZREAD_INTERNAL 4      /* an internal failure (out of memory) */

/* Formats (MrzResult.format). */
#define MRZREAD_FORMAT_NONE 0
#define MRZREAD_FORMAT_TD1 1
#define MRZREAD_FORMAT_TD2 2
#define MRZREAD_FORMAT_TD3 3
#define MRZREAD_FORMAT_MRV_A 4
#define MRZREAD_FORMAT_MRV_B 5
#define MRZREAD_FORMAT_TAIWAN_PERMIT 6       /* CT */
#define MRZREAD_FORMAT_HONG_KONG_MACAU_PERMIT 7 /* CS */

/* Fields (index into MrzResult.fields). Dates are YYMMDD as printed. */
#define MRZREAD_FIELD_DOCUMENT_CODE 0
#define MRZREAD_FIELD_ISSUING_STATE 1
#define MRZREAD_FIELD_DOCUMENT_NUMBER 2
#define MRZREAD_FIELD_NATIONALITY 3
#define MRZREAD_FIELD_BIRTH_DATE 4
#define MRZREAD_FIELD_SEX 5
#define MRZREAD_FIELD_EXPIRY_DATE 6
#define MRZREAD_FIELD_SURNAME 7
#define MRZREAD_FIELD_GIVEN_NAMES 8
#define MRZREAD_FIELD_OPTIONAL_DATA 9
#define MRZREAD_FIELD_OPTIONAL_DATA_2 10 /* TD1 and CT: the second line's */
#define MRZREAD_FIELD_COUNT 11

/* Check digits (index into MrzResult.checks). */
#define MRZREAD_CHECK_DOCUMENT_NUMBER 0
#define MRZREAD_CHECK_BIRTH_DATE 1
#define MRZREAD_CHECK_EXPIRY_DATE 2
#define MRZREAD_CHECK_OPTIONAL_DATA 3
#define MRZREAD_CHECK_COMPOSITE 4
#define MRZREAD_CHECK_COUNT 5

/* MrzResult.checks values. */
#define MRZREAD_CHECK_ABSENT (-1) /* the format has no such check digit */
#define MRZREAD_CHECK_FAILS 0
#define MRZREAD_CHECK_HOLDS 1

#define MRZREAD_MAX_INPUT 4096 /* bytes of text MrzRead takes */
#define MRZREAD_MAX_LINES 90   /* characters of the longest format's lines run together */

typedef struct MrzFieldText {
    int32_t present;   /* 1 when the format has the field */
    int32_t uncertain; /* 1 when a character of it could not be settled */
    int32_t checked;   /* 1 when a check digit covers it (names never are) */
    int32_t corrected; /* 1 when a character of it was given in place of the one read */
    char text[48];     /* zero-terminated; fillers trimmed, in names '<' becomes a space */
} MrzFieldText;

/* One character given in place of the one read: position counts from 0 in the lines run
 * together (line breaks not counted). */
typedef struct MrzCorrection {
    int32_t position;
    char read;
    char given;
    char reserved[2];
} MrzCorrection;

typedef struct MrzResult {
    int32_t format;                    /* MRZREAD_FORMAT_ */
    int32_t valid;                     /* 1: every check digit holds and no character is uncertain */
    MrzFieldText fields[MRZREAD_FIELD_COUNT];
    int32_t checks[MRZREAD_CHECK_COUNT]; /* MRZREAD_CHECK_ABSENT, _FAILS or _HOLDS */
    char lines[MRZREAD_MAX_LINES + 1];   /* the characters as interpreted, run together */
    int32_t correctionCount;
    MrzCorrection corrections[MRZREAD_MAX_LINES];
    int32_t uncertainCount;
    int32_t uncertainPositions[MRZREAD_MAX_LINES]; /* ascending */
} MrzResult;

/* Interprets the length bytes at text: one document's lines, run together or separated by line
 * breaks ("\r\n" or "\n"; trailing blanks and a final break are allowed). The text need not be
 * zero-terminated. Fills *result and returns MRZREAD_OK, or returns another MRZREAD_ code with
 * *result zero-filled (format MRZREAD_FORMAT_NONE) when result is not null. */
MRZREAD_API int32_t CARDSCAN_CALL MrzRead(const char* text, int32_t length, MrzResult* result);

/* Names for display and JSON: "TD1", "TD2", "TD3", "MRV-A", "MRV-B", "CT", "CS" ("" for none or an
 * unknown value); "documentNumber", "birthDate", ... for fields; "documentNumber", "birthDate",
 * "expiryDate", "optionalData", "composite" for checks. The texts are static. */
MRZREAD_API const char* CARDSCAN_CALL MrzFormatName(int32_t format);
MRZREAD_API const char* CARDSCAN_CALL MrzFieldName(int32_t field);
MRZREAD_API const char* CARDSCAN_CALL MrzCheckName(int32_t check);

#ifdef __cplusplus
}
#endif

#endif /* MRZREAD_H */
