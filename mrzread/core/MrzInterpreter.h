#pragma once
// Interpretation of machine-readable lines: which layout the text has, the holder's fields, the
// check digits, and the look-alike characters put right by the class of their position.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mrzread {

// The layouts known, by the number and length of their lines.
enum class Format {
    Td1,                 // identity cards: 3 x 30
    Td2,                 // identity cards: 2 x 36
    Td3,                 // passports: 2 x 44
    MrvA,                // visas: 2 x 44, first character V
    MrvB,                // visas: 2 x 36, first character V
    TaiwanPermit,        // the Taiwan residents' travel permit: 3 x 30, code CT
    HongKongMacauPermit, // the Hong Kong and Macau travel permit: 1 x 30, code CS
};

enum class FieldId {
    DocumentCode,
    IssuingState,
    DocumentNumber,
    Nationality,
    BirthDate,
    Sex,
    ExpiryDate,
    Surname,
    GivenNames,
    OptionalData,
    OptionalData2,
};
inline constexpr std::size_t kFieldCount = 11;

enum class CheckId { DocumentNumber, BirthDate, ExpiryDate, OptionalData, Composite };
inline constexpr std::size_t kCheckCount = 5;

enum class CheckResult { Absent, Holds, Fails };

// A character given in place of the one read; position counts from 0 in the lines run together.
struct Correction {
    int position = 0;
    char read = 0;
    char given = 0;
};

struct FieldValue {
    bool present = false;   // the format has this field
    std::string text;       // fillers trimmed; in names '<' becomes a space
    bool uncertain = false; // a position of the field could not be settled
    bool checked = false;   // a check digit covers the field
    bool corrected = false; // a character of it was given in place of the one read
};

struct Interpretation {
    Format format = Format::Td1;
    std::string lines; // the characters as interpreted, run together
    std::array<FieldValue, kFieldCount> fields;
    std::array<CheckResult, kCheckCount> checks{};
    std::vector<Correction> corrections;
    std::vector<int> uncertainPositions; // ascending
    bool valid = false;                  // every check holds and no position is uncertain

    const FieldValue& field(FieldId id) const { return fields[static_cast<std::size_t>(id)]; }
    CheckResult check(CheckId id) const { return checks[static_cast<std::size_t>(id)]; }
};

// The ICAO 9303 check digit: weights 7, 3, 1 repeating over the characters' values (digits their
// value, A to Z 10 to 35, '<' 0); the sum modulo 10. Any other byte counts 0.
int checkDigit(std::string_view text);

// The text of one document's lines, run together or separated by line breaks (a '\r' before a
// break, trailing blanks and one final break are allowed). Nothing when the lengths fit no format.
std::optional<Interpretation> interpret(std::string_view text);

const char* formatName(Format format);  // "TD1", "TD2", "TD3", "MRV-A", "MRV-B", "CT", "CS"
const char* fieldName(FieldId field);   // "documentNumber", ...
const char* checkName(CheckId check);   // "documentNumber", "birthDate", ..., "composite"

} // namespace mrzread
