#pragma once
// A file that this thread cannot open for writing, even as root. The permission bits go to 0444;
// root passes them by the capability CAP_DAC_OVERRIDE, so for root that capability leaves the
// thread's effective set (it stays permitted) until the guard ends. The library under test opens
// the file on the same thread.

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#include <string>

namespace chipreader_testing {

// Windows: the read-only attribute keeps every user from opening the file for writing. Wine keeps
// it as the mode bits, which root passes by CAP_DAC_OVERRIDE: scripts/wine-run starts Wine without
// it, and where it could not, the file still opens and the test says why it skips.
class UnwritableFile {
  public:
    explicit UnwritableFile(const std::string& path) : path_(path) {
        if (!SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) {
            reason_ = "SetFileAttributes failed";
        } else if (std::FILE* file = std::fopen(path.c_str(), "rb+")) {
            std::fclose(file);
            reason_ = "the file still opens for writing";
        }
    }
    ~UnwritableFile() { SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL); }
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    // Empty when the file is unwritable; otherwise why not.
    const std::string& reason() const { return reason_; }

  private:
    std::string path_;
    std::string reason_;
};

} // namespace chipreader_testing
#else
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace chipreader_testing {

class UnwritableFile {
  public:
    explicit UnwritableFile(const std::string& path) : path_(path) {
        if (::chmod(path.c_str(), 0444) != 0) {
            reason_ = "chmod failed: " + std::string(std::strerror(errno));
            return;
        }
        if (::geteuid() == 0) dropOverride();
        if (std::FILE* file = std::fopen(path.c_str(), "rb+")) {
            std::fclose(file);
            if (reason_.empty()) reason_ = "the file still opens for writing";
        } else {
            reason_.clear();
        }
    }
    ~UnwritableFile() {
        if (dropped_) setEffective(saved_);
        ::chmod(path_.c_str(), 0644);
    }
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    // Empty when the file is unwritable; otherwise why not.
    const std::string& reason() const { return reason_; }

  private:
    static constexpr unsigned kWord = CAP_DAC_OVERRIDE / 32, kBit = 1u << (CAP_DAC_OVERRIDE % 32);

    bool capabilities(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    bool setEffective(const __user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }
    void dropOverride() {
        if (!capabilities(saved_)) {
            reason_ = "capget failed: " + std::string(std::strerror(errno));
            return;
        }
        if ((saved_[kWord].effective & kBit) == 0) return; // root without the override already
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, saved_, sizeof lowered);
        lowered[kWord].effective &= ~kBit;
        if (!setEffective(lowered)) {
            reason_ = "capset failed: " + std::string(std::strerror(errno));
            return;
        }
        dropped_ = true;
    }

    std::string path_;
    std::string reason_;
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

} // namespace chipreader_testing
#endif
