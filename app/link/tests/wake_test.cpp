// The wake-up sequence and the search's wake-up phase. Their shortest pause (100 ms after the
// last "*", before the port is re-opened and its queues purged) must stay long in real time, so
// these tests run at a small time scale.
#include "page_fixture.h"

namespace tv::test {
namespace {

using lorvek::Config;

class WakeTest : public LinkFixture {};

TEST_F(WakeTest, WakeSequenceOnSleepingAdapter) {
    Config config;
    config.sleepBaud = 9600;
    lorvek::Simulator& sim = AddSim(config);
    setenv("TOLVANE_PORTS", ("COM1=" + sim.SlavePath()).c_str(), 1);
    App().port = 0;
    ASSERT_EQ(App().OpenLinkPort(9600, 8, 'E', 1), 1);
    // The woken adapter answers STX with its boot reply, not DLE: the last fallback runs.
    EXPECT_EQ(LinkWake(), 0);
    EXPECT_NE(sim.ModeName(), "sleep");
    EXPECT_EQ(App().linkBaud, 9600);
    // "*" three times and STX at 19200 odd; again after "*" at 19200 even; then at 9600 even three
    // DLEs and an STX under each setting of the control lines.
    EXPECT_EQ(FromProgram(sim, 15), Bytes({'*', '*', '*', kStx, '*', '*', '*', kStx, kDle, kDle, kDle, kStx, kStx,
                                           kStx, kStx}));
}

TEST_F(WakeTest, WakeOfAdapterInTheProtocolEndsAtTheFirstStx) {
    lorvek::Simulator& sim = OpenSim();
    EXPECT_EQ(LinkWake(), 1);
    EXPECT_EQ(FromProgram(sim, 4), Bytes({'*', '*', '*', kStx}));
}

TEST_F(InterfacePageTest, SearchWakesASleepingAdapter) {
    BarePty silent;
    lorvek::Config sleeping;
    sleeping.sleepBaud = 9600;
    lorvek::Simulator& adapter = AddSim(sleeping);
    setenv("TOLVANE_PORTS", ("COM1=" + silent.path + ";COM2=" + adapter.SlavePath()).c_str(), 1);
    App().linkBaud = 57600;

    InterfacePage page(rv);
    page.Init();
    rv.events.clear();
    ASSERT_EQ(page.Search(), 1);

    EXPECT_EQ(rv.TextsOf("status1"),
              Concat(Concat({kOpening, kOpened}, SilentProbes()), {Probe("09.6"), StxSent("09.6"), EndWait("09.6"), kNothing}));
    EXPECT_EQ(rv.TextsOf("status2"),
              Concat(Concat({kOpening, kOpened}, SilentProbes()), {Probe("09.6"), StxSent("09.6"), EndWait("09.6"), Found("09.6")}));
    CheckRowSteps(2);
    EXPECT_EQ(page.State(0), InterfacePage::kFailed);
    EXPECT_EQ(page.State(1), InterfacePage::kFound);
    EXPECT_EQ(App().port, 1);
    EXPECT_EQ(App().linkBaud, 19200);  // a woken adapter talks at 19200 8 O 1
    EXPECT_TRUE(App().wakeUpFound);
    EXPECT_EQ(rv.controlText["baud"], "09.6kBaud");
    EXPECT_TRUE(rv.enabled["row2"]);
    EXPECT_EQ(IsComInit(1), 0);

    // Closing takes the rate from the box: 19200 for "09.6kBaud" too.
    page.Close();
    EXPECT_EQ(App().port, 1);
    EXPECT_EQ(App().linkBaud, 19200);
}

}  // namespace
}  // namespace tv::test
