/*
 * Puts the printed and the read text through the same interpreter and sorts the printed document's
 * fields by outcome. Each field its layout has adds one to exactly one of exact_, corrected_,
 * wrongValid_ and wrongFlagged_, so the four add up to fields_. Calls only add to the totals.
 */
#include "FieldTally.h"

#include "MrzInterpreter.h"

namespace mrzread {

void FieldTally::add(std::string_view printed, std::string_view read) {
    const auto truth = interpret(printed);
    if (!truth) return; // not lines of a known layout: nothing to compare with
    ++documents_;
    const auto got = interpret(read);
    std::size_t present = 0;
    for (const FieldValue& field : truth->fields) present += field.present ? 1 : 0;
    fields_ += static_cast<int>(present);
    if (!got) {
        ++fitNoFormat_;
        wrongFlagged_ += static_cast<int>(present);
        return;
    }
    valid_ += got->valid ? 1 : 0;
    // got->lines has no line breaks, so printed must come without them to be equal.
    whole_ += got->lines == printed ? 1 : 0;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
        const FieldValue& want = truth->fields[f];
        if (!want.present) continue;
        const FieldValue& have = got->fields[f];
        if (got->format == truth->format && have.text == want.text) {
            ++(have.corrected ? corrected_ : exact_);
        } else if (got->valid) {
            ++wrongValid_;
            cases_.push_back(std::string(fieldName(static_cast<FieldId>(f))) + ": printed " + want.text + ", interpreted " + have.text);
        } else {
            ++wrongFlagged_;
        }
    }
}

} // namespace mrzread
