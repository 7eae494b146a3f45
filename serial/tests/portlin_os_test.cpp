// Portlin's core over a recording operating-system layer: the line settings, the modem lines at
// open, close and ComSetCtrl, and the order of device calls, which a pseudo-terminal hides.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_os.h"
#include "portlin.h"

namespace {

using Calls = std::vector<std::string>;

constexpr unsigned kCom1 = 0;
constexpr unsigned kCom2 = 1;
constexpr unsigned kLpt1 = 16;

class PortlinOsTest : public ::testing::Test {
protected:
    void SetUp() override { fake_os::Reset(); }
    void TearDown() override {
        ComCloseAll();
        while (ComClose(kLpt1)) {
        }
        fake_os::Reset();
    }
};

// The stored settings: parity 0 none, 1 odd, 2 even; stop bits 0 one, 2 two.
TEST_F(PortlinOsTest, OpenAppliesTheMappedSettingsThenRaisesDtrAndRts) {
    struct Case {
        uint32_t baud;
        uint8_t dataBits, parity, stopBits;
        const char* settings;
    };
    const Case cases[] = {
        {19200, 8, 'O', 1, "settings 19200 8 1 0"},  {38400, 8, 'E', 2, "settings 38400 8 2 2"},
        {57600, 8, 'o', 0, "settings 56000 8 1 0"},  {0, 8, 'e', 2, "settings 56000 8 2 2"},
        {9600, 8, 'N', 1, "settings 9600 8 0 0"},    {115200, 8, 'M', 2, "settings 115200 8 0 2"},
        {4800, 8, 'S', 3, "settings 4800 8 0 0"},    {14400, 8, 'n', 1, "settings 9600 8 0 0"},
        {1200, 7, 'E', 1, "settings 1200 7 2 0"},    {2400, 8, 0, 255, "settings 2400 8 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_EQ(ComOpen(kCom1, c.baud, c.dataBits, c.parity, c.stopBits), 1);
        EXPECT_EQ(fake_os::Take(), (Calls{"open 0", "prepare", c.settings, "DTR on", "RTS on"}));
        // Closing drops DTR only.
        ASSERT_EQ(ComClose(kCom1), 1);
        EXPECT_EQ(fake_os::Take(), (Calls{"DTR off", "close"}));
    }
}

// Bit value 2 set: DTR off, clear: DTR on; bit value 1 set: RTS off, clear: RTS on. Other bits
// do not count.
TEST_F(PortlinOsTest, SetCtrlMapsItsBitsOntoDtrAndRts) {
    struct Case {
        unsigned lines;
        const char* dtr;
        const char* rts;
    };
    const Case cases[] = {
        {0, "DTR on", "RTS on"},   {1, "DTR on", "RTS off"},  {2, "DTR off", "RTS on"},
        {3, "DTR off", "RTS off"}, {4, "DTR on", "RTS on"},   {5, "DTR on", "RTS off"},
        {0xFFFFFFFEu, "DTR off", "RTS on"}, {0xFFFFFFFFu, "DTR off", "RTS off"},
    };
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'O', 1), 1);
    fake_os::Take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(ComSetCtrl(kCom1, c.lines), 1);
        EXPECT_EQ(fake_os::Take(), (Calls{c.dtr, c.rts}));
    }
    // The device's refusal is the result; both lines are still set.
    fake_os::Behave().noModemLines = true;
    EXPECT_EQ(ComSetCtrl(kCom1, 3), 0);
    EXPECT_EQ(fake_os::Take(), (Calls{"DTR off", "RTS off"}));
    EXPECT_EQ(ComSetCtrl(kCom1 + 33, 0), 0);  // an index above 32 touches nothing
    EXPECT_TRUE(fake_os::Take().empty());
}

TEST_F(PortlinOsTest, DeviceWithoutModemLinesOpensAllTheSame) {
    fake_os::Behave().noModemLines = true;
    EXPECT_EQ(ComOpen(kCom1, 38400, 8, 'O', 1), 1);
    EXPECT_EQ(fake_os::Take(), (Calls{"open 0", "prepare", "settings 38400 8 1 0", "DTR on", "RTS on"}));
    EXPECT_EQ(IsComInit(kCom1), 1);
}

