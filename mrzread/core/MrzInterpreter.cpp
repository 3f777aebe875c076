#include "MrzInterpreter.h"

#include <algorithm>
#include <bit>
#include <initializer_list>

namespace mrzread {

namespace {

// What may stand at a position by the layout.
enum class CharClass {
    Digit,  // dates, check digits, numbers drawn in digits only; '<' where a value is unknown
    Letter, // codes, states, names: A to Z and '<'
    Any,    // document numbers and optional data: A to Z, 0 to 9 and '<'
    Sex,    // M, F, X or '<'
    Filler, // '<' only
};

struct Span {
    FieldId field;
    int start;
    int length;
    CharClass kind;
};

struct Range {
    int start;
    int length;
};

struct CheckRule {
    CheckId id;
    int digit;                 // position of the check digit
    std::vector<Range> covers; // the characters it is computed over, in this order
};

struct Layout {
    Format format;
    int lineCount;
    int lineLength;
    std::vector<Span> spans;
    std::vector<CheckRule> checks; // a field's own check before the composite
};

constexpr auto D = CharClass::Digit;
constexpr auto L = CharClass::Letter;
constexpr auto A = CharClass::Any;

// The surname and given names share one span, recorded under Surname.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = {
        {Format::Td1, 3, 30,
         {{FieldId::DocumentCode, 0, 2, L}, {FieldId::IssuingState, 2, 3, L}, {FieldId::DocumentNumber, 5, 9, A},
          {FieldId::OptionalData, 15, 15, A}, {FieldId::BirthDate, 30, 6, D}, {FieldId::Sex, 37, 1, CharClass::Sex},
          {FieldId::ExpiryDate, 38, 6, D}, {FieldId::Nationality, 45, 3, L}, {FieldId::OptionalData2, 48, 11, A},
          {FieldId::Surname, 60, 30, L}},
         {{CheckId::DocumentNumber, 14, {{5, 9}}},
          {CheckId::BirthDate, 36, {{30, 6}}},
          {CheckId::ExpiryDate, 44, {{38, 6}}},
          {CheckId::Composite, 59, {{5, 25}, {30, 7}, {38, 7}, {48, 11}}}}},
        {Format::Td2, 2, 36,
         {{FieldId::DocumentCode, 0, 2, L}, {FieldId::IssuingState, 2, 3, L}, {FieldId::Surname, 5, 31, L},
          {FieldId::DocumentNumber, 36, 9, A}, {FieldId::Nationality, 46, 3, L}, {FieldId::BirthDate, 49, 6, D},
          {FieldId::Sex, 56, 1, CharClass::Sex}, {FieldId::ExpiryDate, 57, 6, D}, {FieldId::OptionalData, 64, 7, A}},
         {{CheckId::DocumentNumber, 45, {{36, 9}}},
          {CheckId::BirthDate, 55, {{49, 6}}},
          {CheckId::ExpiryDate, 63, {{57, 6}}},
          {CheckId::Composite, 71, {{36, 10}, {49, 7}, {57, 14}}}}},
        {Format::Td3, 2, 44,
         {{FieldId::DocumentCode, 0, 2, L}, {FieldId::IssuingState, 2, 3, L}, {FieldId::Surname, 5, 39, L},
          {FieldId::DocumentNumber, 44, 9, A}, {FieldId::Nationality, 54, 3, L}, {FieldId::BirthDate, 57, 6, D},
          {FieldId::Sex, 64, 1, CharClass::Sex}, {FieldId::ExpiryDate, 65, 6, D}, {FieldId::OptionalData, 72, 14, A}},
         {{CheckId::DocumentNumber, 53, {{44, 9}}},
          {CheckId::BirthDate, 63, {{57, 6}}},
          {CheckId::ExpiryDate, 71, {{65, 6}}},
          {CheckId::OptionalData, 86, {{72, 14}}},
          {CheckId::Composite, 87, {{44, 10}, {57, 7}, {65, 22}}}}},
        {Format::MrvA, 2, 44,
         {{FieldId::DocumentCode, 0, 2, L}, {FieldId::IssuingState, 2, 3, L}, {FieldId::Surname, 5, 39, L},
          {FieldId::DocumentNumber, 44, 9, A}, {FieldId::Nationality, 54, 3, L}, {FieldId::BirthDate, 57, 6, D},
          {FieldId::Sex, 64, 1, CharClass::Sex}, {FieldId::ExpiryDate, 65, 6, D}, {FieldId::OptionalData, 72, 16, A}},
         {{CheckId::DocumentNumber, 53, {{44, 9}}},
          {CheckId::BirthDate, 63, {{57, 6}}},
          {CheckId::ExpiryDate, 71, {{65, 6}}}}},
        {Format::MrvB, 2, 36,
         {{FieldId::DocumentCode, 0, 2, L}, {FieldId::IssuingState, 2, 3, L}, {FieldId::Surname, 5, 31, L},
          {FieldId::DocumentNumber, 36, 9, A}, {FieldId::Nationality, 46, 3, L}, {FieldId::BirthDate, 49, 6, D},
          {FieldId::Sex, 56, 1, CharClass::Sex}, {FieldId::ExpiryDate, 57, 6, D}, {FieldId::OptionalData, 64, 8, A}},
         {{CheckId::DocumentNumber, 45, {{36, 9}}},
          {CheckId::BirthDate, 55, {{49, 6}}},
          {CheckId::ExpiryDate, 63, {{57, 6}}}}},
        // Our permit design: "CTA", the eight-digit number and its check digit, fillers; the second
        // line as an identity card's; the name. The composite covers the number, birth and expiry.
        {Format::TaiwanPermit, 3, 30,
         {{FieldId::DocumentCode, 0, 3, L}, {FieldId::DocumentNumber, 3, 8, D}, {FieldId::OptionalData, 12, 18, A},
          {FieldId::BirthDate, 30, 6, D}, {FieldId::Sex, 37, 1, CharClass::Sex}, {FieldId::ExpiryDate, 38, 6, D},
          {FieldId::Nationality, 45, 3, L}, {FieldId::OptionalData2, 48, 11, A}, {FieldId::Surname, 60, 30, L}},
         {{CheckId::DocumentNumber, 11, {{3, 8}}},
          {CheckId::BirthDate, 36, {{30, 6}}},
          {CheckId::ExpiryDate, 44, {{38, 6}}},
          {CheckId::Composite, 59, {{3, 9}, {30, 7}, {38, 7}}}}},
        // "CS", the number (a letter and eight digits) and its check digit, the expiry and the birth
        // date with theirs, each group closed by a filler, and the composite.
        {Format::HongKongMacauPermit, 1, 30,
         {{FieldId::DocumentCode, 0, 2, L}, {FieldId::DocumentNumber, 2, 1, L}, {FieldId::DocumentNumber, 3, 8, D},
          {FieldId::ExpiryDate, 13, 6, D}, {FieldId::BirthDate, 21, 6, D}},
         {{CheckId::DocumentNumber, 11, {{2, 9}}},
          {CheckId::ExpiryDate, 19, {{13, 6}}},
          {CheckId::BirthDate, 27, {{21, 6}}},
          {CheckId::Composite, 29, {{2, 10}, {13, 7}, {21, 7}}}}},
    };
    return all;
}

