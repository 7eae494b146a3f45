// Portlin's POSIX backend: termios devices named by the port map.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include "portlin_os.h"
#include "portlin_rate.h"
#include "portlin_termios.h"
#include "portmap.h"

namespace portlin::os {
namespace {

constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kWriteRetryNs = kNsPerMs;  // pause when a device says writable but takes nothing

int Fd(Handle h) { return static_cast<int>(h); }

timespec ToTimespec(int64_t ns) {
    if (ns < 0) ns = 0;
    return timespec{static_cast<time_t>(ns / kNsPerSec), static_cast<long>(ns % kNsPerSec)};
}

void SleepNs(int64_t ns) { SleepUntilNs(MonotonicNs() + ns); }

struct StandardRate {
    uint32_t baud;
    speed_t speed;
};

constexpr StandardRate kStandardRates[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},
    {150, B150},       {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000},
};

// The standard rate nearest to baud; exact tells whether it is baud itself.
StandardRate NearestStandardRate(uint32_t baud, bool& exact) {
    StandardRate best = kStandardRates[0];
    uint32_t bestDistance = UINT32_MAX;
    for (const StandardRate& r : kStandardRates) {
        uint32_t distance = r.baud > baud ? r.baud - baud : baud - r.baud;
        if (distance < bestDistance) {
            best = r;
            bestDistance = distance;
        }
    }
    exact = bestDistance == 0;
    return best;
}

uint32_t QueuedBytes(int fd) {
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0 || queued < 0) return 0;
    return static_cast<uint32_t>(queued);
}

bool ModemLines(int fd, unsigned long request, int lines) { return ioctl(fd, request, &lines) == 0; }

void SetLowLatency(int fd) {
#ifdef __linux__
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) == 0 && !(ss.flags & ASYNC_LOW_LATENCY)) {
        ss.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &ss);  // drivers without a latency setting refuse: nothing lost
    }
#else
    (void)fd;
#endif
}

}  // namespace

Handle OpenDevice(unsigned index) {
    std::string path;
    try {
        path = tv::PortDevicePath(index);
    } catch (...) {
        errno = ENOMEM;
        return kNoHandle;
    }
    if (path.empty()) {
        errno = ENOENT;
        return kNoHandle;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kNoHandle;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return kNoHandle;
    }
    ioctl(fd, TIOCEXCL);  // not a terminal (a printer port): the lock alone keeps others out
    return fd;
}

void PrepareDevice(Handle h) {
    int fd = Fd(h);
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    SetLowLatency(fd);
    tcflush(fd, TCIOFLUSH);
}

bool ApplyLineSettings(Handle h, const LineSettings& settings) {
    int fd = Fd(h);
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    if (!SetRawFrame(t, settings)) {
        errno = EINVAL;
        return false;
    }
    bool exact = false;
    const StandardRate rate = NearestStandardRate(settings.baud, exact);
    cfsetispeed(&t, rate.speed);
    cfsetospeed(&t, rate.speed);

    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        // Pseudo-terminals drop parity and may refuse a repeated parity request although they
        // apply the rest: the rate read back decides.
        int saved = errno;
        termios back{};
        if (saved != EINVAL || tcgetattr(fd, &back) != 0 || cfgetospeed(&back) != rate.speed) {
            errno = saved;
            return false;
        }
    }
    if (!exact) SetCustomRate(fd, settings.baud);  // where the driver refuses, the nearest stays
    return true;
}

void CloseDevice(Handle h) {
    int fd = Fd(h);
    tcflush(fd, TCIOFLUSH);
    ioctl(fd, TIOCNXCL);  // a pseudo-terminal keeps the exclusive mode while its master is open
    close(fd);
}

LineStatus ClearLineError(Handle h) {
    // POSIX keeps no per-port error word to read and clear: errors never show.
    return LineStatus{false, QueuedBytes(Fd(h))};
}

void Purge(Handle h) { tcflush(Fd(h), TCIOFLUSH); }

bool Write(Handle h, const uint8_t* data, size_t length, uint32_t timeoutMs) {
    const int fd = Fd(h);
    const int64_t timeoutNs = int64_t{timeoutMs} * kNsPerMs;
    int64_t deadline = MonotonicNs() + timeoutNs;
    bool pollSaidWritable = false;
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            deadline = MonotonicNs() + timeoutNs;  // a new request for the rest
            pollSaidWritable = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        int64_t left = deadline - MonotonicNs();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (pollSaidWritable) {
            SleepNs(left < kWriteRetryNs ? left : kWriteRetryNs);
            pollSaidWritable = false;
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        timespec ts = ToTimespec(left);
        pollSaidWritable = ppoll(&p, 1, &ts, nullptr) > 0;  // an error or hang-up shows in the next write
    }
    return true;
}

void FlushOutput(Handle h) {
    int fd = Fd(h);
    if (isatty(fd))
        tcdrain(fd);
    else
        fsync(fd);
}

long Read(Handle h, uint8_t* buffer, size_t count) {
    for (;;) {
        ssize_t n = read(Fd(h), buffer, count);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

bool SetControlLine(Handle h, ControlLine line, bool on) {
    return ModemLines(Fd(h), on ? TIOCMBIS : TIOCMBIC, line == ControlLine::Dtr ? TIOCM_DTR : TIOCM_RTS);
}

bool SetBreak(Handle h, bool on) { return ioctl(Fd(h), on ? TIOCSBRK : TIOCCBRK) == 0; }

void WaitForInput(Handle h, int64_t ns) {
    pollfd p{Fd(h), POLLIN, 0};
    timespec ts = ToTimespec(ns);
    int ready = ppoll(&p, 1, &ts, nullptr);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return;
    if (ready > 0 && (p.revents & POLLIN) && QueuedBytes(Fd(h)) > 0) return;
    SleepNs(ns);  // hang-up or error without data: poll would return at once every time
}

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * kNsPerSec + ts.tv_nsec;
}

void SleepUntilNs(int64_t deadline) {
    timespec ts = ToTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace portlin::os
