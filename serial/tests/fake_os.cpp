// The recording operating-system layer of fake_os.h; time is virtual and advances only by sleeps.
#include "fake_os.h"

#include "portlin_os.h"

namespace fake_os {
namespace {

// Every recorded call in order, until Take swaps it out or Reset clears it.
std::vector<std::string> g_calls;
Behaviour g_behaviour;
// Handles count up from 100 and Reset does not rewind them, so each open in a test run gets a new
// value.
portlin::os::Handle g_nextHandle = 100;
// Virtual monotonic clock starting at one second; only WaitForInput and SleepUntilNs move it, and
// Reset leaves it where it is.
int64_t g_nowNs = 1'000'000'000;

void Record(std::string line) { g_calls.push_back(std::move(line)); }

}  // namespace

std::vector<std::string> Take() {
    std::vector<std::string> out;
    // Swapping empties the log, so each Take returns only the calls made since the previous Take
    // or Reset.
    out.swap(g_calls);
    return out;
}

void Reset() {
    g_calls.clear();
    g_behaviour = Behaviour{};
}

Behaviour& Behave() { return g_behaviour; }

}  // namespace fake_os

namespace portlin::os {

using fake_os::g_behaviour;
using fake_os::Record;

Handle OpenDevice(unsigned index) {
    // Recorded before the failure check, so a refused open still appears as "open N" and nothing
    // after it.
    Record("open " + std::to_string(index));
    if (g_behaviour.openError) {
        errno = g_behaviour.openError;
        return kNoHandle;
    }
    return fake_os::g_nextHandle++;
}

void PrepareDevice(Handle) { Record("prepare"); }

bool ApplyLineSettings(Handle, const LineSettings& s) {
    Record("settings " + std::to_string(s.baud) + " " + std::to_string(s.dataBits) + " " + std::to_string(s.parity) +
           " " + std::to_string(s.stopBits));
    if (g_behaviour.settingsRefused) {
        errno = EINVAL;
        return false;
    }
    return true;
}

void CloseDevice(Handle) { Record("close"); }

LineStatus ClearLineError(Handle) {
    Record("clear");
    return LineStatus{false, 0};
}

void Purge(Handle) { Record("purge"); }

bool Write(Handle, const uint8_t*, size_t length, uint32_t) {
    Record("write " + std::to_string(length));
    return true;
}

void FlushOutput(Handle) { Record("flush"); }

// Records nothing and never delivers a byte, so the core always sees an empty line.
long Read(Handle, uint8_t*, size_t) { return 0; }

bool SetControlLine(Handle, ControlLine line, bool on) {
    Record(std::string(line == ControlLine::Dtr ? "DTR" : "RTS") + (on ? " on" : " off"));
    if (g_behaviour.noModemLines) {
        errno = ENOTTY;
        return false;
    }
    return true;
}

bool SetBreak(Handle, bool on) {
    Record(on ? "break on" : "break off");
    return true;
}

// The whole wait passes at once on the virtual clock, as if the line stayed quiet for all of it.
void WaitForInput(Handle, int64_t ns) { fake_os::g_nowNs += ns; }

int64_t MonotonicNs() { return fake_os::g_nowNs; }

void SleepUntilNs(int64_t deadline) {
    // A deadline already passed leaves the clock alone, so time never runs backwards.
    if (deadline > fake_os::g_nowNs) fake_os::g_nowNs = deadline;
}

}  // namespace portlin::os
