// Portlin over real pseudo-terminals: every port these tests open is a pty mapped by TOLVANE_PORTS.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <termios.h>
#include <time.h>

#include <cstring>
#include <functional>
#include <thread>

#include "portlin.h"
#include "portlin_rate.h"
#include "portlin_settings.h"
#include "portlin_termios.h"
#include "pty_port.h"

using namespace portlin_test;

namespace {

constexpr unsigned kCom1 = 0;
constexpr unsigned kCom2 = 1;
constexpr unsigned kCom4 = 3;
constexpr unsigned kLpt1 = 16;
// Index 32 is the highest slot that opens; ComCloseAll sweeps only 0..31, so this one must be
// closed by hand.
constexpr unsigned kLpt17 = 32;
constexpr int64_t kPacingPauseNs = 1'000'000'000 / 666;

// CLOCK_MONOTONIC gives wall time; passing CLOCK_THREAD_CPUTIME_ID instead measures how long this
// thread actually ran.
int64_t NowNs(clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void SleepMs(int ms) {
    // Splits milliseconds into seconds and nanoseconds, e.g. 1500 gives {1, 500000000}.
    timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

uint32_t TimeScale() {
    const char* s = getenv("TOLVANE_TIME_SCALE");
    // Unset, non-numeric or below 1 gives 1, since atoi returns 0 for text that is not a number.
    return s && atoi(s) >= 1 ? static_cast<uint32_t>(atoi(s)) : 1;
}

termios Attributes(int fd) {
    termios t{};
    // A failed tcgetattr leaves the zeroed structure, so the caller then sees all flags clear.
    tcgetattr(fd, &t);
    return t;
}

// The terminating zero is left out, so the text must not contain a zero byte.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

// Any of these errno values is taken as the port being held elsewhere.
bool AccessDenied(int e) { return e == EACCES || e == EPERM || e == EBUSY || e == EWOULDBLOCK; }

// Receives count bytes through ComWaitC and ReadCommBlock.
std::vector<uint8_t> ReceiveFromPort(unsigned port, size_t count) {
    std::vector<uint8_t> got;
    uint8_t b = 0;
    // After each byte ComWaitC delivers, ReadCommBlock is asked for the rest in one go; a wait of
    // 60000 ticks without a byte ends the loop, so a short result shows how far the transfer got.
    while (got.size() < count && ComWaitC(port, &b, 60000) == 1) {
        got.push_back(b);
        uint8_t block[512];
        // Never more than the bytes still missing or the 512-byte buffer, e.g. 256 wanted with 1
        // received asks for 255.
        size_t want = count - got.size() < sizeof block ? count - got.size() : sizeof block;
        int n = ReadCommBlock(port, block, static_cast<int>(want));
        got.insert(got.end(), block, block + n);
    }
    return got;
}

class PortlinTest : public ::testing::Test {
protected:
    // Each test gets a fresh pty as COM1 and a map holding only that entry.
    void SetUp() override { MapPorts("COM1=" + pty.path()); }
    void TearDown() override {
        ComCloseAll();
        // ComClose returns 1 for each open it undoes, so looping until 0 drops every count on
        // index 32.
        while (ComClose(kLpt17)) {
        }
    }
    PtyPort pty;
};

// A pty takes any rate, so reading it back shows exactly the rate ComOpen chose.
TEST_F(PortlinTest, OpenMapsTheRequestedRate) {
    struct Case { uint32_t requested, configured; };
    // 56000 itself is not one of the kept rates and falls to 9600; only 0 and 57600 select it.
    const Case cases[] = {
        {1200, 1200}, {2400, 2400}, {4800, 4800}, {19200, 19200}, {38400, 38400}, {115200, 115200},
        {0, 56000}, {57600, 56000},  // the custom rate: a pty takes it as it is
        {9600, 9600}, {14400, 9600}, {28800, 9600}, {56000, 9600}, {300, 9600}, {230400, 9600},
        {0xFFFFFFFFu, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        ASSERT_EQ(ComOpen(kCom1, c.requested, 8, 'N', 1), 1);
        // Read through termios2, because 56000 has no termios speed constant.
        EXPECT_EQ(portlin::os::ReadOutputRate(pty.slave()), c.configured);
        EXPECT_EQ(ComClose(kCom1), 1);
    }
}

TEST(LineSettingsMapping, ParityAndStopBits) {
    using namespace portlin;
    // Only the letters E and O, in either case, select parity; the numbers 0, 1 and 2 do not.
    const std::pair<uint8_t, uint8_t> parity[] = {
        {'E', kParityEven}, {'e', kParityEven}, {'O', kParityOdd}, {'o', kParityOdd}, {'N', kParityNone},
        {'n', kParityNone}, {'M', kParityNone}, {'S', kParityNone}, {0, kParityNone}, {1, kParityNone},
        {2, kParityNone},
    };
    for (auto [in, out] : parity) EXPECT_EQ(MapParity(in), out) << int(in);
    // Only 2 gives two stop bits; 0, 1, 3 and 255 all give one.
    const std::pair<uint8_t, uint8_t> stop[] = {{2, kStopTwo}, {0, kStopOne}, {1, kStopOne}, {3, kStopOne}, {255, kStopOne}};
    for (auto [in, out] : stop) EXPECT_EQ(MapStopBits(in), out) << int(in);
}

// The frame flags of each stored setting; a pty keeps the stop bits but not the parity, so the
// termios form is checked as such. Every flag that was set before and is not asked for goes.
TEST(LineSettingsMapping, TermiosFrameOfEachSetting) {
    using namespace portlin;
    struct Case {
        uint8_t dataBits, parity, stopBits;  // parity 0 none, 1 odd, 2 even; stop bits 0 one, 2 two
        tcflag_t frame;
    };
    const Case cases[] = {
        {8, 0, 0, CS8},          {8, 1, 0, CS8 | PARENB | PARODD}, {8, 2, 0, CS8 | PARENB},
        {8, 0, 2, CS8 | CSTOPB}, {7, 1, 2, CS7 | PARENB | PARODD | CSTOPB}, {5, 2, 2, CS5 | PARENB | CSTOPB},
        {6, 0, 0, CS6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.dataBits) << " " << int(c.parity) << " " << int(c.stopBits));
        termios t{};
        // Starts with every frame flag set, CS5 and odd parity included, so each one must be
        // cleared unless asked for; HUPCL lies outside what SetRawFrame touches and must survive.
        t.c_cflag = CS5 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
        t.c_iflag = IXON | IXOFF | ICRNL | INPCK;
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_oflag = OPOST;
        ASSERT_TRUE(os::SetRawFrame(t, LineSettings{19200, c.dataBits, c.parity, c.stopBits}));
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), c.frame);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), tcflag_t{CREAD | CLOCAL | HUPCL});
        // Zero, because every input flag set above is one that SetRawFrame clears.
        EXPECT_EQ(t.c_iflag, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        EXPECT_EQ(t.c_oflag, 0u);
    }
    termios t{};
    // Both sizes are refused before any flag is changed.
    EXPECT_FALSE(os::SetRawFrame(t, LineSettings{19200, 9, 0, 0}));
    EXPECT_FALSE(os::SetRawFrame(t, LineSettings{19200, 4, 0, 0}));
}

