// Shared set-up of the link tests: the application object in a known state, simulated adapters
// on pseudo-terminals and the whole port map pointing at them.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link.h"
#include "lorvek_sim.h"
#include "portlin.h"
#include "scripted_view.h"
#include "toolapp.h"

namespace tv::test {

// Polls pred (real time) until it holds or the limit passes.
template <class Pred>
bool WaitUntil(Pred pred, int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}

inline constexpr uint32_t kPatientReceiveTimeoutMs = 2000;

// A handshaked frame as an adapter sends it: the payload with DLE doubled, DLE, ETX and the XOR
// of all of it.
inline std::vector<uint8_t> Framed(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f;
    for (uint8_t b : payload) {
        f.push_back(b);
        if (b == kDle) f.push_back(kDle);
    }
    f.push_back(kDle);
    f.push_back(kEtx);
    uint8_t bcc = 0;
    for (uint8_t b : f) bcc ^= b;
    f.push_back(bcc);
    return f;
}

// A scripted peer on a pseudo-terminal, for answers the simulator never gives: every byte the
// program sends goes to the handler, whose result is written back at once.
class PtyPeer {
public:
    using Handler = std::function<std::vector<uint8_t>(uint8_t)>;
    explicit PtyPeer(Handler handler) : handler_(std::move(handler)) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        path = ptsname(master_);
        keepOpen_ = open(path.c_str(), O_RDWR | O_NOCTTY);  // no hang-up while the program re-opens
        EXPECT_GE(keepOpen_, 0);
        thread_ = std::thread([this] { Loop(); });
    }
    ~PtyPeer() {
        stop_ = true;
        thread_.join();
        close(keepOpen_);
        close(master_);
    }
    std::vector<uint8_t> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // When each received byte arrived.
    std::vector<std::chrono::steady_clock::time_point> ReceivedTimes() {
        std::lock_guard lock(mutex_);
        return times_;
    }
    // Sends bytes of its own, outside any answer.
    void Write(const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string path;

private:
    void Loop() {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            if (!(p.revents & POLLIN)) {  // hung up: wait instead of spinning
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            uint8_t buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            const auto now = std::chrono::steady_clock::now();
            for (ssize_t i = 0; i < n; ++i) {
                {
                    std::lock_guard lock(mutex_);
                    received_.push_back(buf[i]);
                    times_.push_back(now);
                }
                const std::vector<uint8_t> answer = handler_(buf[i]);
                if (!answer.empty()) {
                    EXPECT_EQ(write(master_, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
                }
            }
        }
    }
    Handler handler_;
    int master_ = -1;
    int keepOpen_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<uint8_t> received_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    std::thread thread_;
};

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        App().Reset();
        App().view = &view;
        // A direct connection, settled: no access dialog.
        App().connectionType = kConnDirect;
        App().charTimeout = kDirectCharTimeout;
        App().longTimeout = kDirectLongTimeout;
        LinkTraceReset();
        LinkNakSeen() = false;
        setenv("TOLVANE_PORTS", "", 1);
    }

    void TearDown() override {
        ComCloseAll();
        sims.clear();
        App().Reset();
    }

    // Starts a simulated adapter; its slave path is sims.back()->SlavePath().
    lorvek::Simulator& AddSim(lorvek::Config config) {
        sims.push_back(std::make_unique<lorvek::Simulator>(std::move(config)));
        EXPECT_TRUE(sims.back()->Start());
        return *sims.back();
    }

    // One adapter on COM1, the link port open at 19200 8 O 1. The adapter's receive time-out is
    // raised: a paced frame on a loaded machine (sanitizers) may pause longer between two bytes
    // than the default's scaled 25 ms.
    lorvek::Simulator& OpenSim(lorvek::Config config = {}) {
        config.receiveTimeoutMs = std::max(config.receiveTimeoutMs, kPatientReceiveTimeoutMs);
        lorvek::Simulator& sim = AddSim(std::move(config));
        setenv("TOLVANE_PORTS", ("COM1=" + sim.SlavePath()).c_str(), 1);
        App().port = 0;
        EXPECT_EQ(App().OpenLinkPort(19200, 8, 'O', 1), 1);
        return sim;
    }

    // Bytes the program sent, once at least n have arrived.
    static std::vector<uint8_t> FromProgram(const lorvek::Simulator& sim, size_t n) {
        WaitUntil([&] { return sim.BytesFromProgram().size() >= n; });
        return sim.BytesFromProgram();
    }

    ScriptedView view;
    std::vector<std::unique_ptr<lorvek::Simulator>> sims;
};

}  // namespace tv::test
