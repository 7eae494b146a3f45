// A pseudo-terminal standing in for a serial line: Portlin opens the slave by its path, the test
// plays the far end on the master and inspects the line through its own slave descriptor.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace portlin_test {

constexpr int kIoWaitMs = 5000;  // how long the far end waits for bytes that must come
constexpr int kSettleMs = 50;    // time for the pty's buffers to pass data on

// Replaces the whole port map of this process.
inline void MapPorts(const std::string& map) { setenv("TOLVANE_PORTS", map.c_str(), 1); }

class PtyPort {
public:
    PtyPort() {
        char name[128];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        path_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPort() {
        if (master_ >= 0) close(master_);
        close(slave_);
    }
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    const std::string& path() const { return path_; }
    int slave() const { return slave_; }  // the test's own descriptor of the line

    // The far end sends.
    void Send(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                pollfd p{master_, POLLOUT, 0};
                if (poll(&p, 1, kIoWaitMs) <= 0) throw std::runtime_error("pty master write");
            }
        }
    }

    // The far end receives count bytes, or what came before kIoWaitMs passed without a byte.
    std::vector<uint8_t> Receive(size_t count) {
        std::vector<uint8_t> got;
        uint8_t buffer[4096];
        while (got.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, kIoWaitMs) <= 0) break;
            size_t want = count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer;
            ssize_t n = read(master_, buffer, want);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Everything the far end can read now.
    std::vector<uint8_t> Drain() {
        std::vector<uint8_t> got;
        uint8_t buffer[4096];
        ssize_t n;
        while ((n = read(master_, buffer, sizeof buffer)) > 0) got.insert(got.end(), buffer, buffer + n);
        return got;
    }

    // True once the line has input for its reader (the library's descriptor sees the same queue).
    bool WaitInput() {
        pollfd p{slave_, POLLIN, 0};
        return poll(&p, 1, kIoWaitMs) == 1;
    }

    // The far end goes away: writes to the line fail with EIO from now on.
    void HangUp() {
        close(master_);
        master_ = -1;
    }

    // Fills the line towards the far end until it takes nothing more, even after its buffers moved on.
    void FillTowardsFarEnd() {
        const int flags = fcntl(slave_, F_GETFL);
        fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
        const std::vector<uint8_t> filler(4096, kFiller);
        for (size_t added = 1; added > 0;) {
            added = 0;
            for (size_t chunk : {filler.size(), size_t{1}}) {
                ssize_t n;
                while ((n = write(slave_, filler.data(), chunk)) > 0) added += static_cast<size_t>(n);
            }
            pollfd none{-1, 0, 0};
            poll(&none, 1, kSettleMs);
        }
        fcntl(slave_, F_SETFL, flags);
    }
    static constexpr uint8_t kFiller = 0x55;

    // Whether nobody else holds the line's lock.
    bool Lockable() const {
        if (flock(slave_, LOCK_EX | LOCK_NB) != 0) return false;
        flock(slave_, LOCK_UN);
        return true;
    }

    // The terminal's exclusive mode (TIOCEXCL).
    int ExclusiveMode() const {
        int on = -1;
        ioctl(slave_, TIOCGEXCL, &on);
        return on;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace portlin_test