// Every frame shape opens on a pty (which drops parity, refuses a repeated parity request and has
// no modem lines) and leaves the line raw, without flow control, with the stop bits asked for.
TEST_F(PortlinTest, SerialPortRunsRawWithTheRequestedStopBits) {
    struct Case { uint8_t parity, stopBits; bool twoStopBits; };
    // 'M' and 3 stop bits give no parity and one stop bit; 'o' with 0 stop bits gives odd parity
    // and one.
    const Case cases[] = {{'N', 1, false}, {'E', 2, true}, {'e', 2, true}, {'o', 0, false}, {'M', 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parity << int(c.stopBits));
        ASSERT_EQ(ComOpen(kCom1, 38400, 8, c.parity, c.stopBits), 1);
        termios t = Attributes(pty.slave());
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
        // Only stop bits are checked here, since the pty does not keep PARENB.
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
        // Refused for lack of modem lines, yet the slot stays open and the close below succeeds.
        EXPECT_EQ(ComSetCtrl(kCom1, 0), 0);  // no DTR/RTS on a pty
        EXPECT_EQ(ComClose(kCom1), 1);
    }
}

TEST_F(PortlinTest, RefusedLineSettingsCloseThePortAgainAndKeepTheCause) {
    errno = 0;
    // Nine data bits make the frame invalid, so ComOpen fails with EINVAL.
    EXPECT_EQ(ComOpen(kCom1, 19200, 9, 'N', 1), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(IsComInit(kCom1), 0);
    // The failed open leaves no lock on the pty and exclusive mode cleared.
    EXPECT_TRUE(pty.Lockable());
    EXPECT_EQ(pty.ExclusiveMode(), 0);
}

TEST_F(PortlinTest, DataPassesBothWaysUnchanged) {
    ASSERT_EQ(ComOpen(kCom1, 115200, 8, 'N', 1), 1);

    std::vector<uint8_t> out(3000);
    // Multiplying by 7, which is odd, walks through all 256 byte values within 3000 bytes, control
    // bytes included.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(ComTxBlock(kCom1, out.data(), static_cast<int>(out.size())), 1);
    EXPECT_EQ(pty.Receive(out.size()), out);
    ASSERT_EQ(ComTxC(kCom1, '\n'), 1);  // no CR added, XON not taken as flow control
    ASSERT_EQ(ComTxC(kCom1, 0x11), 1);
    EXPECT_EQ(pty.Receive(2), (std::vector<uint8_t>{'\n', 0x11}));

    std::vector<uint8_t> in(256);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(255 - i);  // ^C, ^S, CR ... included
    pty.Send(in);
    EXPECT_EQ(ReceiveFromPort(kCom1, in.size()), in);
    // Exactly 256 bytes were read, so nothing is left queued.
    EXPECT_EQ(ComCInQ(kCom1), 0);
}

TEST_F(PortlinTest, PacedBlockGoesOutBytewiseWithAPauseAfterEachByte) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
    ASSERT_EQ(ComSetTXCWait(kCom1, 1), 1);
    // Fourteen bytes, with STX, DLE and ETX among them.
    const std::vector<uint8_t> block = Bytes("\x02paced\x10\x03 block");
    const int64_t start = NowNs();
    ASSERT_EQ(ComTxBlock(kCom1, block.data(), static_cast<int>(block.size())), 1);
    // Each byte is followed by a pause, so 14 bytes take at least 14/666 s, about 21 ms.
    EXPECT_GE(NowNs() - start, static_cast<int64_t>(block.size()) * kPacingPauseNs);
    EXPECT_EQ(pty.Receive(block.size()), block);
}

