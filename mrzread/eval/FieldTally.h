#pragma once
// The interpreted fields of machine-readable lines as a reader gave them, against those of the
// lines as printed: how many came out exactly, how many right after a correction, and how many
// wrong, told apart by whether the verdict gave them away. A wrong field under a valid verdict is
// the one result no caller can guard against.

#include <string>
#include <string_view>
#include <vector>

namespace mrzread {

class FieldTally {
public:
    // One document: its lines as printed and as read (both run together). A document is whole
    // when its interpretation gives back every printed character.
    void add(std::string_view printed, std::string_view read);

    int documents() const { return documents_; }
    int fitNoFormat() const { return fitNoFormat_; }     // read lines of a length no format has
    int validDocuments() const { return valid_; }
    int wholeDocuments() const { return whole_; }
    int fields() const { return fields_; }
    int exact() const { return exact_; }                  // right, nothing corrected
    int corrected() const { return corrected_; }          // right after a correction
    int wrongWhileValid() const { return wrongValid_; }
    int wrongAndFlagged() const { return wrongFlagged_; } // wrong, and the verdict is not valid
    // "field: printed X, interpreted Y" for each wrong field under a valid verdict.
    const std::vector<std::string>& wrongWhileValidCases() const { return cases_; }

private:
    int documents_ = 0, fitNoFormat_ = 0, valid_ = 0, whole_ = 0;
    int fields_ = 0, exact_ = 0, corrected_ = 0, wrongValid_ = 0, wrongFlagged_ = 0;
    std::vector<std::string> cases_;
};

} // namespace mrzread