TEST_F(PortlinOsTest, FailedOpensLeaveTheSlotClosed) {
    // Refused line settings: the device is closed again, the cause kept.
    fake_os::Behave().settingsRefused = true;
    errno = 0;
    EXPECT_EQ(ComOpen(kCom1, 19200, 9, 'O', 1), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(fake_os::Take(), (Calls{"open 0", "prepare", "settings 19200 9 1 0", "DTR off", "close"}));
    EXPECT_EQ(IsComInit(kCom1), 0);

    // A device that does not open: nothing else happens.
    fake_os::Reset();
    fake_os::Behave().openError = EBUSY;
    EXPECT_EQ(ComOpen(kCom2, 19200, 8, 'O', 1), 0);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(fake_os::Take(), (Calls{"open 1"}));
    EXPECT_EQ(ComClose(kCom2), 0);
    EXPECT_TRUE(fake_os::Take().empty());
}

TEST_F(PortlinOsTest, SecondOpenTouchesNoDevice) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'O', 1), 1);
    fake_os::Take();
    ASSERT_EQ(ComOpen(kCom1, 115200, 8, 'E', 2), 1);
    EXPECT_TRUE(fake_os::Take().empty());
    ASSERT_EQ(ComClose(kCom1), 1);
    EXPECT_TRUE(fake_os::Take().empty());
    ASSERT_EQ(ComClose(kCom1), 1);
    EXPECT_EQ(fake_os::Take(), (Calls{"DTR off", "close"}));
}

// A parallel port gets no line settings and no modem lines at open; every write is flushed.
TEST_F(PortlinOsTest, ParallelPortOpensWithoutLineSettings) {
    ASSERT_EQ(ComOpen(kLpt1, 19200, 8, 'O', 1), 1);
    EXPECT_EQ(fake_os::Take(), (Calls{"open 16", "prepare"}));
    EXPECT_EQ(ComTxC(kLpt1, 0x55), 1);
    const uint8_t block[3] = {1, 2, 3};
    EXPECT_EQ(ComTxBlock(kLpt1, block, 3), 1);
    EXPECT_EQ(fake_os::Take(), (Calls{"write 1", "flush", "write 3", "flush"}));
    ASSERT_EQ(ComClose(kLpt1), 1);
    EXPECT_EQ(fake_os::Take(), (Calls{"DTR off", "close"}));
}

// An adopted handle keeps its line settings and modem lines; closing it drops DTR.
TEST_F(PortlinOsTest, AdoptedHandleIsPreparedOnly) {
    ASSERT_EQ(ComSetOpen(kCom2, 55), 1);
    EXPECT_EQ(fake_os::Take(), (Calls{"prepare"}));
    ASSERT_EQ(ComClose(kCom2), 1);
    EXPECT_EQ(fake_os::Take(), (Calls{"DTR off", "close"}));
}

// Break, then the device closed and opened again at 19200, 8, none, one.
TEST_F(PortlinOsTest, BreakReopensAtTheDefaultSettings) {
    ASSERT_EQ(ComOpen(kCom1, 38400, 8, 'E', 2), 1);
    fake_os::Take();
    EXPECT_EQ(ComTxBreak(kCom1, 250), 1);
    EXPECT_EQ(fake_os::Take(), (Calls{"break on", "clear", "break off", "clear", "DTR off", "close", "open 0", "prepare",
                                      "settings 19200 8 0 0", "DTR on", "RTS on"}));
}

TEST_F(PortlinOsTest, ClrClearsTheLineErrorThenPurges) {
    ASSERT_EQ(ComOpen(kCom1, 19200, 8, 'O', 1), 1);
    fake_os::Take();
    ComClr(kCom1);
    EXPECT_EQ(fake_os::Take(), (Calls{"clear", "purge"}));
}

}  // namespace
