#pragma once
// What the permit reader must return for a drawn permit, and the look-alike characters it may
// confuse: a field read wrong while the call succeeds is the worst result the reader can give (it
// is copied into a register), and the characters OCR-B draws alike are where it comes from.

#include "CardValues.h"

#include <array>
#include <string>
#include <vector>

namespace permiteval {

// The texts of the layout's fields in reader order, after the reader's upper-case step and its
// letter-O-to-zero step on the fields that take it: document number, identity number and the
// three machine-readable lines run together on the Taiwan permit; document number, the
// machine-readable line and both QR texts on the Hong Kong and Macau permit.
std::vector<std::string> expectedFields(bool taiwan, const cardsynth::CardValues& front,
                                        const cardsynth::CardValues& back);

// The look-alike pairs counted apart, each in both directions.
struct LookAlike {
    char a, b;
};
inline constexpr std::array<LookAlike, 6> kLookAlikes{
    {{'O', '0'}, {'I', '1'}, {'S', '5'}, {'B', '8'}, {'Z', '2'}, {'D', '0'}}};

// Characters of fields that came back wrong from a successful call, by what was printed and
// what was read. A field of the right length is compared position by position; one of another
// length counts once as a length error.
class WrongAsSuccess {
public:
    void add(const std::string& expected, const std::string& read);

    int fields() const { return fields_; }
    // [pair][0]: a read as b, [pair][1]: b read as a.
    int lookAlike(std::size_t pair, int direction) const { return lookAlike_[pair][static_cast<std::size_t>(direction)]; }
    int otherCharacters() const { return other_; }
    int lengthErrors() const { return length_; }

private:
    int fields_ = 0, other_ = 0, length_ = 0;
    std::array<std::array<int, 2>, kLookAlikes.size()> lookAlike_{};
};

} // namespace permiteval