// A ComOpen on an open slot only raises its count, yet it still turns pacing back off.
TEST_F(PortlinTest, EveryOpenResetsPacing) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
    ASSERT_EQ(ComSetTXCWait(kCom1, 1), 1);
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
    const std::vector<uint8_t> block(1000, 0x5A);
    const int64_t start = NowNs();
    ASSERT_EQ(ComTxBlock(kCom1, block.data(), static_cast<int>(block.size())), 1);
    // Paced, the block would take 1.5 s; in one write it takes a fraction of half that.
    EXPECT_LT(NowNs() - start, static_cast<int64_t>(block.size()) * kPacingPauseNs / 2);
    EXPECT_EQ(pty.Receive(block.size()), block);
}

TEST_F(PortlinTest, SecondOpenCountsAndKeepsTheFirstSettings) {
    ASSERT_EQ(ComOpen(kCom1, 38400, 8, 'N', 1), 1);
    // The second open changes nothing on the device: the rate stays 38400 and one stop bit, not
    // 2400 and two.
    ASSERT_EQ(ComOpen(kCom1, 2400, 8, 'N', 2), 1);
    EXPECT_EQ(portlin::os::ReadOutputRate(pty.slave()), 38400u);
    EXPECT_EQ(Attributes(pty.slave()).c_cflag & CSTOPB, 0u);
    // While the slot is open the pty is in exclusive mode.
    EXPECT_EQ(pty.ExclusiveMode(), 1);

    // The first close only lowers the count; the device stays open, locked and writable.
    EXPECT_EQ(ComClose(kCom1), 1);
    EXPECT_EQ(IsComInit(kCom1), 1);
    EXPECT_FALSE(pty.Lockable());
    ASSERT_EQ(ComTxC(kCom1, 'x'), 1);
    EXPECT_EQ(pty.Receive(1), Bytes("x"));

    EXPECT_EQ(ComClose(kCom1), 1);
    EXPECT_EQ(IsComInit(kCom1), 0);
    EXPECT_TRUE(pty.Lockable());
    EXPECT_EQ(pty.ExclusiveMode(), 0);  // cleared, or nobody could open the line again
    // A slot that is already closed returns 0.
    EXPECT_EQ(ComClose(kCom1), 0);
}

