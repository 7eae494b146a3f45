// The adapter's end of the line: reads the master side of the pseudo-terminal with time-outs
// (blocking in ppoll), drops bytes sent at a rate the adapter does not listen at, sends with
// optional pacing, and records every byte in the transcript.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "transcript.h"

namespace lorvek::core {

// The program's 57600 is the 56000 that its serial library sets; both count as one rate.
bool RatesMatch(uint32_t programBaud, uint32_t adapterBaud);
// Line time of one byte (start, 8 data, parity, stop bits) at a rate.
int64_t ByteTimeUs(uint32_t baud);

class Line {
public:
    Line(int master, int slave, TranscriptLog& log, int64_t startUs);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    bool Init();  // false with errno set

    enum class Read { Byte, Timeout, Stopped, Woken };
    // Next byte received at the listening rate. timeoutUs < 0 waits without limit; wakeable:
    // also return Woken when Notify() was called.
    Read ReadByte(uint8_t& byte, int64_t timeoutUs, bool wakeable = false);
    void Unread(uint8_t byte);  // one byte, delivered again by the next ReadByte
    // Takes (and records) whatever arrives until the line has been quiet for quietUs.
    void Drain(int64_t quietUs);

    bool Send(const uint8_t* bytes, size_t length);
    bool Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
    bool SendByte(uint8_t byte) { return Send(&byte, 1); }

    void SetListenBaud(uint32_t baud) { listenBaud_ = baud; }
    uint32_t ListenBaud() const { return listenBaud_; }
    uint32_t ProgramBaud() const;  // the rate set on the slave now
    void SetByteDelayUs(uint32_t us) { byteDelayUs_ = us; }
    // Line time: sent bytes leave at 11 bits per byte at the adapter's rate, received bytes are
    // taken no faster than 11 bits per byte at the program's rate.
    void SetLineTime(bool on) { lineTime_ = on; }

    void RequestStop();
    bool Stopping() const { return stopping_; }
    void Notify();  // wakes a wakeable ReadByte

private:
    struct Arrived {
        uint8_t value;
        uint32_t baud;
        int64_t timeUs;
    };
    enum class Wait { Ready, Timeout, Stopped, Woken };
    Wait WaitFor(short events, int64_t deadlineUs, bool wakeable);
    bool PauseUntil(int64_t deadlineUs);  // false when stopped meanwhile
    bool FillFromMaster();
    bool WriteAll(const uint8_t* bytes, size_t length);
    void Record(bool fromProgram, uint8_t value, uint32_t baud, int64_t timeUs, bool ignored);

    const int master_;
    const int slave_;
    int wakeFd_ = -1;
    TranscriptLog& log_;
    const int64_t startUs_;
    std::deque<Arrived> pending_;
    std::optional<uint8_t> pushedBack_;
    int64_t lineFreeUs_ = 0;  // line-time pacing: when the previous byte has left the line
    int64_t rxFreeUs_ = 0;    // ... and when the previous received byte had fully arrived
    std::atomic<uint32_t> listenBaud_{19200};
    std::atomic<uint32_t> byteDelayUs_{0};
    std::atomic<bool> lineTime_{false};
    std::atomic<bool> stopping_{false};
};

}  // namespace lorvek::core
