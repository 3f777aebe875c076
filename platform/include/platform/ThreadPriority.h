#pragma once
// Background work that must give way to the rest of the process.

namespace platform {

// Lowers the calling thread's scheduling priority one step below normal; false when the system
// refuses. Windows only: on Linux a thread's nice value is set with setpriority.
bool lowerThisThreadPriority();

} // namespace platform
