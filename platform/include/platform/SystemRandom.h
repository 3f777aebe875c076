#pragma once
// Unpredictable bytes from the system's generator, for identifiers that must not be guessed.

#include <cstddef>

namespace platform {

// Fills `size` bytes at `out`; false when the system's generator fails.
bool systemRandomBytes(unsigned char* out, std::size_t size);

} // namespace platform
