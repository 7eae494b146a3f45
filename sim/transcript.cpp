/*
 * Turns a byte transcript into readable text and keeps a mutex-guarded log that the adapter thread
 * appends to and others copy. FormatTranscript groups consecutive bytes into runs that share
 * direction, rate and ignored flag, with no pause over kRunGapUs. It prints one line per run: time
 * as seconds.microseconds, direction, rate, then the bytes in hex. Runs of ignored bytes end with
 * " ignored".
 */
#include "transcript.h"

#include <cstdio>

namespace lorvek {

namespace {
constexpr uint64_t kRunGapUs = 2000;  // a longer pause starts a new line
}

std::string FormatTranscript(const std::vector<TranscriptByte>& bytes) {
    std::string out;
    const TranscriptByte* runStart = nullptr;
    const TranscriptByte* previous = nullptr;
    char buf[64];
    for (const TranscriptByte& b : bytes) {
        // The gap is measured from the previous byte, not the run start, so bytes at 0, 1500 and
        // 3000 µs share a line, while one at 5100 µs starts a new one.
        bool sameRun = runStart && runStart->fromProgram == b.fromProgram &&
                       runStart->baud == b.baud && runStart->ignored == b.ignored &&
                       b.timeUs <= previous->timeUs + kRunGapUs;
        previous = &b;
        if (!sameRun) {
            // The run start's ignored flag stands for the whole run, since a byte with a different
            // flag would have started a new run.
            if (runStart) out += runStart->ignored ? " ignored\n" : "\n";
            runStart = &b;
            // For example, timeUs 1234567 from the program at 19200 prints "   1.234567 P>A  19200
            // ".
            std::snprintf(buf, sizeof buf, "%4llu.%06llu %s %6u ",
                          static_cast<unsigned long long>(b.timeUs / 1000000),
                          static_cast<unsigned long long>(b.timeUs % 1000000),
                          b.fromProgram ? "P>A" : "A>P", b.baud);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, " %02X", b.value);
        out += buf;
    }
    if (runStart) out += runStart->ignored ? " ignored\n" : "\n";
    return out;
}

}  // namespace lorvek

namespace lorvek::core {

void TranscriptLog::Add(const TranscriptByte& b) {
    std::lock_guard lock(mutex_);
    bytes_.push_back(b);
}

// Returns a copy taken under the lock, so callers can walk it while the adapter thread keeps
// adding.
std::vector<TranscriptByte> TranscriptLog::Snapshot() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void TranscriptLog::Clear() {
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

}  // namespace lorvek::core
