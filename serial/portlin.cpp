// Portlin's portable core: the slot table, open counting, push-back, pacing and the clock.
// Everything that touches a device goes through portlin_os.h.
#include "portlin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "portlin_os.h"
#include "portlin_settings.h"

using namespace portlin;

namespace {

constexpr unsigned kSlots = PORTLIN_SLOTS;
constexpr unsigned kFirstLpt = PORTLIN_FIRST_LPT;
constexpr unsigned kCloseAllSlots = 32;                   // ComCloseAll covers indexes 0..31
constexpr unsigned kIndexMask = 0xFFFF;                   // only the low 16 bits of a port count
constexpr uint32_t kWriteTimeoutMs = 100;                 // per write request, real time
// The integer division gives 1'501'501 ns, about 1.5 ms of real time; ComTxC measures it from the
// moment the write started.
constexpr int64_t kPacingPauseNs = 1'000'000'000 / 666;   // after each paced byte, real time
constexpr int64_t kNsPerMs = 1'000'000;
constexpr uint32_t kMaxTimeScale = 1'000'000;

// One port's state. The open flag and openCount are set by ComOpen/ComSetOpen and cleared together
// by CloseConnection; pushedByte is only valid while pushedBack is 1; a nonzero txcWait turns on
// pacing.
struct ComPortSlot {
    int32_t open = 0;
    os::Handle handle = os::kNoHandle;
    int32_t openCount = 0;
    LineSettings settings = kDefaultSettings;
    uint8_t pushedByte = 0;
    int32_t pushedBack = 0;
    uint8_t txcWait = 0;
};

ComPortSlot g_slots[kSlots];
// Stays 1 unless the load-time constructor accepts a value; ComClock multiplies by it.
uint32_t g_timeScale = 1;  // TOLVANE_TIME_SCALE, read once at load

// Example: port 0x10003 gives 3, the COM4 slot.
unsigned Index(unsigned port) { return port & kIndexMask; }

// The slot of a port argument, or null for an index above 32.
ComPortSlot* SlotOf(unsigned port) {
    // Example: 32 gives the LPT17 slot, 33 gives null.
    unsigned index = Index(port);
    return index < kSlots ? &g_slots[index] : nullptr;
}

// Real time that the scaled clock needs to advance by scaledMs: whole milliseconds, at least one,
// so that a single sleep lets the truncated millisecond clock get there.
int64_t RealNsFor(uint64_t scaledMs) {
    // Ceiling division. With scale 10, 25 scaled ms gives (25+9)/10 = 3 real ms; 0 scaled ms gives
    // 0, which is raised to 1.
    uint64_t ms = (scaledMs + g_timeScale - 1) / g_timeScale;
    if (ms == 0) ms = 1;
    return static_cast<int64_t>(ms) * kNsPerMs;
}

// Writing steps 1-3: the write itself, the line error cleared on failure, parallel ports flushed.
bool WriteOut(unsigned index, ComPortSlot& s, const uint8_t* data, size_t length) {
    if (!os::Write(s.handle, data, length, kWriteTimeoutMs)) {
        // errno is saved because ClearLineError makes device calls that could overwrite it; the
        // caller sees the write's reason, such as ETIMEDOUT.
        int saved = errno;
        os::ClearLineError(s.handle);
        errno = saved;
        return false;
    }
    // Parallel ports wait here until the device has sent the data, so a write returns only after
    // that.
    if (index >= kFirstLpt) os::FlushOutput(s.handle);
    return true;
}

// A scale left set in a shell would shrink every protocol time-out without a word: say so.
__attribute__((constructor)) void LoadPortlin() {
    const char* text = std::getenv("TOLVANE_TIME_SCALE");
    if (!text) return;
    char* end = nullptr;
    unsigned long scale = std::strtoul(text, &end, 10);
    // end != text rejects a value without digits, and *end == '\0' rejects trailing characters, so
    // "10x" is ignored and reported.
    if (end != text && *end == '\0' && scale >= 1 && scale <= kMaxTimeScale) {
        g_timeScale = static_cast<uint32_t>(scale);
        if (g_timeScale > 1)
            std::fprintf(stderr, "libportlin: TOLVANE_TIME_SCALE=%u is set: every time-out is %u times shorter (a test setting)\n",
                         g_timeScale, g_timeScale);
    } else if (*text) {
        std::fprintf(stderr, "libportlin: TOLVANE_TIME_SCALE=%s ignored (a whole number from 1 to %u)\n", text, kMaxTimeScale);
    }
}

// Unloading closes what is still open, whatever the open counts.
__attribute__((destructor)) void UnloadPortlin() { ComCloseAll(); }

}  // namespace

