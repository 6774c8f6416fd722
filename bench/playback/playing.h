#pragma once

#include <utility>

namespace tavrena::bench {

// Resident memory now (VmRSS) and at its peak (VmHWM), in KiB; -1 for a
// figure /proc/self/status does not give.
std::pair<long, long> memory();

// Runs the event loop for ms milliseconds, so that the sound server keeps
// pulling samples meanwhile.
void playFor(int ms);

} // namespace tavrena::bench
