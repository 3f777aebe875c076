// The entry points that take the caller's buffers and lengths, with arbitrary ones: recognition
// from images, saving an image held in memory, the texts cut to the caller's size and the
// verification commands. Every buffer has exactly the size its length or the header states, so
// the sanitizers see any access beyond it. The library runs with the scenario beside it.

#include "KV27DLL.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string& scratchFile() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/kv27-fuzz-" +
               std::to_string(getpid()) + ".img";
    }();
    return path;
}

// The request's length as a text of up to 7 arbitrary bytes, terminated as every text a caller
// passes is (the library reads at most 8 bytes of it).
std::vector<char> lengthText(const std::vector<std::uint8_t>& bytes) {
    std::vector<char> text(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 7)));
    text.push_back('\0');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("KV27_SIM_TRACE");
    OpenConnection(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int call = data[0] % 6;
    const int split = data[1] | (data[2] << 8);
    data += 3;
    size -= 3;
    // The bytes in two buffers of their own, each exactly as long as it is.
    const std::size_t cut = size == 0 ? 0 : static_cast<std::size_t>(split) % (size + 1);
    std::vector<std::uint8_t> first(data, data + cut), second(data + cut, data + size);
    const int len1 = static_cast<int>(first.size()), len2 = static_cast<int>(second.size());
    switch (call) {
    case 0: {
        int docType = 0;
        TWCardInfo tw;
        HKCardInfo hk;
        GetPassportInfoFromImage(1, first.data(), len1, second.data(),
                                 len2 == 0 ? (split & 1 ? -7 : 0) : len2, &docType, &tw, &hk);
        break;
    }
    case 1: {
        // A record of just the image result's size: nothing may be written past it.
        std::vector<std::uint8_t> record(offsetof(ID2Info, fingerprint));
        GetID2InfoFromImage(1, first.data(), len1, second.data(), len2,
                            reinterpret_cast<ID2Info*>(record.data()));
        break;
    }
    case 2:
        SavePicToFileII(1, first.data(), len1, scratchFile().c_str(), split % 3,
                        0.25f + static_cast<float>(split % 8) / 4.0f);
        std::remove(scratchFile().c_str());
        break;
    case 3: {
        std::vector<char> text(static_cast<std::size_t>(split % 300 + 1));
        GetLastErrorStr(text.data(), static_cast<int>(text.size()));
        GetDevStatusEx(1, text.data(), static_cast<int>(text.size()));
        GetIDCardInfo(1, text.data(), static_cast<int>(text.size()));
        break;
    }
    case 4: {
        // Requests and input codes of any content and length, terminated or not within their buffers.
        std::vector<char> length = lengthText(first);
        std::vector<char> request(512, 0), input(16, 0);
        if (!second.empty())
            std::memcpy(request.data(), second.data(), std::min<std::size_t>(second.size(), request.size()));
        if (!first.empty())
            std::memcpy(input.data(), first.data(), std::min<std::size_t>(first.size(), input.size()));
        std::vector<char> output(1024);
        DNCode_Input(1, length.data(), request.data(), input.data(), output.data());
        break;
    }
    default: {
        std::vector<char> length = lengthText(first);
        std::vector<char> request(512, 0), flag(8, 0);
        if (!second.empty())
            std::memcpy(request.data(), second.data(), std::min<std::size_t>(second.size(), request.size()));
        if (!first.empty())
            std::memcpy(flag.data(), first.data(), std::min<std::size_t>(first.size(), flag.size()));
        std::vector<char> fileName(1024), reserved(2048), out(2048);
        DNCode_Validation(1, length.data(), request.data(), "0", "0", "1", flag.data(), fileName.data(),
                          reserved.data(), out.data());
        break;
    }
    }
    return 0;
}
