// Time of the simulated adapter: a monotonic microsecond clock, sleeps that block in the kernel,
// and the test time scale TOLVANE_TIME_SCALE that shrinks the adapter's own time-outs.
#pragma once

#include <cstdint>

namespace lorvek::core {

// TOLVANE_TIME_SCALE (read once); 1 when unset or not a positive integer.
uint32_t TimeScale();
// A time-out given in adapter milliseconds, in real microseconds after scaling (at least 1).
int64_t ScaledUs(uint32_t ms);
int64_t NowUs();  // CLOCK_MONOTONIC
void SleepUntilUs(int64_t deadlineUs);
void SleepUs(int64_t us);

}  // namespace lorvek::core
