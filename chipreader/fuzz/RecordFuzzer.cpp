// Arbitrary reads: the contents of "WZ.txt", "XP.wlt" and "fg.bin", the lengths the reader
// reports for them and the new address, through both read exports and every getter. Nothing may
// be written past a buffer and every text handed out must be terminated within its size.
#include "ChipReader.h"
#include "ScriptedReader.h"

#include "platform/FileSystem.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace chipreader;
using namespace chipreader::testing;

namespace {

// A sandbox folder for the whole run, holding the files that binding requires.
const std::string& sandbox() {
    static const std::string folder = [] {
        std::string pattern = platform::tempFolder() + "/chipreader-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static const std::string removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        for (const char* name : {"libsdtapi.so", "libWltRS.so", "libTraceSink.so", "config.ini"}) {
            platform::writeWholeFile(pattern + "/" + name, "", 0);
        }
        return pattern + "/";
    }();
    return folder;
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4 && size > 0; ++i, ++data, --size)
            value = value << 8 | *data;
        return value;
    }
    std::optional<std::vector<std::uint8_t>> part() {
        std::uint32_t header = u32();
        if (header & 0x80000000u) return std::nullopt; // the file is not written
        std::size_t length = std::min<std::size_t>(header & 0x7FF, size);
        std::vector<std::uint8_t> bytes(data, data + length);
        data += length;
        size -= length;
        return bytes;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    resetScript();
    Input in{data, size};
    ReaderScript& s = script();
    s.textLength = in.u32() % 600;
    s.photoLength = in.u32();
    s.fingerprintLength = in.u32();
    s.newAddressLength = in.u32() % 400;
    s.textFile = in.part();
    s.photoFile = in.part();
    s.fingerprintFile = in.part();
    auto address = in.part();
    s.newAddress = address ? *address : std::vector<std::uint8_t>{};
    bool net = (in.u32() & 1) != 0;

    ChipReader reader(LoadSettings{sandbox(), sandbox(), 1}, scriptedLibraries());
    if (reader.initComm(1001) != 0 || reader.authenticate() != 0) std::abort();
    for (const char* name : {"WZ.txt", "XP.wlt", "fg.bin"})
        platform::deleteFile(sandbox() + name);
    int rc = net ? reader.readContentNet(sandbox().c_str()) : reader.readContent();
    if (rc != 0 && rc != 144) std::abort();

    for (int field = 0; field <= static_cast<int>(TextField::IssueCount); ++field) {
        for (int room : {1, 3, 8, 200}) {
            std::vector<char> buffer(static_cast<std::size_t>(room) + 1, '\x55');
            buffer[static_cast<std::size_t>(room) - 1] = '\0';
            if (reader.text(static_cast<TextField>(field), buffer.data(), room) != 0) std::abort();
            if (buffer[static_cast<std::size_t>(room)] != '\x55') std::abort();
            if (std::memchr(buffer.data(), 0, static_cast<std::size_t>(room)) == nullptr) std::abort();
        }
    }
    std::vector<unsigned char> bytes(1025, 0x77);
    reader.photoFileContent(bytes.data());
    reader.fingerData(bytes.data());
    if (bytes[1024] != 0x77) std::abort();
    reader.closeComm(1001);
    return 0;
}
