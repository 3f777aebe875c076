#pragma once
// Background work that must give way to the rest of the process.

namespace platform {

// Lowers the calling thread's scheduling priority one step below normal (nice 5 on Linux), and
// that thread's alone; false when the system refuses.
bool lowerThisThreadPriority();

} // namespace platform