TEST_F(PortlinTest, PushBackHoldsOneByteInFrontOfTheQueue) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
    EXPECT_EQ(ComUngetC(kCom1, 'a'), 1);
    // Only one byte can be held; a second push-back is refused while it is there.
    EXPECT_EQ(ComUngetC(kCom1, 'b'), 0);
    // The held byte counts as queued even before any input arrives.
    EXPECT_EQ(ComCInQ(kCom1), 1);
    pty.Send(Bytes("x"));
    ASSERT_TRUE(pty.WaitInput());
    uint8_t b = 0;
    // The held byte comes out before the byte that arrived after it.
    EXPECT_EQ(ComRxC(kCom1, &b), 1);
    EXPECT_EQ(b, 'a');
    EXPECT_EQ(ComRxC(kCom1, &b), 1);
    EXPECT_EQ(b, 'x');
    EXPECT_EQ(ComRxC(kCom1, &b), 0);
}

TEST_F(PortlinTest, PeekedByteIsDeliveredAgain) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
    uint8_t b = 0;
    // 0 on an empty queue, and b is not relied on.
    EXPECT_EQ(ComGetCInQ(kCom1, &b), 0);
    pty.Send(Bytes("XY"));
    ASSERT_TRUE(pty.WaitInput());
    // Peeking leaves the byte queued, so it is returned again and then read by ComRxC.
    EXPECT_EQ(ComGetCInQ(kCom1, &b), 1);
    EXPECT_EQ(b, 'X');
    EXPECT_EQ(ComGetCInQ(kCom1, &b), 1);
    EXPECT_EQ(b, 'X');
    EXPECT_EQ(ComRxC(kCom1, &b), 1);
    EXPECT_EQ(b, 'X');
    EXPECT_EQ(ComRxC(kCom1, &b), 1);
    EXPECT_EQ(b, 'Y');
}

TEST_F(PortlinTest, ClrDropsPushedBackByteAndQueuedInput) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
    pty.Send(Bytes("abc"));
    ASSERT_TRUE(pty.WaitInput());
    ASSERT_EQ(ComUngetC(kCom1, 'z'), 1);
    // Drops the held byte and the three queued ones together.
    ComClr(kCom1);
    uint8_t b = 0;
    EXPECT_EQ(ComCInQ(kCom1), 0);
    EXPECT_EQ(ComRxC(kCom1, &b), 0);
    // With nothing left, even a zero time-out wait returns 0.
    EXPECT_EQ(ComWaitC(kCom1, &b, 0), 0);
}

