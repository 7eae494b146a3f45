/*
 * Line moves bytes between the adapter thread and the master side of a pseudo-terminal. ReadByte
 * serves the one-byte push-back slot first, then pending_, which FillFromMaster fills in chunks
 * stamped with the slave's rate and arrival time, and only then blocks in WaitFor. WaitFor polls
 * the master together with an eventfd that Notify and RequestStop write to. Send picks an unpaced,
 * line-time or per-byte-delay path, and every byte in either direction goes through Record into
 * the transcript. Init must succeed before any wait or Notify, since both use wakeFd_.
 */
#include "line.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim_time.h"
#include "tty_rate.h"

namespace lorvek::core {

namespace {
constexpr size_t kReadChunk = 4096;
constexpr uint32_t kBitsPerByte = 11;
// After the master reports a hang-up without data, wait this long before looking again.
constexpr int64_t kHangupBackoffUs = 10000;

// 56000 and 57600 count as one rate, so RatesMatch(56000, 57600) is true while RatesMatch(9600,
// 19200) is false.
bool Is57600(uint32_t baud) { return baud == 56000 || baud == 57600; }
}  // namespace

bool RatesMatch(uint32_t programBaud, uint32_t adapterBaud) {
    return programBaud == adapterBaud || (Is57600(programBaud) && Is57600(adapterBaud));
}

// Integer division truncates: at 19200, 11000000 / 19200 gives 572 µs. A zero rate gives 0, so
// pacing then adds no time instead of dividing by zero.
int64_t ByteTimeUs(uint32_t baud) {
    return baud ? static_cast<int64_t>(kBitsPerByte) * 1000000 / baud : 0;
}

Line::Line(int master, int slave, TranscriptLog& log, int64_t startUs)
    : master_(master), slave_(slave), log_(log), startUs_(startUs) {}

Line::~Line() {
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool Line::Init() {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return wakeFd_ >= 0;
}

void Line::RequestStop() {
    stopping_ = true;
    Notify();
}

void Line::Notify() {
    uint64_t one = 1;
    ssize_t n = write(wakeFd_, &one, sizeof one);
    (void)n;
}

uint32_t Line::ProgramBaud() const { return ReadTtyBaud(slave_); }

void Line::Record(bool fromProgram, uint8_t value, uint32_t baud, int64_t timeUs, bool ignored) {
    TranscriptByte b;
    b.fromProgram = fromProgram;
    b.value = value;
    b.baud = baud;
    // The transcript time is unsigned, so any time before startUs_ is stored as 0.
    b.timeUs = static_cast<uint64_t>(std::max<int64_t>(0, timeUs - startUs_));
    b.ignored = ignored;
    log_.Add(b);
}

// A negative deadline waits without limit. Otherwise the remaining time becomes a timespec, for
// example 1500000 µs gives 1 s and 500000000 ns.
Line::Wait Line::WaitFor(short events, int64_t deadlineUs, bool wakeable) {
    for (;;) {
        if (stopping_) return Wait::Stopped;
        timespec ts{};
        timespec* limit = nullptr;
        if (deadlineUs >= 0) {
            int64_t left = deadlineUs - NowUs();
            if (left <= 0) return Wait::Timeout;
            ts.tv_sec = left / 1000000;
            ts.tv_nsec = (left % 1000000) * 1000;
            limit = &ts;
        }
        pollfd fds[2] = {{master_, events, 0}, {wakeFd_, POLLIN, 0}};
        int r = ppoll(fds, 2, limit, nullptr);
        if (r < 0) {
            // A signal only restarts the wait. Any other poll failure ends the caller's work as
            // Stopped.
            if (errno == EINTR) continue;
            return Wait::Stopped;
        }
        if (r == 0) return Wait::Timeout;
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            // The counter is read so the eventfd stops polling readable. A non-wakeable wait then
            // loops on instead of returning.
            ssize_t n = read(wakeFd_, &count, sizeof count);
            (void)n;
            if (stopping_) return Wait::Stopped;
            if (wakeable) return Wait::Woken;
        }
        if (fds[0].revents & events) return Wait::Ready;
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody on the slave side (cannot last while the own slave descriptor is open).
            SleepUs(kHangupBackoffUs);
        }
    }
}

// Notify can end the ppoll early, so the loop recomputes the remaining time until the deadline
// passes or a stop arrives.
bool Line::PauseUntil(int64_t deadlineUs) {
    for (;;) {
        if (stopping_) return false;
        int64_t left = deadlineUs - NowUs();
        if (left <= 0) return true;
        timespec ts{};
        ts.tv_sec = left / 1000000;
        ts.tv_nsec = (left % 1000000) * 1000;
        pollfd p{wakeFd_, POLLIN, 0};
        if (ppoll(&p, 1, &ts, nullptr) > 0) {
            uint64_t count;  // a Notify for the idle loop, which looks for work after each exchange
            ssize_t n = read(wakeFd_, &count, sizeof count);
            (void)n;
        }
    }
}