const Layout& layoutOf(Format format) {
    for (const Layout& layout : layouts())
        if (layout.format == format) return layout;
    return layouts().front();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }

int valueOf(char c) { return isDigit(c) ? c - '0' : isLetter(c) ? c - 'A' + 10 : 0; }

// The printed look-alikes: a letter where only digits stand, a digit where only letters stand.
char digitFor(char letter) {
    switch (letter) {
    case 'O': case 'Q': case 'D': return '0';
    case 'I': return '1';
    case 'Z': return '2';
    case 'S': return '5';
    case 'G': return '6';
    case 'B': return '8';
    default: return 0;
    }
}

char letterFor(char digit) {
    switch (digit) {
    case '0': return 'O';
    case '1': return 'I';
    case '2': return 'Z';
    case '5': return 'S';
    case '6': return 'G';
    case '8': return 'B';
    default: return 0;
    }
}

// The other reading of a character where letters and digits both stand, 0 when it has none.
char alternativeOf(char c) { return isDigit(c) ? letterFor(c) : digitFor(c); }

// The lines of the text run together, or nothing when they fit no format.
std::optional<std::pair<Format, std::string>> splitFormat(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        lines.push_back(line);
        begin = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return std::nullopt;
    std::string joined;
    for (std::string_view line : lines) {
        if (line.size() != lines.front().size()) return std::nullopt;
        joined += line;
    }
    const std::size_t count = lines.size(), length = lines.front().size();
    const auto fits = [&](int lineCount, int lineLength) {
        const auto n = static_cast<std::size_t>(lineCount), l = static_cast<std::size_t>(lineLength);
        return count == 1 ? length == n * l : count == n && length == l;
    };
    // A letter of the code read as a digit must not change the layout.
    const auto codeLetter = [&](std::size_t i) {
        const char c = joined[i];
        return isDigit(c) && letterFor(c) != 0 ? letterFor(c) : c;
    };
    Format format;
    if (fits(1, 30)) format = Format::HongKongMacauPermit;
    else if (fits(3, 30)) format = codeLetter(0) == 'C' && codeLetter(1) == 'T' ? Format::TaiwanPermit : Format::Td1;
    else if (fits(2, 36)) format = codeLetter(0) == 'V' ? Format::MrvB : Format::Td2;
    else if (fits(2, 44)) format = codeLetter(0) == 'V' ? Format::MrvA : Format::Td3;
    else return std::nullopt;
    return std::make_pair(format, std::move(joined));
}