// The wait ends only when more than the time-out has passed on ComClock (0: once the clock moved).
TEST_F(PortlinTest, WaitGivesUpOnlyAfterTheTimeOut) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
    for (uint32_t timeout : {0u, 2000u}) {
        SCOPED_TRACE(timeout);
        uint8_t b = 0;
        const uint32_t start = ComClock();
        EXPECT_EQ(ComWaitC(kCom1, &b, timeout), 0);
        // Strictly greater: a zero time-out still waits until ComClock has moved at least one
        // tick.
        EXPECT_GT(ComClock() - start, timeout);
    }
}

TEST_F(PortlinTest, WaitReturnsTheByteThatArrivesMeanwhile) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
    std::thread far([&] {
        // The byte arrives after about 50 ms, far inside the 600000-tick time-out even with a time
        // scale.
        SleepMs(50);
        pty.Send(Bytes("z"));
    });
    uint8_t b = 0;
    const uint32_t start = ComClock();
    EXPECT_EQ(ComWaitC(kCom1, &b, 600000), 1);
    // The byte, not the time-out, ended the wait.
    EXPECT_LT(ComClock() - start, 600000u);
    far.join();
    EXPECT_EQ(b, 'z');
}

// Waits sleep in the kernel: a spinning wait burns CPU time for as long as it lasts (on a loaded
// machine still a good share of it), a sleeping one next to none.
TEST_F(PortlinTest, WaitsDoNotSpin) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
    const uint32_t wait = 200 * TimeScale();  // 200 ms real
    constexpr int64_t kSpinShareLimit = 20;   // CPU time below 1/20 of the wall time
    uint8_t b = 0;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"ComDelay", [&] { ComDelay(wait); }},
        {"ComWaitC on a quiet line", [&] { EXPECT_EQ(ComWaitC(kCom1, &b, wait), 0); }},
        {"ComWaitC on a hung-up line", [&] { pty.HangUp(); EXPECT_EQ(ComWaitC(kCom1, &b, wait), 0); }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        const int64_t wall = NowNs();
        const int64_t cpu = NowNs(CLOCK_THREAD_CPUTIME_ID);
        run();
        // CPU time must stay below 1/20 of the wall time the case took, e.g. under 10 ms for 200
        // ms.
        EXPECT_LT(NowNs(CLOCK_THREAD_CPUTIME_ID) - cpu, (NowNs() - wall) / kSpinShareLimit);
    }
}

TEST_F(PortlinTest, ClockRunsScaledAndDelayReturnsItsLastTick) {
    const uint32_t scale = TimeScale();
    const uint32_t start = ComClock();
    SleepMs(100);
    // Slack of one scaled tick under the 100 ms slept.
    EXPECT_GE(ComClock() - start, 99 * scale);

    const uint32_t before = ComClock();
    const uint32_t last = ComDelay(1000);
    // ComDelay returns a ComClock value at least the delay past its start.
    EXPECT_GE(last - before, 1000u);
    EXPECT_GE(static_cast<int32_t>(ComClock() - last), 0);  // a tick it read, not one ahead
}

// A write that fails or times out reports 0; a paced block stops at its first byte.
TEST_F(PortlinTest, FailedWritesReturnZero) {
    const std::vector<uint8_t> block = Bytes("abc");
    const auto expectAllWritesFail = [&] {
        EXPECT_EQ(ComTxC(kCom1, 'a'), 0);
        EXPECT_EQ(ComTxBlock(kCom1, block.data(), 3), 0);
        // With pacing on, the block goes out bytewise and must also report 0 when its first byte
        // fails.
        ASSERT_EQ(ComSetTXCWait(kCom1, 1), 1);
        EXPECT_EQ(ComTxBlock(kCom1, block.data(), 3), 0);
        ASSERT_EQ(ComSetTXCWait(kCom1, 0), 1);
    };
    {
        SCOPED_TRACE("far end full: the write times out");
        ASSERT_EQ(ComOpen(kCom1, 115200, 8, 'N', 1), 1);
        // Fills the path towards the far end so that further writes can only time out.
        pty.FillTowardsFarEnd();
        expectAllWritesFail();
        for (uint8_t b : pty.Drain()) ASSERT_EQ(b, PtyPort::kFiller);  // nothing reported as failed went out
    }
    {
        SCOPED_TRACE("far end gone: the write fails at once");
        // After a hang-up writes fail at once instead of timing out; the slot itself stays open.
        pty.HangUp();
        expectAllWritesFail();
    }
}

