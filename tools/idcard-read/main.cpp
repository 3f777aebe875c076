// idcard-read: reads an identity card through libQF305DLL.so, as a host program does.
//   idcard-read [--port N] [--json] [--photo FILE] [--work DIR]
// The library is loaded from this program's folder, or else from its installed folder; it loads
// the reader module from its own.

#include "QF305DLL.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/InstallLayout.h"
#include "platform/ModulePath.h"
#include "platform/SharedLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Returns 2, so a caller can write "return usage()": wrong use exits with 2, a failed load or read
// with 1. The text goes to stderr, which keeps standard output for the card's fields.
int usage() {
    std::fprintf(stderr,
                 "usage: idcard-read [--port N] [--json] [--photo FILE] [--work DIR]\n"
                 "  Opens the reader on port N (1..16 serial, 1001..1016 USB; default 1001), reads the\n"
                 "  card in the field and prints its fields as UTF-8 text, or as JSON with --json.\n"
                 "  --photo FILE saves the holder's photo as a bitmap (missing folders are created).\n"
                 "  --work DIR   the folder for the library's work files (default: the library's own\n"
                 "               folder, or a private temporary folder when that is not writable).\n");
    return 2;
}

// What each result code of the library means to the operator.
const char* explain(int code) {
    switch (code) {
    case 0:
        return "success";
    case 1:
        return "the reader's port could not be opened or closed";
    case 65:
        return "the reader could not read the card";
    case 80:
        return "a required file is missing beside libQF305DLL.so "
               "(libsdtapi.so, libWltRS.so, libTraceSink.so, config.ini)";
    case 96:
        return "the reader's SAM failed its self-test";
    case 128:
        return "no card found on the reader";
    case 129:
        return "a card was found but did not answer its selection";
    case 144:
        return "the reader or a library failed";
    case 159:
        return "invalid argument (port out of range, path too long or folder missing)";
    default:
        return "unknown result";
    }
}

using Getter = int (*)(char*, int);

// The loaded library and the functions found in it. The decltype(&...) types come from the
// header's declarations without calling or linking to the functions, so a changed signature there
// changes the pointer type here. The pointers may be called only after load() has returned true,
// and only while this object lives.
struct Library {
    platform::SharedLibrary library;
    decltype(&ZOLT_InitComm) initComm = nullptr;
    decltype(&ZOLT_CloseComm) closeComm = nullptr;
    decltype(&ZOLT_Authenticate) authenticate = nullptr;
    decltype(&ZOLT_ReadContent) readContent = nullptr;
    decltype(&ZOLT_ReadContentNet) readContentNet = nullptr;
    std::string folder;
    decltype(&ZOLT_GetSAMIDToStr) samId = nullptr;
    decltype(&ZOLT_GetidCardType) cardType = nullptr;
    decltype(&ZOLT_ID_SexCode) sexCode = nullptr;
    decltype(&ZOLT_ID_NationCode) nationCode = nullptr;
    decltype(&ZOLT_SavePhoto) savePhoto = nullptr;
    decltype(&ZOLT_GetDLLVersion) version = nullptr;
    // Output key and getter of each text field, in the order in which main() prints them.
    std::vector<std::pair<const char*, Getter>> fields;

    // Looks beside the program first and in the installed folder second. Returns true only when
    // the library is loaded and every function is found; otherwise error holds the reason, and the
    // pointers must not be used, since some may be null.
    bool load(std::string& error) {
        std::string path = platform::joinPath(platform::programFolder(), "libQF305DLL.so");
        // Installed, the chip reader's own folder holds it under its versioned name.
        if (!platform::fileExists(path))
            path = platform::joinPath(platform::installedFolder(platform::kChipReaderFromPrograms), "libQF305DLL.so.1");
        library = platform::SharedLibrary::open(path);
        // The folder of whichever path was chosen; main() tests it for write access to decide
        // where the work files go.
        folder = platform::parentFolder(path);
        if (!library.loaded()) {
            error = library.error();
            return false;
        }
        bool complete = true;
        // Takes the wanted pointer type from the slot itself, so name and slot must belong
        // together: the compiler cannot notice a name bound to the wrong slot of the same type.
        // Binding goes on after a miss, and with several misses error names the last one.
        auto bind = [&](auto& slot, const char* name) {
            slot = library.bind<std::remove_reference_t<decltype(slot)>>(name);
            if (slot == nullptr) {
                error = std::string("libQF305DLL.so lacks ") + name;
                complete = false;
            }
        };
        bind(initComm, "ZOLT_InitComm");
        bind(closeComm, "ZOLT_CloseComm");
        bind(authenticate, "ZOLT_Authenticate");
        bind(readContent, "ZOLT_ReadContent");
        bind(readContentNet, "ZOLT_ReadContentNet");
        bind(samId, "ZOLT_GetSAMIDToStr");
        bind(cardType, "ZOLT_GetidCardType");
        bind(sexCode, "ZOLT_ID_SexCode");
        bind(nationCode, "ZOLT_ID_NationCode");
        bind(savePhoto, "ZOLT_SavePhoto");
        bind(version, "ZOLT_GetDLLVersion");
        // Left the key as printed, right the function's exported name. The order here is the order
        // of the output.
        const std::pair<const char*, const char*> getters[] = {
            {"name", "ZOLT_GetName"},
            {"sex", "ZOLT_GetSex"},
            {"nation", "ZOLT_GetNation"},
            {"birth", "ZOLT_GetBirth"},
            {"address", "ZOLT_GetAddress"},
            {"id", "ZOLT_GetID"},
            {"authority", "ZOLT_GetDepartment"},
            {"validFrom", "ZOLT_GetISSUE"},
            {"validTo", "ZOLT_GetEXPIRES"},
            {"newAddress", "ZOLT_GetNewAddress"},
            {"passNumber", "ZOLT_GetidCardNumber"},
            {"issueCount", "ZOLT_GetidSignedTime"},
        };
        for (const auto& [key, name] : getters) {
            Getter getter = nullptr;
            bind(getter, name);
            fields.emplace_back(key, getter);
        }
        return complete;
    }
};

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // An escape is six characters and the closing zero, seven bytes in all.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Takes the first character of what the library gives as card type. The space is a mark of its
// own, so an empty answer, whose first character is the zero byte, is told apart from it and gives
// "none".
const char* cardTypeName(char mark) {
    switch (mark) {
    case ' ':
        return "resident";
    case 'I':
        return "foreign";
    case 'J':
        return "residence";
    default:
        return "none";
    }
}

