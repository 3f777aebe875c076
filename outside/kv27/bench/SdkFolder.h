#pragma once
// A private copy of the SDK's folder for the benchmark and the evaluation: the libraries and files
// of the build's bin folder, with the scenario and Configure.ini they need, loaded at run time.

#include "KV27DLL.h"
#include "platform/SharedLibrary.h"

#include <string>

namespace kv27bench {

class SdkFolder {
  public:
    // binFolder: where the build put the SDK and its siblings.
    SdkFolder(const std::string& binFolder, const std::string& scenario, const std::string& configure);
    ~SdkFolder();

    bool ready() const { return library_.loaded(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    template <class Function> Function bind(const char* name) const { return library_.bind<Function>(name); }

  private:
    std::string path_;
    std::string error_;
    platform::SharedLibrary library_;
};

} // namespace kv27bench