bool allowed(CharClass kind, char c) {
    switch (kind) {
    case CharClass::Digit: return isDigit(c) || c == '<';
    case CharClass::Letter: return isLetter(c) || c == '<';
    case CharClass::Any: return isDigit(c) || isLetter(c) || c == '<';
    case CharClass::Sex: return c == 'M' || c == 'F' || c == 'X' || c == '<';
    case CharClass::Filler: return c == '<';
    }
    return false;
}

// The character that the class of a position gives for a look-alike read there, 0 for none.
char givenFor(CharClass kind, char c) {
    if (kind == CharClass::Digit && isLetter(c)) return digitFor(c);
    if (kind == CharClass::Letter && isDigit(c)) return letterFor(c);
    return 0;
}

class Reader {
public:
    Reader(const Layout& layout, std::string lines) : layout_(layout), text_(std::move(lines)) {
        // Check digits are digits; a position no field or check claims takes only a filler.
        kinds_.assign(text_.size(), CharClass::Filler);
        for (const Span& span : layout_.spans)
            for (int i = span.start; i < span.start + span.length; ++i) kinds_[static_cast<std::size_t>(i)] = span.kind;
        for (const CheckRule& check : layout_.checks) kinds_[static_cast<std::size_t>(check.digit)] = CharClass::Digit;
        uncertain_.assign(text_.size(), false);
    }

    Interpretation run() {
        mendByClass();
        for (const CheckRule& check : layout_.checks) settleLookAlikes(check);
        Interpretation result;
        result.format = layout_.format;
        for (const CheckRule& check : layout_.checks)
            result.checks[static_cast<std::size_t>(check.id)] = holds(check) ? CheckResult::Holds : CheckResult::Fails;
        fillFields(result);
        std::sort(corrections_.begin(), corrections_.end(),
                  [](const Correction& a, const Correction& b) { return a.position < b.position; });
        result.corrections = corrections_;
        for (std::size_t i = 0; i < uncertain_.size(); ++i)
            if (uncertain_[i]) result.uncertainPositions.push_back(static_cast<int>(i));
        result.valid = result.uncertainPositions.empty() &&
                       std::none_of(result.checks.begin(), result.checks.end(), [](CheckResult r) { return r == CheckResult::Fails; });
        result.lines = text_;
        return result;
    }

private:
    void give(std::size_t i, char given) {
        corrections_.push_back({static_cast<int>(i), text_[i], given});
        text_[i] = given;
    }

