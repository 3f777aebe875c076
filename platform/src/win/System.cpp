/*
 * Lowers the calling thread's priority one step and fills buffers from the system random generator
 * of Windows.
 */
#include "platform/SystemRandom.h"
#include "platform/ThreadPriority.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace platform {

bool lowerThisThreadPriority() {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
}

bool systemRandomBytes(unsigned char* out, std::size_t size) {
    while (size > 0) {
        // BCryptGenRandom counts in a ULONG, so a buffer beyond that range is filled in several
        // calls.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        out += chunk;
        size -= chunk;
    }
    return true;
}

} // namespace platform
