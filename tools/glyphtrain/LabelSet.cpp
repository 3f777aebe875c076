/*
 * Builds the table of character classes once and hands out that one copy, and folds lower-case
 * letters to upper case. A class's position in the table is its number, so the order of the steps
 * that fill it matters.
 */
#include "LabelSet.h"

#include "FontFace.h"
#include "platform/Gbk.h"

#include <cstring>

namespace glyphtrain {

namespace {

// The groups hold 10 digits, 26 small letters, 19 capitals, 20 signs, 35 GBK characters and the
// extra one: 111 in all. Inserting or moving an entry renumbers those after it.
std::vector<ClassDefinition> buildLabelSet() {
    std::vector<ClassDefinition> classes;
    auto addAscii = [&](char c, std::vector<char32_t> samples) {
        classes.push_back({std::string(1, c), glyphsort::asciiLabel(c), std::move(samples), false});
    };
    for (char c = '0'; c <= '9'; ++c) addAscii(c, {static_cast<char32_t>(c)});
    for (char c = 'a'; c <= 'z'; ++c) {
        std::vector<char32_t> samples{static_cast<char32_t>(c)};
        // For 'c' the samples become 'c' and 'C', while 'a' is trained on itself alone.
        if (std::strchr("cosvwxz", c) != nullptr) samples.push_back(static_cast<char32_t>(c - 'a' + 'A'));
        addAscii(c, samples);
    }
    for (const char* c = "ABDEFGHIJKLMNPQRTUY"; *c != '\0'; ++c) addAscii(*c, {static_cast<char32_t>(*c)});
    for (const char* c = "#%&*+-/<=>@[\\]{}$^~."; *c != '\0'; ++c) addAscii(*c, {static_cast<char32_t>(*c)});
    const char* cjk[] = {"》", "《", "“", "”", "‘", "，", "。", "：", "；", "￥", "？", "！",
                         "（", "）", "【", "】", "、", "≤", "≥", "×", "÷", "§", "※", "『",
                         "』", "①", "②", "③", "④", "⑤", "⑥", "⑦", "⑧", "⑨", "⑩"};
    for (const char* text : cjk) {
        std::string gbk = platform::utf8ToGbk(text);
        // Takes exactly two bytes, so each character in the list must have a two-byte GBK code.
        glyphsort::Label label{static_cast<std::uint8_t>(gbk[0]), static_cast<std::uint8_t>(gbk[1])};
        classes.push_back({text, label, {toolsupport::decodeUtf8(text)[0]}, true});
    }
    // Added last to get number 110.
    addAscii(kExtraCharacter, {static_cast<char32_t>(kExtraCharacter)});
    return classes;
}

} // namespace

// The table is built on the first call, and the reference stays valid until the program ends.
const std::vector<ClassDefinition>& labelSet() {
    static const std::vector<ClassDefinition> classes = buildLabelSet();
    return classes;
}

char32_t foldCase(char32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

} // namespace glyphtrain
