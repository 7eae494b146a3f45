// The port search gives an adapter that answered DLE a second chance: a NAK that comes after the
// first end pass but within the pause before the second is found there.
#include "page_fixture.h"

namespace tv::test {
namespace {

TEST_F(InterfacePageTest, LateNakIsFoundByTheSecondEndPass) {
    lorvek::Config slow;
    // NAK after 4000 ms (scaled): later than the first end pass (T = 2000 ms), earlier than the
    // second one's end (T + 3500 ms + T).
    slow.receiveTimeoutMs = 4000;
    lorvek::Simulator& adapter = AddSim(slow);
    setenv("TOLVANE_PORTS", ("COM1=" + adapter.SlavePath()).c_str(), 1);

    InterfacePage page(rv);
    page.Init();
    rv.events.clear();
    adapter.ClearTranscript();
    ASSERT_EQ(page.Search(), 1);

    EXPECT_EQ(rv.TextsOf("status1"), (Texts{kOpening, kOpened, Probe("19.2"), StxSent("19.2"), Waiting("19.2"),
                                            ByteCame("19.2"), DleCame("19.2"), EndWait("19.2"), kNothing,
                                            EndWait("19.2"), Found("19.2")}));
    EXPECT_EQ(page.State(0), InterfacePage::kFound);
    EXPECT_EQ(App().port, 0);
    EXPECT_EQ(App().linkBaud, 19200);
    EXPECT_EQ(rv.controlText["baud"], "19.2kBaud");
    // One lone STX; the adapter's DLE and its late NAK.
    EXPECT_EQ(adapter.BytesFromProgram(), Bytes({kStx}));
    EXPECT_EQ(adapter.BytesToProgram(), Bytes({kDle, kNak}));
}

}  // namespace
}  // namespace tv::test
