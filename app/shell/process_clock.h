#pragma once
// How long this process has run, counted from its start as the kernel records it (so the
// time to load the program and its libraries counts too).

#include <cstdint>

namespace vimo {

// Milliseconds since the process started, to the kernel's clock tick (10 ms on most systems);
// -1 when the kernel's record cannot be read.
int64_t MillisecondsSinceProcessStart();

} // namespace vimo
