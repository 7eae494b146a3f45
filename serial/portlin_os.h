// The operating-system side of Portlin: one implementation per system (portlin_posix.cpp).
// The portable core (portlin.cpp) keeps the slot table and every rule; these functions only move
// bytes and settings. None of them throws; a failing call leaves errno set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portlin_settings.h"

namespace portlin::os {

// The device handle stored in a slot (a file descriptor on POSIX); kNoHandle when closed.
using Handle = intptr_t;
inline constexpr Handle kNoHandle = -1;

// Opens the device of a port index read/write, exclusively. kNoHandle on failure, errno telling
// why: ENOENT when the port map has no device for the index, EWOULDBLOCK when another descriptor
// holds the port.
Handle OpenDevice(unsigned index);

// Makes an opened or adopted handle ready: both queues purged, writes non-blocking (they wait
// with their own time-out), low latency where the driver offers it.
void PrepareDevice(Handle h);

// Applies the line settings: raw bytes, no flow control. False if refused. The modem lines are
// left to SetControlLine.
bool ApplyLineSettings(Handle h, const LineSettings& settings);

// Purges both queues, drops the exclusive mode and closes the handle.
void CloseDevice(Handle h);

// Clears the device's pending line error and reports it with the receive queue's byte count.
struct LineStatus {
    bool error;
    uint32_t queued;
};
LineStatus ClearLineError(Handle h);

// Discards everything in the transmit and receive queues.
void Purge(Handle h);

// Writes all bytes. A write request that moves nothing within timeoutMs fails; a partly written
// request is issued again for the rest.
bool Write(Handle h, const uint8_t* data, size_t length, uint32_t timeoutMs);

// Waits until the device has sent what was written to it (used for parallel ports).
void FlushOutput(Handle h);

// Reads up to count bytes that are already there; the count read, or -1.
long Read(Handle h, uint8_t* buffer, size_t count);

// Raises or drops one modem control line. False where the device has none (a pseudo-terminal).
enum class ControlLine { Dtr, Rts };
bool SetControlLine(Handle h, ControlLine line, bool on);
bool SetBreak(Handle h, bool on);

// Blocks until input may be there or ns nanoseconds have passed, whichever is first. Never
// returns early over and over: a device that signals readiness without data sleeps the time out.
void WaitForInput(Handle h, int64_t ns);

// Monotonic time in nanoseconds and sleeps on the same clock.
int64_t MonotonicNs();
void SleepUntilNs(int64_t deadline);

}  // namespace portlin::os