    // Where only digits or only letters stand, a look-alike becomes the character the position
    // takes; a character that has none is left as read and marked uncertain.
    void mendByClass() {
        for (std::size_t i = 0; i < text_.size(); ++i) {
            const char c = text_[i];
            if (allowed(kinds_[i], c)) continue;
            if (const char given = givenFor(kinds_[i], c); given != 0) {
                give(i, given);
                continue;
            }
            uncertain_[i] = true;
            // A byte that is no printable character stands as '?', so the text stays printable.
            if (c < ' ' || c > '~') text_[i] = '?';
        }
    }

    bool covers(const CheckRule& check, const Span& span) const {
        return std::any_of(check.covers.begin(), check.covers.end(), [&](const Range& r) {
            return span.start >= r.start && span.start + span.length <= r.start + r.length;
        });
    }

    // The check that decides between the readings of a field where letters and digits both
    // stand: its own check digit, else the composite.
    bool decides(const CheckRule& check, const Span& span) const {
        if (span.kind != CharClass::Any || !covers(check, span)) return false;
        if (check.id != CheckId::Composite) return true;
        return std::none_of(layout_.checks.begin(), layout_.checks.end(),
                            [&](const CheckRule& own) { return own.id != CheckId::Composite && covers(own, span); });
    }

    bool holds(const CheckRule& check) const {
        const char digit = text_[static_cast<std::size_t>(check.digit)];
        if (!isDigit(digit) && digit != '<') return false;
        std::string covered;
        for (const Range& r : check.covers) covered.append(text_, static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length));
        return checkDigit(covered) == (digit == '<' ? 0 : digit - '0');
    }

    // Settles the look-alikes of the fields this check decides. The readings are tried by how many
    // characters they change, fewest first: among the fewest-change readings that make the check
    // digit hold, one alone is taken; several leave the characters in which they differ uncertain;
    // none at all leaves the text as read (the check fails). The text as read is the only reading
    // with no change, so a read that holds stands. G and 6 stay uncertain whatever the check says:
    // their values, 16 and 6, weigh the same modulo 10, so no check digit tells them apart.
    void settleLookAlikes(const CheckRule& check) {
        std::vector<std::size_t> positions;
        for (const Span& span : layout_.spans) {
            if (!decides(check, span)) continue;
            for (int i = span.start; i < span.start + span.length; ++i) {
                const auto p = static_cast<std::size_t>(i);
                if (!uncertain_[p] && alternativeOf(text_[p]) != 0) positions.push_back(p);
            }
        }
        if (positions.empty()) return;
        // 2^12 readings at most; a field with more look-alikes than that is left unsettled.
        constexpr std::size_t kMostLookAlikes = 12;
        if (positions.size() > kMostLookAlikes) {
            if (!holds(check))
                for (std::size_t p : positions) uncertain_[p] = true;
            markInseparable(positions);
            return;
        }
        const std::string asRead = text_;
        std::vector<unsigned> passing;
        for (int changes = 0; changes <= static_cast<int>(positions.size()) && passing.empty(); ++changes) {
            for (unsigned mask = 0; mask < (1u << positions.size()); ++mask) {
                if (std::popcount(mask) != changes) continue;
                for (std::size_t k = 0; k < positions.size(); ++k)
                    text_[positions[k]] = (mask >> k & 1u) != 0 ? alternativeOf(asRead[positions[k]]) : asRead[positions[k]];
                if (holds(check)) passing.push_back(mask);
            }
        }
        text_ = asRead;
        if (passing.size() == 1) {
            for (std::size_t k = 0; k < positions.size(); ++k)
                if ((passing[0] >> k & 1u) != 0) give(positions[k], alternativeOf(asRead[positions[k]]));
        } else if (passing.size() > 1) {
            for (std::size_t k = 0; k < positions.size(); ++k) {
                const unsigned bit = 1u << k;
                const bool differ = std::any_of(passing.begin(), passing.end(), [&](unsigned m) { return (m & bit) != (passing[0] & bit); });
                if (differ) uncertain_[positions[k]] = true;
            }
        }
        markInseparable(positions);
    }

    void markInseparable(const std::vector<std::size_t>& positions) {
        for (std::size_t p : positions)
            if (text_[p] == 'G' || text_[p] == '6') uncertain_[p] = true;
    }

    static std::string trimmedFillers(std::string text) {
        while (!text.empty() && text.back() == '<') text.pop_back();
        return text;
    }

    static std::string spaced(std::string text) {
        std::replace(text.begin(), text.end(), '<', ' ');
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    // Adds the characters [begin, end) of the lines to a field, with their marks.
    void addPart(Interpretation& result, FieldId id, int begin, int end, bool checked, bool isName) const {
        FieldValue& field = result.fields[static_cast<std::size_t>(id)];
        field.present = true;
        if (begin >= end) return;
        const std::string part = text_.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        field.text += isName ? spaced(part) : part;
        for (int i = begin; i < end; ++i) field.uncertain = field.uncertain || uncertain_[static_cast<std::size_t>(i)];
        for (const Correction& c : corrections_) field.corrected = field.corrected || (c.position >= begin && c.position < end);
        field.checked = field.checked || checked;
    }

    void fillFields(Interpretation& result) const {
        for (const Span& span : layout_.spans) {
            bool checked = false;
            for (const CheckRule& check : layout_.checks) checked = checked || covers(check, span);
            const int end = span.start + span.length;
            if (span.field != FieldId::Surname) {
                addPart(result, span.field, span.start, end, checked, false);
                continue;
            }
            // The surname ends at the first double filler; the given names follow it.
            const std::string name = text_.substr(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.length));
            const std::size_t split = trimmedFillers(name).find("<<");
            const int surnameEnd = split == std::string::npos ? end : span.start + static_cast<int>(split);
            addPart(result, FieldId::Surname, span.start, surnameEnd, false, true);
            addPart(result, FieldId::GivenNames, std::min(surnameEnd + 2, end), end, false, true);
        }
        for (FieldValue& field : result.fields) field.text = trimmedFillers(field.text);
    }

    const Layout& layout_;
    std::string text_;
    std::vector<CharClass> kinds_;
    std::vector<bool> uncertain_;
    std::vector<Correction> corrections_;
};

} // namespace

