/*
 * Keeps the simulator's time: the scale is parsed once and cached in a function-local static, and
 * sleeps wait for an absolute monotonic deadline.
 */
#include "sim_time.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace lorvek::core {

uint32_t TimeScale() {
    static const uint32_t scale = [] {
        const char* text = std::getenv("TOLVANE_TIME_SCALE");
        if (!text || !*text) return 1u;
        char* end = nullptr;
        errno = 0;
        unsigned long value = std::strtoul(text, &end, 10);
        // Trailing characters, overflow (errno set) or a value outside 1..1000000 all fall back to
        // 1.
        if (errno || *end || value < 1 || value > 1000000) return 1u;
        return static_cast<uint32_t>(value);
    }();
    return scale;
}

int64_t ScaledUs(uint32_t ms) {
    // 5 ms at scale 1000 is 5 us; 1 ms at scale 2000 truncates to 0 and is raised to 1.
    int64_t us = static_cast<int64_t>(ms) * 1000 / TimeScale();
    return us < 1 ? 1 : us;
}

int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntilUs(int64_t deadlineUs) {
    timespec ts{};
    ts.tv_sec = deadlineUs / 1000000;
    ts.tv_nsec = (deadlineUs % 1000000) * 1000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void SleepUs(int64_t us) {
    if (us > 0) SleepUntilUs(NowUs() + us);
}

}  // namespace lorvek::core