extern "C" {

// ---- Opening and closing

int ComOpen(unsigned port, uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
    ComPortSlot* s = SlotOf(port);
    if (!s) {
        errno = EINVAL;
        return 0;
    }
    // The pacing flag is reset even when the slot is already open.
    s->txcWait = 0;
    if (!s->open) {
        // Settings are stored before OpenConnection because SetupConnection reads them from the
        // slot. If the open fails, open and openCount stay 0.
        s->settings = LineSettings{MapBaud(baud), dataBits, MapParity(parity), MapStopBits(stopBits)};
        s->openCount = 0;
        if (!OpenConnection(Index(port))) return 0;
        s->open = 1;
    }
    // Example: two ComOpen calls and one ComClose leave the count at 1 and the device open.
    ++s->openCount;
    return 1;
}

int ComSetOpen(unsigned port, intptr_t handle) {
    ComPortSlot* s = SlotOf(port);
    if (!s) {
        errno = EINVAL;
        return 0;
    }
    s->txcWait = 0;
    if (!s->open) {
        // An adopted handle gets the default settings recorded but not applied: SetupConnection is
        // never called, so the device keeps its own line settings.
        s->settings = kDefaultSettings;
        s->handle = handle;
        os::PrepareDevice(handle);
        s->open = 1;
    }
    ++s->openCount;
    return 1;
}

int ComClose(unsigned port) {
    ComPortSlot* s = SlotOf(port);
    if (!s || !s->open) return 0;
    // When the count reaches 0, CloseConnection clears the flag, the count, the settings and the
    // handle.
    if (--s->openCount <= 0) {
        s->open = 0;
        CloseConnection(Index(port));
    }
    return 1;
}

void ComCloseAll(void) {
    // CloseConnection is called directly, so open counts are ignored and each one is reset to 0.
    for (unsigned i = 0; i < kCloseAllSlots; ++i)
        if (g_slots[i].open) CloseConnection(i);
}

int IsComInit(unsigned port) {
    ComPortSlot* s = SlotOf(port);
    return s ? s->open : 0;
}

// ---- Device level

int OpenConnection(unsigned port) {
    ComPortSlot* s = SlotOf(port);
    if (!s) {
        errno = EINVAL;
        return 0;
    }
    os::Handle h = os::OpenDevice(Index(port));
    if (h == os::kNoHandle) return 0;
    s->handle = h;
    os::PrepareDevice(h);
    // Only serial indexes get line settings. On failure the device is closed, and errno is
    // restored to the setup's reason.
    if (Index(port) < kFirstLpt && !SetupConnection(port)) {
        int saved = errno;
        CloseConnection(port);
        errno = saved;
        return 0;
    }
    return 1;
}

int SetupConnection(unsigned port) {
    ComPortSlot* s = SlotOf(port);
    if (!s) return 0;
    // Control-line results are ignored below, so a device without modem lines still opens.
    if (!os::ApplyLineSettings(s->handle, s->settings)) return 0;
    // DTR and RTS on; a device without modem lines (a pseudo-terminal) opens all the same.
    os::SetControlLine(s->handle, os::ControlLine::Dtr, true);
    os::SetControlLine(s->handle, os::ControlLine::Rts, true);
    return 1;
}

int CloseConnection(unsigned port) {
    ComPortSlot* s = SlotOf(port);
    if (!s) return 0;
    s->open = 0;
    // A slot without a handle makes no device calls. Push-back and pacing state are left as they
    // are.
    if (s->handle != os::kNoHandle) {
        os::SetControlLine(s->handle, os::ControlLine::Dtr, false);  // RTS stays as it is
        os::CloseDevice(s->handle);
    }
    s->settings = kDefaultSettings;
    s->openCount = 0;
    s->handle = os::kNoHandle;
    return 1;
}

int ReadCommBlock(unsigned port, uint8_t* buffer, int maxCount) {
    ComPortSlot* s = SlotOf(port);
    if (!s || !buffer || maxCount <= 0) return 0;
    os::LineStatus status = os::ClearLineError(s->handle);
    // Reads at most what is queued, so os::Read finds the bytes already there. Example: 300 queued
    // and maxCount 128 reads 128.
    size_t n = status.queued < static_cast<uint32_t>(maxCount) ? status.queued : static_cast<size_t>(maxCount);
    if (n == 0) return 0;
    long got = os::Read(s->handle, buffer, n);
    // A read error is reported as 0, the same as no data.
    if (got < 0) {
        os::ClearLineError(s->handle);
        return 0;
    }
    return static_cast<int>(got);
}

// ---- Sending

int ComTxC(unsigned port, uint8_t byte) {
    ComPortSlot* s = SlotOf(port);
    if (!s) return 0;
    // Because the timestamp is taken before the write, a write that takes longer than the pause
    // leaves a deadline already passed, so no extra sleep follows.
    int64_t writtenAt = os::MonotonicNs();
    if (!WriteOut(Index(port), *s, &byte, 1)) return 0;
    // Only serial indexes are paced.
    if (Index(port) < kFirstLpt && s->txcWait) os::SleepUntilNs(writtenAt + kPacingPauseNs);
    return 1;
}

int ComTxBlock(unsigned port, const uint8_t* data, int length) {
    ComPortSlot* s = SlotOf(port);
    // A null pointer is accepted only with length 0.
    if (!s || length < 0 || (!data && length > 0)) return 0;
    // In paced mode, the bytes before a failing byte stay sent and the result is 0.
    if (s->txcWait) {
        for (int i = 0; i < length; ++i)
            if (!ComTxC(port, data[i])) return 0;
        return 1;
    }
    return WriteOut(Index(port), *s, data, static_cast<size_t>(length)) ? 1 : 0;
}

int ComTxBreak(unsigned port, uint32_t milliseconds) {
    ComPortSlot* s = SlotOf(port);
    // A slot that was never opened, or has been closed, has no handle, so the call returns 0.
    if (!s || s->handle == os::kNoHandle) return 0;
    if (os::SetBreak(s->handle, true)) os::ClearLineError(s->handle);
    ComDelay(milliseconds);
    if (os::SetBreak(s->handle, false)) os::ClearLineError(s->handle);
    // The re-open comes back with the default settings; the slot keeps its open flag and count.
    const int32_t open = s->open;
    const int32_t openCount = s->openCount;
    CloseConnection(port);
    if (!OpenConnection(port)) return 0;
    s->open = open;
    s->openCount = openCount;
    return 1;
}

// ---- Receiving

int ComCInQ(unsigned port) {
    ComPortSlot* s = SlotOf(port);
    if (!s) return 0;
    // A pushed-back byte counts as waiting input, and the device is not asked.
    if (s->pushedBack) return 1;
    os::LineStatus status = os::ClearLineError(s->handle);
    return !status.error && status.queued > 0 ? 1 : 0;
}

int ComRxC(unsigned port, uint8_t* byte) {
    ComPortSlot* s = SlotOf(port);
    if (!s || !byte) return 0;
    // The pushed-back byte is consumed before any device data.
    if (s->pushedBack) {
        s->pushedBack = 0;
        *byte = s->pushedByte;
        return 1;
    }
    if (ReadCommBlock(port, byte, 1) == 1) return 1;
    os::ClearLineError(s->handle);
    return 0;
}

int ComWaitC(unsigned port, uint8_t* byte, uint32_t timeoutMs) {
    ComPortSlot* s = SlotOf(port);
    if (!s || !byte) return 0;
    uint32_t start = ComClock();
    for (;;) {
        if (ComCInQ(port)) return ComRxC(port, byte);
        uint32_t now = ComClock();
        // After the 32-bit clock wraps, the wait starts over from the new value.
        if (now < start) start = now;
        uint32_t elapsed = now - start;
        // The test is strict, so a time-out of 0 keeps polling until ComClock moves on by at least
        // 1.
        if (elapsed > timeoutMs) return 0;
        // Example at scale 1: time-out 100 and 40 elapsed waits up to 61 real ms. An early wake-up
        // loops back and checks the queue again.
        os::WaitForInput(s->handle, RealNsFor(uint64_t{timeoutMs} - elapsed + 1));
    }
}

int ComUngetC(unsigned port, uint8_t byte) {
    ComPortSlot* s = SlotOf(port);
    // Only one byte can be held, so a second push-back fails.
    if (!s || s->pushedBack) return 0;
    s->pushedByte = byte;
    s->pushedBack = 1;
    return 1;
}

int ComGetCInQ(unsigned port, uint8_t* byte) {
    ComPortSlot* s = SlotOf(port);
    if (!s || !byte) return 0;
    if (s->pushedBack) {
        *byte = s->pushedByte;
        return 1;
    }
    int got = ComRxC(port, byte);
    // The byte is read and pushed back, so the next ComRxC returns it again.
    if (got) ComUngetC(port, *byte);
    return got;
}

int ComClr(unsigned port) {
    ComPortSlot* s = SlotOf(port);
    if (!s) return 0;
    // Drops the device's queues and the pushed-back byte alike.
    os::ClearLineError(s->handle);
    os::Purge(s->handle);
    s->pushedBack = 0;
    return 1;
}

// ---- Line control and pacing

int ComSetCtrl(unsigned port, unsigned lines) {
    ComPortSlot* s = SlotOf(port);
    if (!s) return 0;
    // Bit value 2 set: DTR off; bit value 1 set: RTS off.
    const bool dtr = os::SetControlLine(s->handle, os::ControlLine::Dtr, (lines & 2) == 0);
    const bool rts = os::SetControlLine(s->handle, os::ControlLine::Rts, (lines & 1) == 0);
    return dtr && rts ? 1 : 0;
}

int ComSetTXCWait(unsigned port, uint8_t flag) {
    ComPortSlot* s = SlotOf(port);
    if (!s) return 0;
    // Any nonzero flag turns on pacing.
    s->txcWait = flag;
    return 1;
}

// ---- Time

uint32_t ComClock(void) {
    uint64_t ms = static_cast<uint64_t>(os::MonotonicNs() / kNsPerMs);
    // The product is taken in 64 bits and truncated to 32. At scale 1 it wraps every 2^32 ms,
    // about 49.7 days.
    return static_cast<uint32_t>(ms * g_timeScale);
}

uint32_t ComDelay(uint32_t milliseconds) {
    uint32_t start = ComClock();
    for (;;) {
        uint32_t now = ComClock();
        if (now < start) start = now;
        uint32_t elapsed = now - start;
        // Unlike ComWaitC, this test uses >=, so 0 ms returns at once. It returns the clock value
        // at which the delay ended.
        if (elapsed >= milliseconds) return now;
        // Sleeps for the remaining scaled time, converted to real time; the loop checks again
        // because the clock is truncated.
        os::SleepUntilNs(os::MonotonicNs() + RealNsFor(milliseconds - elapsed));
    }
}

// ---- Module

int WEP(int /*reserved*/) {
    // Closes every open slot, whatever its count, and always reports success.
    ComCloseAll();
    return 1;
}

}  // extern "C"
