/*
 * Builds a folder holding fresh copies of the library and the files it needs, loads that copy at
 * run time and binds its exports into a table of function pointers. The constructor only prepares
 * files; load() must succeed before the table is used, and unload() or the destructor ends its
 * use. Failures are recorded as test failures rather than thrown, so callers of load() must also
 * check its result.
 */
#include "LibraryFolder.h"
#include "platform/SharedLibrary.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace chipreader::testing {

LibraryFolder::LibraryFolder(const char* config, const std::string& simulatorSetup) {
    const std::pair<const char*, const char*> files[] = {{QF305DLL_FILE, CARDSCAN_LIBRARY_FILE("QF305DLL")},
                                                         {SDTAPI_FILE, CARDSCAN_LIBRARY_FILE("sdtapi")},
                                                         {TRACESINK_FILE, CARDSCAN_LIBRARY_FILE("TraceSink")},
                                                         {WLTRS_FILE, CARDSCAN_LIBRARY_FILE("WltRS")}};
    for (const auto& [from, name] : files)
        EXPECT_TRUE(platform::copyFileReplacing(from, file(name))) << name;
    // A null config leaves the file out, while "" still creates an empty one.
    if (config != nullptr)
        EXPECT_TRUE(platform::writeWholeFile(file("config.ini"), config, std::strlen(config)));
    if (!simulatorSetup.empty()) {
        EXPECT_TRUE(
            platform::writeWholeFile(file("sdtapi-sim.ini"), simulatorSetup.data(), simulatorSetup.size()));
    }
}

// The body runs before the members are destroyed, so the library is closed while both folders
// still exist.
LibraryFolder::~LibraryFolder() {
    unload();
}

bool LibraryFolder::load() {
    platform::createFolder(temp_.file("Local"));
    platform::createFolder(temp_.file("Local/Temp"));
#if defined(_WIN32)
    const char* variable = "TMP";
    auto setVariable = [&](const std::string& value) { _putenv_s(variable, value.c_str()); };
    auto unsetVariable = [&] { _putenv_s(variable, ""); };
#else
    const char* variable = "TMPDIR";
    auto setVariable = [&](const std::string& value) { ::setenv(variable, value.c_str(), 1); };
    auto unsetVariable = [&] { ::unsetenv(variable); };
#endif
    // The old value is copied before the variable changes, because setting it may invalidate the
    // pointer getenv returned.
    const char* previous = std::getenv(variable);
    std::string saved = previous != nullptr ? previous : "";
    setVariable(temp_.file("Local/Temp"));
    library_ = platform::SharedLibrary::open(file(CARDSCAN_LIBRARY_FILE("QF305DLL")));
    // Restored before the load result is checked, so a failed load leaves the environment as it
    // was. A variable that was unset is removed again, not left empty.
    if (previous != nullptr)
        setVariable(saved);
    else
        unsetVariable();
    if (!library_.loaded()) {
        ADD_FAILURE() << library_.error();
        return false;
    }
    bool complete = true;
    // The function type comes from the slot itself, so one lambda serves exports of different
    // signatures. A missing export does not stop the binding: each one is reported by name, and
    // load() then returns false with the library still open.
    auto bind = [&](auto& slot, const char* name) {
        slot = library_.bind<std::remove_reference_t<decltype(slot)>>(name);
        if (slot == nullptr) {
            ADD_FAILURE() << "missing export " << name;
            complete = false;
        }
    };
    bind(api_.InitComm, "ZOLT_InitComm");
    bind(api_.ResetSAM, "ZOLT_ResetSAM");
    bind(api_.GetSAMIDToStr, "ZOLT_GetSAMIDToStr");
    bind(api_.CheckSAMStatus, "ZOLT_CheckSAMStatus");
    bind(api_.Authenticate, "ZOLT_Authenticate");
    bind(api_.ReadContent, "ZOLT_ReadContent");
    bind(api_.ReadContentNet, "ZOLT_ReadContentNet");
    bind(api_.GetName, "ZOLT_GetName");
    bind(api_.GetSex, "ZOLT_GetSex");
    bind(api_.GetBirth, "ZOLT_GetBirth");
    bind(api_.GetNation, "ZOLT_GetNation");
    bind(api_.GetID, "ZOLT_GetID");
    bind(api_.GetAddress, "ZOLT_GetAddress");
    bind(api_.GetDepartment, "ZOLT_GetDepartment");
    bind(api_.GetNewAddress, "ZOLT_GetNewAddress");
    bind(api_.GetISSUE, "ZOLT_GetISSUE");
    bind(api_.GetEXPIRES, "ZOLT_GetEXPIRES");
    bind(api_.GetFingerData, "ZOLT_GetFingerData");
    bind(api_.ID_SexCode, "ZOLT_ID_SexCode");
    bind(api_.ID_NationCode, "ZOLT_ID_NationCode");
    bind(api_.SavePhoto, "ZOLT_SavePhoto");
    bind(api_.SavePhotoNet, "ZOLT_SavePhotoNet");
    bind(api_.PhotoFileContent, "ZOLT_PhotoFileContent");
    bind(api_.CloseComm, "ZOLT_CloseComm");
    bind(api_.GetDLLVersion, "ZOLT_GetDLLVersion");
    bind(api_.GetidCardNumber, "ZOLT_GetidCardNumber");
    bind(api_.GetidSignedTime, "ZOLT_GetidSignedTime");
    bind(api_.GetidCardType, "ZOLT_GetidCardType");
    return complete;
}

// Pointers into a closed library would dangle, so the whole table is reset to null; load() fills
// it again.
void LibraryFolder::unload() {
    library_.close();
    api_ = {};
}

// The buffer starts as zeros, so a getter that writes nothing yields an empty string. Conversion
// stops at the first zero byte: with size 5, at most 4 bytes of GBK text remain.
std::string fieldOf(decltype(&ZOLT_GetName) getter, int size) {
    std::string buffer(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(getter(buffer.data(), size), 0);
    return platform::gbkToUtf8(buffer.c_str());
}

} // namespace chipreader::testing