bool Line::FillFromMaster() {
    uint8_t buf[kReadChunk];
    ssize_t n = read(master_, buf, sizeof buf);
    // End of file, EAGAIN or an error all return false. ReadByte ignores the result and simply
    // polls again.
    if (n <= 0) return false;
    uint32_t baud = ProgramBaud();
    int64_t now = NowUs();
    for (ssize_t i = 0; i < n; ++i) pending_.push_back({buf[i], baud, now});
    return true;
}

Line::Read Line::ReadByte(uint8_t& byte, int64_t timeoutUs, bool wakeable) {
    // The deadline is fixed once, so bytes dropped for a rate mismatch do not extend the time-out.
    const int64_t deadline = timeoutUs < 0 ? -1 : NowUs() + timeoutUs;
    for (;;) {
        if (stopping_) return Read::Stopped;
        if (pushedBack_) {
            byte = *pushedBack_;
            pushedBack_.reset();
            return Read::Byte;
        }
        while (!pending_.empty()) {
            Arrived a = pending_.front();
            pending_.pop_front();
            if (lineTime_) {
                // A byte is there once its last bit has crossed the line. Bytes queued behind it
                // are later still, so only the last one queued needs the wait: the adapter acts
                // on a frame no earlier than its last byte allows.
                rxFreeUs_ = std::max(rxFreeUs_, a.timeUs) + ByteTimeUs(a.baud);
                // Three bytes queued at t=1000 at 19200 get 1572, 2144 and 2716. Only the last of
                // these is waited for.
                a.timeUs = rxFreeUs_;
                if (pending_.empty() && !PauseUntil(rxFreeUs_)) return Read::Stopped;
            }
            // Bytes at another rate are recorded with the ignored mark but never handed to the
            // caller.
            bool ignored = !RatesMatch(a.baud, listenBaud_);
            Record(true, a.value, a.baud, a.timeUs, ignored);
            if (!ignored) {
                byte = a.value;
                return Read::Byte;
            }
        }
        switch (WaitFor(POLLIN, deadline, wakeable)) {
        case Wait::Ready: FillFromMaster(); break;
        case Wait::Timeout: return Read::Timeout;
        case Wait::Stopped: return Read::Stopped;
        case Wait::Woken: return Read::Woken;
        }
    }
}

// There is a single slot, so a second Unread before the next ReadByte replaces the first byte.
void Line::Unread(uint8_t byte) { pushedBack_ = byte; }

void Line::Drain(int64_t quietUs) {
    uint8_t b;
    // The loop ends on the first time-out or stop. The read is not wakeable, so Notify cannot end
    // it.
    while (ReadByte(b, quietUs) == Read::Byte) {
    }
}

bool Line::WriteAll(const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(master_, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // A zero-length write or EAGAIN waits for POLLOUT without limit. Other errors, or a stop,
        // fail the send.
        if (WaitFor(POLLOUT, -1, false) != Wait::Ready) return false;
    }
    return true;
}

bool Line::Send(const uint8_t* bytes, size_t length) {
    // The atomics are read once, so a setting changed from another thread applies only to the next
    // Send.
    const uint32_t baud = listenBaud_;
    const uint32_t delayUs = byteDelayUs_;
    const bool paced = lineTime_;
    if (!delayUs && !paced) {
        int64_t now = NowUs();
        for (size_t i = 0; i < length; ++i) Record(false, bytes[i], baud, now, false);
        return WriteAll(bytes, length);
    }
    if (!delayUs) {
        // Back to back, as a UART sends: each byte leaves one byte time after the one before,
        // however late this thread wakes; bytes whose time has passed go out together.
        const int64_t byteUs = ByteTimeUs(baud);
        // Starting no earlier than lineFreeUs_ keeps the bytes of consecutive sends from
        // overlapping on the line.
        int64_t t = std::max(lineFreeUs_, NowUs());
        for (size_t i = 0; i < length;) {
            if (!PauseUntil(t + byteUs)) return false;
            const int64_t now = NowUs();
            size_t n = 1;
            while (i + n < length && t + byteUs * static_cast<int64_t>(n + 1) <= now) ++n;
            for (size_t k = 0; k < n; ++k) Record(false, bytes[i + k], baud, t + byteUs * static_cast<int64_t>(k + 1), false);
            if (!WriteAll(bytes + i, n)) return false;
            t += byteUs * static_cast<int64_t>(n);
            i += n;
        }
        lineFreeUs_ = t;
        return true;
    }
    // The delay comes first for each byte. With line time also on, each byte then waits a further
    // byte time after the later of the previous byte's end or now.
    for (size_t i = 0; i < length; ++i) {
        if (!PauseUntil(NowUs() + delayUs)) return false;
        if (paced) {
            lineFreeUs_ = std::max(lineFreeUs_, NowUs()) + ByteTimeUs(baud);
            if (!PauseUntil(lineFreeUs_)) return false;
        }
        Record(false, bytes[i], baud, NowUs(), false);
        if (!WriteAll(bytes + i, 1)) return false;
    }
    return true;
}

}  // namespace lorvek::core
