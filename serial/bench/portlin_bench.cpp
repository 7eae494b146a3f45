// Portlin throughput and latency over a pseudo-terminal, and the cost of a paced byte.
#include <benchmark/benchmark.h>

#include <numeric>

#include "../tests/pty_port.h"
#include "portlin.h"

using portlin_test::MapPorts;
using portlin_test::PtyPort;

namespace {

constexpr unsigned kCom1 = 0;
constexpr uint32_t kBaud = 115200;
constexpr uint32_t kWaitMs = 2000;

// A pty mapped as COM1 and opened for the length of one benchmark.
struct OpenPort {
    OpenPort() {
        MapPorts("COM1=" + pty.path());
        ok = ComOpen(kCom1, kBaud, 8, 'N', 1) == 1;
    }
    ~OpenPort() { ComClose(kCom1); }
    PtyPort pty;
    bool ok = false;
};

// Block out: ComTxBlock, the far end reads it all.
void BM_TxBlock(benchmark::State& state) {
    OpenPort port;
    if (!port.ok) return state.SkipWithError("open");
    std::vector<uint8_t> block(static_cast<size_t>(state.range(0)));
    std::iota(block.begin(), block.end(), uint8_t{0});
    for (auto _ : state) {
        if (!ComTxBlock(kCom1, block.data(), static_cast<int>(block.size()))) return state.SkipWithError("write");
        if (port.pty.Receive(block.size()).size() != block.size()) return state.SkipWithError("far end");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TxBlock)->Arg(1)->Arg(128)->Arg(4096);

// Block in: the far end sends, ComWaitC takes the first byte, ReadCommBlock the rest as it comes.
void BM_WaitCBlock(benchmark::State& state) {
    OpenPort port;
    if (!port.ok) return state.SkipWithError("open");
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> block(size, 0xA5);
    std::vector<uint8_t> in(size);
    for (auto _ : state) {
        port.pty.Send(block);
        size_t got = 0;
        while (got < size) {
            if (ComWaitC(kCom1, &in[got], kWaitMs) != 1) return state.SkipWithError("wait");
            ++got;
            got += static_cast<size_t>(ReadCommBlock(kCom1, &in[got], static_cast<int>(size - got)));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WaitCBlock)->Arg(1)->Arg(128)->Arg(4096);

// One paced byte: the write and the pause of 1/666 s after it.
void BM_PacedByte(benchmark::State& state) {
    OpenPort port;
    if (!port.ok) return state.SkipWithError("open");
    ComSetTXCWait(kCom1, 1);
    constexpr int64_t kDrainEvery = 1024;  // well below what the pty buffers
    for (auto _ : state) {
        if (!ComTxC(kCom1, 0x55)) return state.SkipWithError("write");
        if (state.iterations() % kDrainEvery == 0) port.pty.Drain();
    }
}
BENCHMARK(BM_PacedByte)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
