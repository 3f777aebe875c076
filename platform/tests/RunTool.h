#pragma once
// Runs one of our command-line tools as a user would and collects what it prints.

#include <string>

namespace testing_support {

struct ToolRun {
    int status = -1;   // exit status, -1 when the tool did not exit normally
    std::string out;   // what it printed on standard output (and standard error when asked)
};

// Runs "tool arguments" through the shell; with `withErrors` standard error is collected too,
// otherwise it is discarded.
ToolRun runTool(const std::string& tool, const std::string& arguments, bool withErrors);

} // namespace testing_support
