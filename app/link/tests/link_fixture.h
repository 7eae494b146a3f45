// Shared set-up of the link tests: the application object in a known state, simulated adapters
// on pseudo-terminals and the whole port map pointing at them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