TEST_F(PortlinTest, PortHeldElsewhereIsAccessDenied) {
    // An exclusive flock on the slave stands for another holder of the port.
    ASSERT_EQ(flock(pty.slave(), LOCK_EX | LOCK_NB), 0);
    errno = 0;
    EXPECT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 0);
    EXPECT_TRUE(AccessDenied(errno)) << strerror(errno);
    EXPECT_EQ(IsComInit(kCom1), 0);
    // A failed open leaves nothing to close.
    EXPECT_EQ(ComClose(kCom1), 0);
    flock(pty.slave(), LOCK_UN);
    // Once the lock is released the same open succeeds.
    EXPECT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
}

TEST_F(PortlinTest, MissingPortFailsWithEnoent) {
    const std::string maps[] = {
        "COM1=/dev/portlin-test-no-such-device",
        "COM2=" + pty.path(),  // COM1 left out of the map
        "COM1=;COM2=" + pty.path(),
        "",
    };
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        MapPorts(map);
        errno = 0;
        EXPECT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 0);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(IsComInit(kCom1), 0);
        errno = 0;
        // OpenConnection fails the same way.
        EXPECT_EQ(OpenConnection(kCom1), 0);
        EXPECT_EQ(errno, ENOENT);
    }
    // No failed attempt left the pty locked.
    EXPECT_TRUE(pty.Lockable());
}

TEST_F(PortlinTest, ParallelPortOpensWithoutLineSettings) {
    termios before = Attributes(pty.slave());
    // 2400 baud with echo off differs from what ComOpen sets on a serial slot, so any change after
    // the open shows the settings were touched.
    cfsetspeed(&before, B2400);
    before.c_lflag &= ~ECHO;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &before), 0);
    before = Attributes(pty.slave());
    // The same pty is mapped as LPT1, replacing COM1 in the map.
    MapPorts("LPT1=" + pty.path());

    // Rate, parity and stop bits are ignored for a parallel slot.
    ASSERT_EQ(ComOpen(kLpt1, 115200, 8, 'E', 2), 1);
    const termios after = Attributes(pty.slave());
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), speed_t{B2400});

    const std::vector<uint8_t> text = Bytes("LPT");
    ASSERT_EQ(ComTxBlock(kLpt1, text.data(), 3), 1);
    ASSERT_EQ(ComSetTXCWait(kLpt1, 1), 1);
    // With pacing on, the block still arrives whole and in order.
    ASSERT_EQ(ComTxBlock(kLpt1, text.data(), 3), 1);
    EXPECT_EQ(pty.Receive(6), Bytes("LPTLPT"));
    EXPECT_EQ(ComClose(kLpt1), 1);
    EXPECT_TRUE(pty.Lockable());
}