// A private folder for the library's work files (the card's photo and fingerprint data), removed
// when the read is over; used where the library's own folder is not writable, as when installed.
struct PrivateWorkFolder {
    // Stays empty when the folder could not be made; the destructor then removes nothing, and
    // main() reads without a work folder of its own.
    std::string path;
    PrivateWorkFolder() {
        const char* temp = std::getenv("TMPDIR");
        // mkdtemp() writes the name it chose over the six X's, so the pattern has to be a writable
        // string. With TMPDIR unset or empty it starts as /tmp/idcard-read.XXXXXX.
        std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/idcard-read.XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~PrivateWorkFolder() {
        // With an error code, remove_all() reports a failed removal there and does not throw it;
        // an exception leaving a destructor would end the program.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// Turns a result code into a bool so that calls can be chained with &&, and reports a failure
// once. Code 128 while finding the card prints "idcard-read: finding the card: no card found on
// the reader (128)".
bool step(const char* what, int code) {
    if (code == 0) return true;
    std::fprintf(stderr, "idcard-read: %s: %s (%d)\n", what, explain(code), code);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    int port = 1001;
    bool json = false;
    const char* photo = nullptr;
    std::string work;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that comes last without its value fails this test, matches no other branch and
        // ends in usage().
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            // Refuses text after the number, as in "1001x". The wide bounds only keep the value
            // well inside an int; whether the port exists is left to initComm().
            if (*end != '\0' || value < -100000 || value > 100000) return usage();
            port = static_cast<int>(value);
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--photo" && i + 1 < argc) {
            photo = argv[++i];
        } else if (arg == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else {
            return usage();
        }
    }

    Library z;
    std::string error;
    if (!z.load(error)) {
        std::fprintf(stderr, "idcard-read: cannot load the chip-reader library: %s\n", error.c_str());
        return 1;
    }
    // Up to here nothing is open, so returning is enough. From here to closeComm() there is no
    // return: later failures are carried in ok, so that the port gets closed.
    if (!step("opening the reader", z.initComm(port))) return 1;
    // Filled only when needed. It lives until main() ends, so the work files outlast the reading,
    // the photo and the closing of the port, and go before the library object does.
    std::optional<PrivateWorkFolder> privateWork;
    if (work.empty() && ::access(z.folder.c_str(), W_OK) != 0) {
        privateWork.emplace();
        work = privateWork->path;
    }
    // The library takes a work folder ending in '/'.
    if (!work.empty() && work.back() != '/') work += '/';
    // The card is read only after it was found, as && stops at the first failure. Without a work
    // folder the library uses its own.
    bool ok = step("finding the card", z.authenticate()) &&
              step("reading the card", work.empty() ? z.readContent() : z.readContentNet(work.c_str()));
    char samId[128] = {};
    z.samId(samId);
    // A photo that cannot be saved counts as a failed run, and the fields are then not printed.
    if (ok && photo != nullptr) ok = step("saving the photo", z.savePhoto(photo));

    if (ok) {
        char mark[2] = {};
        z.cardType(mark, sizeof mark);
        std::vector<std::pair<std::string, std::string>> values;
        for (const auto& [key, getter] : z.fields) {
            // Cleared for each field, so a getter that writes nothing leaves an empty value and
            // not the text of the field before.
            char buffer[256] = {};
            getter(buffer, sizeof buffer);
            values.emplace_back(key, platform::gbkToUtf8(buffer));
        }
        if (json) {
            std::printf("{\n  \"cardType\": \"%s\",\n", cardTypeName(mark[0]));
            for (const auto& [key, value] : values) {
                // Every line here may end in a comma because sexCode, nationCode and samId always
                // follow, the last without one.
                std::printf("  \"%s\": %s,\n", key.c_str(), jsonString(value).c_str());
            }
            std::printf("  \"sexCode\": %d,\n  \"nationCode\": %d,\n  \"samId\": %s\n}\n", z.sexCode(),
                        z.nationCode(), jsonString(platform::gbkToUtf8(samId)).c_str());
        } else {
            // The longest keys, such as nationCode, have ten characters, so a width of 11 keeps
            // the values in one column.
            std::printf("%-11s %s\n", "cardType", cardTypeName(mark[0]));
            for (const auto& [key, value] : values)
                std::printf("%-11s %s\n", key.c_str(), value.c_str());
            std::printf("%-11s %d\n%-11s %d\n%-11s %s\n", "sexCode", z.sexCode(), "nationCode",
                        z.nationCode(), "samId", platform::gbkToUtf8(samId).c_str());
        }
    }
    // Runs after a failed read too. Its result is reported only when all went well before, so the
    // first failure remains the one message the operator sees.
    int closed = z.closeComm(port);
    if (ok && !step("closing the reader", closed)) ok = false;
    return ok ? 0 : 1;
}
