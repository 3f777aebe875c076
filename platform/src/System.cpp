#include "platform/SystemRandom.h"
#include "platform/ThreadPriority.h"

#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// Linux gives each thread its own nice value, so this lowers the caller alone.
bool lowerThisThreadPriority() { return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5) == 0; }

bool systemRandomBytes(unsigned char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = getrandom(out, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace platform
