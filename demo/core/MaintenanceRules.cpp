/*
 * Carries out the SDK side of the maintenance commands and packs each outcome into a plain struct
 * for the window to show. Every SDK call goes through gatedCall, which holds the gate for that one
 * call, so the wait and the text building run with the gate free. The SDK's answers arrive as GBK
 * in zeroed fixed buffers and pass through fromGbk, while typed input goes the other way. The
 * verification functions need a connection that is already open; openForFirmwareUpdate opens its
 * own.
 */
#include "MaintenanceRules.h"

#include "platform/Gbk.h"

#include <cstring>

namespace demo {

namespace {

// The verification requests of the scanner's protocol: command byte (0x31 input code, 0x32
// validation), protocol version 1, an 86-byte challenge and an XOR check byte, as hexadecimal.
constexpr const char* kInputRequest =
    "31014668E0FF2F7C035317513390070FC821A92E6A8638010058F12DC115A396188F4668E0FF2F7C035317513390070FC821A92E6A"
    "8638010058F12DC115A396188F4668E0FF2F7C035317513390070FC821A92E6A86380154";
constexpr const char* kValidationRequest =
    "32013F55FB8E9D64915A6505C659A14CDCFCB136B51342DA60300F535C7F0F1375223F55FB8E9D64915A6505C659A14CDCFCB136B5"
    "1342DA60300F535C7F0F1375223F55FB8E9D64915A6505C659A14CDCFCB136B51342DA95";
// The count is in hexadecimal digits: 1 command byte, 1 version byte, 86 challenge bytes and 1
// check byte make 89 bytes, hence 178 digits. kRequestLength repeats this number as text for the
// SDK, so the three must change together.
static_assert(std::char_traits<char>::length(kInputRequest) == 178);
static_assert(std::char_traits<char>::length(kValidationRequest) == 178);
constexpr const char* kRequestLength = "178";

std::string fromGbk(const char* bytes, std::size_t size) { return platform::gbkFieldToUtf8(bytes, size); }

VerificationAnswer failure(int code) { return {false, code, "错误码", std::to_string(code)}; }

// The first `count` characters of a UTF-8 text.
std::string firstCharacters(const std::string& utf8, std::size_t count) {
    // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so a character is
    // never split. With "证12" and a count of 2, end goes to 3 and then 4. A shorter text comes
    // back whole.
    std::size_t end = 0, seen = 0;
    while (end < utf8.size() && seen < count) {
        ++end;
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
        ++seen;
    }
    return utf8.substr(0, end);
}

} // namespace

FirmwareOpening openForFirmwareUpdate(const scannersdk::ScannerSdk& sdk, int device, SdkGate& gate,
                                      Language language,
                                      const std::function<void(std::chrono::milliseconds)>& sleep) {
    const int opened = gatedCall(gate, [&] { return sdk.OpenConnection(device); });
    // Code 23 goes on like 0 and gets the same wait; it then returns before the version is read,
    // with an empty status.
    if (opened != 0 && opened != 23) return {false, false, text(Text::OpenPortFailed, language)};
    sleep(std::chrono::milliseconds(500));
    if (opened == 23) return {true, true, {}};
    char version[32] = {};
    if (gatedCall(gate, [&] { return sdk.GetFWVersion(device, version); }) != 0) {
        // This failure comes after a successful open, so the connection is closed again here; on
        // success it stays open for the update.
        gatedCall(gate, [&] { return sdk.CloseConnection(device); });
        return {false, false, text(Text::FwVersionFailed, language)};
    }
    std::string status = text(Text::CurrentFwVersion, language);
    // Both translations must contain "%s": without it find gives npos and replace throws. The
    // version is inserted as plain text, so a percent sign in it has no effect.
    status.replace(status.find("%s"), 2, fromGbk(version, sizeof version));
    return {true, true, status};
}

VerificationAnswer queryControlVersion(const scannersdk::ScannerSdk& sdk, int device, SdkGate& gate) {
    char version[32] = {};
    const int result = gatedCall(gate, [&] { return sdk.DNCode_CtrlVersion(device, version); });
    if (result != 0) return failure(result);
    return {true, 0, "DNCode_CtrlVersion()", "控件版本号：" + fromGbk(version, sizeof version) + "        \n"};
}

VerificationAnswer sendInputCode(const scannersdk::ScannerSdk& sdk, int device, const std::string& typedUtf8,
                                 SdkGate& gate) {
    char request[512] = {};
    std::strncpy(request, kInputRequest, sizeof request - 1);
    char input[16] = {};
    // Eight characters can take sixteen bytes in GBK, hence the second cut in bytes. One letter
    // and four Chinese characters make 9 bytes, and the cut leaves 7, since 8 would split the last
    // one. The rest of input stays zero and ends the text.
    const std::string typed = platform::utf8ToGbk(firstCharacters(typedUtf8, 8));
    std::memcpy(input, typed.data(), platform::gbkPrefixLength(typed, 8));
    char output[1024] = {};
    const int result =
        gatedCall(gate, [&] { return sdk.DNCode_Input(device, kRequestLength, request, input, output); });
    if (result != 0) return failure(result);
    // strnlen stays inside the buffer even if no terminator was written. The number shown counts
    // GBK bytes, not characters of the UTF-8 text.
    const std::size_t outputLength = strnlen(output, sizeof output);
    return {true, 0, "DNCode_Input()",
            "认证码数据\n\n输入参数 = " + fromGbk(input, sizeof input) + "  字节数 = " + std::to_string(outputLength) +
                "\n\n\n" + fromGbk(output, sizeof output)};
}

VerificationAnswer requestValidation(const scannersdk::ScannerSdk& sdk, int device, SdkGate& gate) {
    char request[512] = {};
    std::strncpy(request, kValidationRequest, sizeof request - 1);
    char flag[8] = "0";
    char fileName[1024] = {};
    char reserved[2048] = {};
    char verification[2048] = {};
    const int result = gatedCall(gate, [&] {
        return sdk.DNCode_Validation(device, kRequestLength, request, "0", "0", "1", flag, fileName, reserved,
                                     verification);
    });
    if (result != 0 && result != 2) return failure(result);
    // The 2 stands for the two '|' separators: fields of 10, 0 and 20 bytes are reported as 32.
    // The text below puts verification before reserved, as its heading does, although the SDK call
    // takes them the other way round.
    const std::size_t total = strnlen(fileName, sizeof fileName) + strnlen(reserved, sizeof reserved) +
                              strnlen(verification, sizeof verification) + 2;
    return {true, result, "DNCode_Validation()",
            "身份证副本文件名|ID验证数据|保留字段\n\n字节数 = " + std::to_string(total) + "\n\n\n" +
                fromGbk(fileName, sizeof fileName) + "|" + fromGbk(verification, sizeof verification) + "|" +
                fromGbk(reserved, sizeof reserved)};
}

} // namespace demo