int checkDigit(std::string_view text) {
    static constexpr int kWeights[] = {7, 3, 1};
    int sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) sum += valueOf(text[i]) * kWeights[i % 3];
    return sum % 10;
}

std::optional<Interpretation> interpret(std::string_view text) {
    auto split = splitFormat(text);
    if (!split) return std::nullopt;
    return Reader(layoutOf(split->first), std::move(split->second)).run();
}

const char* formatName(Format format) {
    switch (format) {
    case Format::Td1: return "TD1";
    case Format::Td2: return "TD2";
    case Format::Td3: return "TD3";
    case Format::MrvA: return "MRV-A";
    case Format::MrvB: return "MRV-B";
    case Format::TaiwanPermit: return "CT";
    case Format::HongKongMacauPermit: return "CS";
    }
    return "";
}

const char* fieldName(FieldId field) {
    static constexpr const char* kNames[kFieldCount] = {
        "documentCode", "issuingState", "documentNumber", "nationality", "birthDate",    "sex",
        "expiryDate",   "surname",      "givenNames",     "optionalData", "optionalData2"};
    const auto i = static_cast<std::size_t>(field);
    return i < kFieldCount ? kNames[i] : "";
}

const char* checkName(CheckId check) {
    static constexpr const char* kNames[kCheckCount] = {"documentNumber", "birthDate", "expiryDate", "optionalData", "composite"};
    const auto i = static_cast<std::size_t>(check);
    return i < kCheckCount ? kNames[i] : "";
}

} // namespace mrzread
