/*
 * Runs a command line through popen, gathers the child's output until its end, and turns the
 * result of pclose into a plain exit status. The Windows macros let the same lines decode the
 * result on both platforms.
 */
#include "RunTool.h"

#include <cstdio>
#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
// _pclose hands back the exit code itself, so there is nothing to unpack.
#define WIFEXITED(status) true
#define WEXITSTATUS(status) (status)
#else
#include <sys/wait.h>
#endif

namespace testing_support {

ToolRun runTool(const std::string& tool, const std::string& arguments, bool withErrors) {
    ToolRun result;
    // In a cross build the tool is started through the emulator that runs the tests.
    const std::string emulator = CARDSCAN_EMULATOR;
    const std::string command = (emulator.empty() ? "" : emulator + " ") + tool + " " + arguments +
                                (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace testing_support
