// Feeds arbitrary bytes to the two readers of outside text: the GBK conversions (card records, SDK
// texts) and the settings files. Beyond the sanitizers' checks it holds the promises callers rely
// on: a GBK cut never splits a character, converted text converts back without growing unbounded,
// and a value written to a settings file reads back as written, whatever else the file holds.
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Ini.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

void gbk(std::string_view bytes) {
    const std::string utf8 = platform::gbkToUtf8(bytes);
    const std::string back = platform::utf8ToGbk(utf8);
    check(back.size() <= bytes.size() + 1);
    platform::utf8ToGbk(bytes);
    platform::ucs2leToGbk(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, bytes.size() / 2, bytes.size()}) {
        const std::size_t cut = platform::gbkPrefixLength(bytes, limit);
        check(cut <= limit && cut <= bytes.size());
        // The cut ends where a character ends: what follows starts a character of its own.
        check(platform::gbkPrefixLength(bytes.substr(0, cut), cut) == cut);
    }
}

void settings(std::string_view bytes) {
    static const std::string path =
        platform::tempFolder() + "/text-fuzz-" + std::to_string(getpid()) + ".ini";
    // The first line of the input is the value to write; the rest is the file it goes into.
    const std::size_t newline = bytes.find('\n');
    std::string value(bytes.substr(0, newline == std::string_view::npos ? bytes.size() : newline));
    const std::string_view file = newline == std::string_view::npos ? std::string_view{} : bytes.substr(newline + 1);
    if (!platform::writeWholeFile(path, file.data(), file.size())) return;
    platform::readProfileInt("Device1", "ScanLight", 4, path);
    platform::readProfileString("config", "Language", "", path);
    for (char& c : value)
        if (c == '\r' || c == '\0' || c == '"') c = '_';
    if (!platform::writeProfileString("Device1", "ScanLight", value, path)) return;
    // Values are read without the blanks around them.
    constexpr std::string_view kBlank = " \t\f\v";
    std::string_view expected = value;
    const std::size_t first = expected.find_first_not_of(kBlank);
    expected = first == std::string_view::npos ? std::string_view{}
                                               : expected.substr(first, expected.find_last_not_of(kBlank) - first + 1);
    check(platform::readProfileString("Device1", "ScanLight", "<missing>", path) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    gbk(bytes);
    settings(bytes);
    return 0;
}