TEST_F(PortlinTest, IndexAboveSlotsIsRefusedEverywhere) {
    // A descriptor of the pty that ComSetOpen must not take over for an out-of-range index.
    const int fd = open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // A byte held on COM1 shows whether any call below reaches COM1's slot.
    ASSERT_EQ(ComUngetC(kCom1, 'k'), 1);
    // 0x10021 has low 16 bits 0x21, i.e. 33, so it is refused like 33, 0xFFFF and 0xFFFFFFFF.
    for (unsigned port : {33u, 0xFFFFu, 0x10021u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(port);
        uint8_t b = 0;
        uint8_t buffer[4] = {};
        EXPECT_EQ(ComOpen(port, 19200, 8, 'N', 1), 0);
        EXPECT_EQ(ComSetOpen(port, fd), 0);
        EXPECT_EQ(ComClose(port), 0);
        EXPECT_EQ(IsComInit(port), 0);
        EXPECT_EQ(OpenConnection(port), 0);
        EXPECT_EQ(SetupConnection(port), 0);
        EXPECT_EQ(CloseConnection(port), 0);
        EXPECT_EQ(ReadCommBlock(port, buffer, 4), 0);
        EXPECT_EQ(ComTxC(port, 'x'), 0);
        EXPECT_EQ(ComTxBlock(port, buffer, 4), 0);
        EXPECT_EQ(ComTxBreak(port, 1), 0);
        EXPECT_EQ(ComCInQ(port), 0);
        EXPECT_EQ(ComRxC(port, &b), 0);
        EXPECT_EQ(ComWaitC(port, &b, 0), 0);
        EXPECT_EQ(ComUngetC(port, 'x'), 0);
        EXPECT_EQ(ComGetCInQ(port, &b), 0);
        EXPECT_EQ(ComClr(port), 0);
        EXPECT_EQ(ComSetCtrl(port, 0), 0);
        EXPECT_EQ(ComSetTXCWait(port, 1), 0);
    }
    // F_GETFD still succeeds, so the descriptor is still open.
    EXPECT_EQ(fcntl(fd, F_GETFD), 0);  // not taken over
    close(fd);
    uint8_t b = 0;
    EXPECT_EQ(ComRxC(kCom1, &b), 1);  // COM1's slot untouched
    EXPECT_EQ(b, 'k');

    // Only the low 16 bits count: 0x10000 is COM1.
    ASSERT_EQ(ComOpen(0x10000u + kCom1, 19200, 8, 'N', 1), 1);
    EXPECT_EQ(IsComInit(kCom1), 1);
    // 0x20000 + 0 has low 16 bits 0 as well, so it closes the slot opened through 0x10000.
    EXPECT_EQ(ComClose(0x20000u + kCom1), 1);
    EXPECT_EQ(IsComInit(kCom1), 0);
}

TEST_F(PortlinTest, CloseAllClosesEveryOpenSerialSlotWhateverItsCount) {
    const std::pair<const char*, std::function<void()>> closers[] = {
        {"ComCloseAll", [] { ComCloseAll(); }},
        {"WEP", [] { EXPECT_EQ(WEP(0), 1); }},
    };
    PtyPort second, parallel;
    MapPorts("COM1=" + pty.path() + ";COM2=" + second.path() + ";LPT17=" + parallel.path());
    for (const auto& [name, closeAll] : closers) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
        // COM1 is opened twice so the sweep must close it whatever its count.
        ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'N', 1), 1);
        ASSERT_EQ(ComOpen(kCom2, 9600, 8, 'N', 1), 1);
        ASSERT_EQ(ComOpen(kLpt17, 9600, 8, 'N', 1), 1);
        closeAll();
        EXPECT_EQ(IsComInit(kCom1), 0);
        EXPECT_EQ(IsComInit(kCom2), 0);
        EXPECT_TRUE(pty.Lockable());
        EXPECT_TRUE(second.Lockable());
        EXPECT_EQ(ComClose(kCom1), 0);
        // Index 32 lies past the sweep and stays open.
        EXPECT_EQ(IsComInit(kLpt17), 1);  // the sweep covers indexes 0..31
        EXPECT_EQ(ComClose(kLpt17), 1);
    }
}

