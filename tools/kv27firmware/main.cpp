// kv27firmware: writes firmware files (".rv") for the simulated scanner's UpdateOnLine, sound or
// damaged on purpose, and checks them.
//   kv27firmware --version V1.2.0 [--size BYTES] [--damage crc|body|cut|magic] -o FILE
//   kv27firmware --samples DIR        good.rv and one damaged file of each kind
//   kv27firmware --check FILE...      prints each file's version, or why it is refused

#include "Firmware.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kv27firmware --version TEXT [--size BYTES] [--damage crc|body|cut|magic] -o FILE\n"
                 "       kv27firmware --samples DIR\n"
                 "       kv27firmware --check FILE...\n");
    return 2;
}

// The file spoilt in one way: a wrong CRC, a changed body byte, a missing last byte, or a wrong
// magic text.
bool damage(std::vector<std::uint8_t>& file, const std::string& how) {
    // Each change is sure to alter the file: XOR with a value other than zero never gives the old
    // byte back. "body" hits the middle, for a body of 65536 bytes the one at offset 32768 after
    // the header. Returns false for an unknown kind, and for "body" and "cut" when the file is no
    // longer than its header.
    if (how == "crc")
        file[16] ^= 0xFF;
    else if (how == "body" && file.size() > kv27::kFirmwareHeaderSize)
        file[kv27::kFirmwareHeaderSize + (file.size() - kv27::kFirmwareHeaderSize) / 2] ^= 0x01;
    else if (how == "cut" && file.size() > kv27::kFirmwareHeaderSize)
        file.pop_back();
    else if (how == "magic")
        file[0] = 'X';
    else
        return false;
    return true;
}

bool write(const std::string& path, const std::vector<std::uint8_t>& file) {
    if (platform::writeWholeFile(path, file.data(), file.size())) return true;
    std::fprintf(stderr, "kv27firmware: cannot write %s\n", path.c_str());
    return false;
}

// Wants 1 to kFirmwareVersionSize - 1 characters of printable ASCII. Bytes from 0x80 up are
// refused whether char is signed (negative, so under 0x20) or unsigned (over 0x7E).
bool versionAcceptable(const std::string& version) {
    if (version.empty() || version.size() >= kv27::kFirmwareVersionSize) return false;
    for (char c : version)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // What is filled in decides the work, in this order: --check wins over --samples, and
    // --samples over writing a single file.
    std::string version, output, how, samples;
    std::vector<std::string> checks;
    long size = 65536;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version" && i + 1 < argc)
            version = argv[++i];
        else if (arg == "--size" && i + 1 < argc)
            size = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--damage" && i + 1 < argc)
            how = argv[++i];
        else if (arg == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--samples" && i + 1 < argc)
            samples = argv[++i];
        else if (arg == "--check") {
            // Takes all that is left of the command line as file names, so --check has to come
            // last; an option after it would be looked for as a file.
            while (i + 1 < argc)
                checks.emplace_back(argv[++i]);
        } else
            return usage();
    }
    if (!checks.empty()) {
        int refused = 0;
        for (const auto& path : checks) {
            auto file = platform::readWholeFile(path, kv27::kFirmwareHeaderSize + kv27::kMaxFirmwareBody);
            // An unreadable file and a readable one without a valid version both give no version;
            // file itself tells them apart in the message below.
            auto found = file ? kv27::firmwareVersionOf(*file) : std::nullopt;
            if (found) {
                std::printf("%s: version %s, %zu bytes\n", path.c_str(), found->c_str(), file->size());
            } else {
                std::printf("%s: %s\n", path.c_str(), file ? "damaged" : "cannot be read");
                ++refused;
            }
        }
        // One refused file is enough for status 1, but all the files are reported first.
        return refused == 0 ? 0 : 1;
    }
    if (!samples.empty()) {
        const std::string sampleVersion = version.empty() ? "V1.1.0" : version;
        if (!versionAcceptable(sampleVersion)) return usage();
        const auto good = kv27::makeFirmware(sampleVersion, kv27::sampleFirmwareBody(sampleVersion, 65536));
        if (!write(platform::joinPath(samples, "good.rv"), good)) return 1;
        for (const char* kind : {"crc", "body", "cut", "magic"}) {
            // Starts from the sound file each time, so that a sample carries one kind of damage
            // and not those before it as well.
            auto file = good;
            damage(file, kind);
            if (!write(platform::joinPath(samples, std::string("damaged-") + kind + ".rv"), file)) return 1;
        }
        std::printf(
            "good.rv (%s) and damaged-crc.rv, damaged-body.rv, damaged-cut.rv, damaged-magic.rv in %s\n",
            sampleVersion.c_str(), samples.c_str());
        return 0;
    }
    // The sign is tested before the cast, so the comparison with the limit sees only sizes from 0
    // up.
    if (!versionAcceptable(version) || output.empty() || size < 0 ||
        static_cast<unsigned long>(size) > kv27::kMaxFirmwareBody)
        return usage();
    auto file =
        kv27::makeFirmware(version, kv27::sampleFirmwareBody(version, static_cast<std::size_t>(size)));
    // Damage is done to the finished file, so the header is not made to match it. An unknown kind
    // ends here, before anything is written.
    if (!how.empty() && !damage(file, how)) return usage();
    return write(output, file) ? 0 : 1;
}
