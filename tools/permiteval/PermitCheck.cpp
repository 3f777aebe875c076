/*
 * Works out the texts a correct reading of a drawn permit must give, then sorts each difference
 * from them into length errors, look-alike mix-ups and other characters.
 */
#include "PermitCheck.h"

namespace permiteval {

std::vector<std::string> expectedFields(bool taiwan, const cardsynth::CardValues& front,
                                        const cardsynth::CardValues& back) {
    auto rule = [](std::string text, bool zeroForO) {
        for (char& c : text) {
            // Upper case comes first, so that a small o also ends as a zero where zeroForO is set.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (zeroForO && c == 'O') c = '0';
        }
        return text;
    };
    if (taiwan)
        return {rule(front.at("docNumber"), true), rule(back.at("twIdNumber"), true),
                rule(back.at("mrz1") + back.at("mrz2") + back.at("mrz3"), false)};
    // The QR texts skip the rule and must match in their original case.
    return {rule(front.at("docNumber"), true), rule(front.at("mrz"), true), back.at("qr1"), back.at("qr2")};
}

void WrongAsSuccess::add(const std::string& expected, const std::string& read) {
    if (expected == read) return;
    ++fields_;
    if (expected.size() != read.size()) {
        ++length_;
        return;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == read[i]) continue;
        bool counted = false;
        for (std::size_t p = 0; p < kLookAlikes.size() && !counted; ++p) {
            // A printed 0 read as D matches no earlier pair and adds to lookAlike_[5][1].
            if (expected[i] == kLookAlikes[p].a && read[i] == kLookAlikes[p].b) ++lookAlike_[p][0], counted = true;
            else if (expected[i] == kLookAlikes[p].b && read[i] == kLookAlikes[p].a) ++lookAlike_[p][1], counted = true;
        }
        if (!counted) ++other_;
    }
}

} // namespace permiteval