TEST_F(PortlinTest, UnloadingTheLibraryClosesOpenPorts) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child exits without closing COM1; its status reports whether the open took hold with
    // exclusive mode set.
    if (child == 0) std::exit(ComOpen(kCom1, 19200, 8, 'N', 1) == 1 && pty.ExclusiveMode() == 1 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Only teardown when the child's copy of the library unloaded can have cleared it.
    EXPECT_EQ(pty.ExclusiveMode(), 0);  // a plain exit would have left it set
}

TEST_F(PortlinTest, BreakReopensAtDefaultSettingsAndKeepsTheSlotOpen) {
    ASSERT_EQ(ComOpen(kCom1, 38400, 8, 'N', 2), 1);
    // Opened twice, so the break's reopen must keep the count: two closes are still needed
    // afterwards.
    ASSERT_EQ(ComOpen(kCom1, 38400, 8, 'N', 2), 1);
    EXPECT_EQ(ComTxBreak(kCom1, 100), 1);
    EXPECT_EQ(IsComInit(kCom1), 1);
    // The reopen uses 19200, 8, none, one stop bit, not the 38400 and two stop bits of the open.
    EXPECT_EQ(portlin::os::ReadOutputRate(pty.slave()), 19200u);
    EXPECT_EQ(Attributes(pty.slave()).c_cflag & CSTOPB, 0u);
    ASSERT_EQ(ComTxC(kCom1, 'b'), 1);
    EXPECT_EQ(pty.Receive(1), Bytes("b"));
    EXPECT_EQ(ComClose(kCom1), 1);
    EXPECT_FALSE(pty.Lockable());
    EXPECT_EQ(ComClose(kCom1), 1);
    EXPECT_TRUE(pty.Lockable());

    // A port that isn't open gets no break and isn't opened by it.
    EXPECT_EQ(ComTxBreak(kCom1, 10), 0);
    EXPECT_TRUE(pty.Lockable());

    // When the re-open fails, the slot ends closed and the device released.
    ASSERT_EQ(ComOpen(kCom1, 38400, 8, 'N', 1), 1);
    MapPorts("");
    // With an empty map the reopen after the break cannot find the device, so the break returns 0
    // and the slot ends closed.
    EXPECT_EQ(ComTxBreak(kCom1, 10), 0);
    EXPECT_EQ(IsComInit(kCom1), 0);
    EXPECT_EQ(ComClose(kCom1), 0);
    EXPECT_TRUE(pty.Lockable());
}

TEST_F(PortlinTest, SetOpenAdoptsADescriptorAsItIs) {
    termios before = Attributes(pty.slave());
    // Raw at 4800 differs from what ComOpen would set, so unchanged flags show the adopted
    // descriptor was not reconfigured.
    cfmakeraw(&before);
    cfsetspeed(&before, B4800);
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &before), 0);
    before = Attributes(pty.slave());
    const int fd = open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);

    ASSERT_EQ(ComSetOpen(kCom4, fd), 1);
    ASSERT_EQ(ComSetOpen(kCom4, -1), 1);  // already open: the handle is ignored, the count rises
    EXPECT_EQ(IsComInit(kCom4), 1);
    // Adopting switches the descriptor to non-blocking.
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(Attributes(pty.slave()).c_cflag, before.c_cflag);
    EXPECT_EQ(Attributes(pty.slave()).c_lflag, before.c_lflag);

    ASSERT_EQ(ComTxC(kCom4, '!'), 1);
    EXPECT_EQ(pty.Receive(1), Bytes("!"));
    pty.Send(Bytes("?"));
    uint8_t b = 0;
    EXPECT_EQ(ComWaitC(kCom4, &b, 60000), 1);
    EXPECT_EQ(b, '?');

    EXPECT_EQ(ComClose(kCom4), 1);
    // After the first close the descriptor is still open; the count still holds it.
    EXPECT_EQ(fcntl(fd, F_GETFD), 0);
    EXPECT_EQ(ComClose(kCom4), 1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed by the last ComClose
    // F_GETFD fails with EBADF, so the descriptor number is no longer open.
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
