// The interface page over simulated adapters and bare pseudo-terminals: initialisation, port
// choice and the search with its rows' texts.
#include "page_fixture.h"

namespace tv::test {
namespace {

TEST_F(InterfacePageTest, SearchFindsAdapterAt38400PastBusyMissingAndWronglyAnsweringPorts) {
    BarePty busy;
    busy.Lock();
    lorvek::Config fast;
    fast.baud = 38400;
    lorvek::Simulator& adapter = AddSim(fast);
    lorvek::Simulator& neverNak = AddSim({});
    neverNak.SetNeverNak(true);
    PtyPeer wrong([](uint8_t b) { return b == kStx ? Bytes({'x'}) : std::vector<uint8_t>{}; });
    setenv("TOLVANE_PORTS",
           ("COM1=" + busy.path + ";COM2=/nonexistent/tolvane-test-port;COM3=" + adapter.SlavePath() +
            ";COM4=" + neverNak.SlavePath() + ";COM5=" + wrong.path)
               .c_str(),
           1);

    InterfacePage page(rv);
    page.Init();
    EXPECT_EQ(rv.items["port"], (Texts{"COM3", "COM4", "COM5"}));
    rv.events.clear();
    adapter.ClearTranscript();
    neverNak.ClearTranscript();

    ASSERT_EQ(page.Search(), 1);

    EXPECT_EQ(rv.TextsOf("status1"), (Texts{kOpening, kBusy}));
    EXPECT_EQ(rv.TextsOf("status2"), (Texts{kOpening, kMissing}));
    EXPECT_EQ(rv.TextsOf("status3"),
              (Texts{kOpening, kOpened, Probe("19.2"), StxSent("19.2"), Waiting("19.2"), kNoCable, Probe("38.4"),
                     StxSent("38.4"), Waiting("38.4"), ByteCame("38.4"), DleCame("38.4"), EndWait("38.4"),
                     Found("38.4")}));
    // DLE but never NAK: a second chance after the pause, then failed.
    EXPECT_EQ(rv.TextsOf("status4"), (Texts{kOpening, kOpened, Probe("19.2"), StxSent("19.2"), Waiting("19.2"),
                                            ByteCame("19.2"), DleCame("19.2"), EndWait("19.2"), kNothing,
                                            EndWait("19.2"), kNothing}));
    EXPECT_EQ(rv.TextsOf("status5"), (Texts{kOpening, kOpened, Probe("19.2"), StxSent("19.2"), Waiting("19.2"),
                                            ByteCame("19.2"), WrongByte("19.2")}));
    for (int row = 6; row <= 16; ++row) EXPECT_EQ(rv.TextsOf("status" + std::to_string(row)), (Texts{kOpening, kMissing}));
    CheckRowSteps(16);

    EXPECT_EQ(page.State(0), InterfacePage::kFailed);
    EXPECT_EQ(page.State(1), InterfacePage::kFailed);
    EXPECT_EQ(page.State(2), InterfacePage::kFound);
    EXPECT_EQ(page.State(3), InterfacePage::kFailed);
    EXPECT_EQ(page.State(4), InterfacePage::kFailed);
    EXPECT_EQ(App().port, 2);
    EXPECT_EQ(App().linkBaud, 38400);
    EXPECT_FALSE(App().wakeUpFound);
    EXPECT_EQ(rv.controlText["port"], "COM3");
    EXPECT_EQ(rv.controlText["baud"], "38.4kBaud");

    // Bars: 100 on the find, all back to 0 at the end; busy and missing rows disabled, the found
    // row disabled; the controls disabled for the search and enabled after it.
    const size_t full = rv.IndexOf("pos progress3=100");
    ASSERT_LT(full, rv.events.size());
    EXPECT_GT(rv.IndexOf("pos progress3=0") , 0u);
    EXPECT_EQ(rv.events.back(), "enable direct=1");
    for (int row = 1; row <= 16; ++row) EXPECT_EQ(rv.progress["progress" + std::to_string(row)], 0);
    EXPECT_FALSE(rv.enabled["row1"]);
    EXPECT_FALSE(rv.enabled["row2"]);
    EXPECT_FALSE(rv.enabled["row3"]);
    for (const char* c : {"search", "port", "baud", "IDOK", "help", "direct"}) {
        EXPECT_LT(rv.IndexOf(std::string("enable ") + c + "=0"), rv.IndexOf("busy")) << c;
        EXPECT_TRUE(rv.enabled[c]) << c;
    }
    EXPECT_FALSE(rv.busy);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(IsComInit(static_cast<unsigned>(i)), 0) << "COM" << i + 1 << " left open";

    // Lone STXs: the first at 19200 went past the 38400 adapter unheard.
    const auto heard = adapter.Transcript();
    std::vector<std::pair<uint32_t, bool>> fromProgram;
    for (const auto& b : heard)
        if (b.fromProgram) {
            EXPECT_EQ(b.value, kStx);
            fromProgram.emplace_back(b.baud, b.ignored);
        }
    EXPECT_EQ(fromProgram, (std::vector<std::pair<uint32_t, bool>>{{19200, true}, {38400, false}}));
    EXPECT_EQ(neverNak.BytesFromProgram(), Bytes({kStx}));
}

// The first open of a run asks for the connection type; a cancel ends the existence phase and,
// with no port usable, the search.
TEST_F(InterfacePageTest, CancelledAccessDialogEndsTheSearch) {
    BarePty one, two;
    setenv("TOLVANE_PORTS", ("COM1=" + one.path + ";COM2=" + two.path).c_str(), 1);
    App() = ToolApp();
    App().view = &rv;
    rv.choices.push_back(3);  // "Abbruch"
    InterfacePage page(rv);
    EXPECT_EQ(page.Search(), 0);
    EXPECT_EQ(App().connectionType, kConnCancelled);
    EXPECT_EQ(std::count_if(rv.events.begin(), rv.events.end(), [](const std::string& e) { return e.rfind("choose", 0) == 0; }), 1);
    EXPECT_EQ(rv.TextsOf("status1").size(), 2u);
    EXPECT_TRUE(rv.TextsOf("status2").empty());
    EXPECT_EQ(page.State(0), InterfacePage::kFailed);
    EXPECT_EQ(page.State(1), InterfacePage::kNotTried);
    EXPECT_EQ(IsComInit(0), 0);
    EXPECT_TRUE(rv.enabled["search"]);
}

// A cancel is answered by the search that showed the dialog. The next search still probes every
// port: a missing COM1 fails without the dialog, so it must not end the phase; the adapter on
// COM3 asks again and is found.
TEST_F(InterfacePageTest, SearchAfterACancelledAccessDialogFindsTheAdapter) {
    lorvek::Simulator& adapter = AddSim({});
    setenv("TOLVANE_PORTS", ("COM1=/nonexistent/tolvane-test-port;COM3=" + adapter.SlavePath()).c_str(), 1);
    App().connectionType = kConnNone;  // nothing settled yet: the first open asks
    App().charTimeout = 0;
    App().longTimeout = 0;
    auto asked = [&] {
        return std::count_if(rv.events.begin(), rv.events.end(), [](const std::string& e) { return e.rfind("choose", 0) == 0; });
    };
    InterfacePage page(rv);

    rv.choices.push_back(3);  // "Abbruch"
    EXPECT_EQ(page.Search(), 0);
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(App().connectionType, kConnCancelled);
    EXPECT_EQ(rv.TextsOf("status1").size(), 2u);  // missing
    EXPECT_EQ(rv.TextsOf("status3").size(), 2u);  // opened, asked, cancelled
    EXPECT_TRUE(rv.TextsOf("status4").empty());   // the phase ended there

    rv.events.clear();
    rv.controlText.clear();
    rv.choices.push_back(0);  // "DIREKT"
    ASSERT_EQ(page.Search(), 1);
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(rv.TextsOf("status1"), (Texts{kOpening, kMissing}));
    EXPECT_EQ(rv.TextsOf("status3"), (Texts{kOpening, kOpened, Probe("19.2"), StxSent("19.2"), Waiting("19.2"),
                                            ByteCame("19.2"), DleCame("19.2"), EndWait("19.2"), Found("19.2")}));
    EXPECT_EQ(page.State(2), InterfacePage::kFound);
    EXPECT_EQ(App().port, 2);
    EXPECT_EQ(App().connectionType, kConnDirect);
    EXPECT_EQ(rv.controlText["port"], "COM3");
}

TEST_F(InterfacePageTest, NoPortsAtAll) {
    App().port = -1;
    App().linkBaud = 38400;
    InterfacePage page(rv);
    page.Init();
    EXPECT_TRUE(rv.items["port"].empty());
    EXPECT_EQ(rv.controlText["port"], "");
    EXPECT_EQ(rv.controlText["baud"], "38.4kBaud");
    EXPECT_TRUE(rv.messages.empty());

    EXPECT_EQ(page.Search(), 0);
    for (int row = 1; row <= 16; ++row) {
        EXPECT_EQ(rv.TextsOf("status" + std::to_string(row)), (Texts{"", kOpening, kMissing})) << row;
        EXPECT_FALSE(rv.enabled["row" + std::to_string(row)]);
    }
    EXPECT_EQ(App().port, -1);
    EXPECT_EQ(App().linkBaud, 38400);
}

TEST_F(InterfacePageTest, InitChecksTheSelectedPortAndAChoiceFallsBack) {
    BarePty busy;
    busy.Lock();
    lorvek::Simulator& adapter = AddSim({});
    setenv("TOLVANE_PORTS", ("COM1=" + busy.path + ";COM3=" + adapter.SlavePath()).c_str(), 1);
    App() = ToolApp();  // nothing settled yet: the check must not ask for the connection type
    App().view = &rv;
    App().port = 0;
    App().linkBaud = 38400;
    App().tsVersion = 1;

    InterfacePage page(rv);
    page.Init();
    EXPECT_EQ(rv.items["port"], (Texts{"COM1", "COM3"}));  // the selected one is listed unchecked
    EXPECT_EQ(rv.controlText["port"], "");
    ASSERT_EQ(rv.messages.size(), 1u);
    EXPECT_EQ(rv.messages[0].text, kBusy + " [COM1]");
    EXPECT_EQ(rv.messages[0].caption, " ");
    EXPECT_EQ(rv.messages[0].icon, Icon::Stop);
    EXPECT_EQ(rv.unanswered, 0);
    EXPECT_EQ(App().charTimeout, 0);
    EXPECT_EQ(App().longTimeout, 0);
    EXPECT_EQ(rv.controlText["baud"], "38.4kBaud");
    EXPECT_EQ(App().linkBaud, 38400);
    EXPECT_TRUE(rv.checked["ts1"]);
    EXPECT_FALSE(rv.checked["ts0"]);
    for (int row = 1; row <= 16; ++row) EXPECT_EQ(rv.controlText["status" + std::to_string(row)], "");

    // A port that opens becomes the selected one.
    App().charTimeout = kDirectCharTimeout;
    App().longTimeout = kDirectLongTimeout;
    rv.SetText("port", "COM3");
    page.PortChosen();
    EXPECT_EQ(App().port, 2);
    EXPECT_EQ(rv.messages.size(), 1u);

    // A missing one: its message, and the previous port shown again.
    rv.SetText("port", "COM2");
    page.PortChosen();
    EXPECT_EQ(App().port, 2);
    ASSERT_EQ(rv.messages.size(), 2u);
    EXPECT_EQ(rv.messages[1].text, kMissing + " [COM2]");
    EXPECT_EQ(rv.controlText["port"], "COM3");
    EXPECT_EQ(App().charTimeout, kDirectCharTimeout);
    EXPECT_EQ(IsComInit(2), 0);

    page.TeleServiceChosen(2);
    EXPECT_EQ(App().tsVersion, 2);
    page.TeleServiceChosen(3);
    EXPECT_EQ(App().tsVersion, 2);

    rv.SetText("baud", "57.6kBaud");
    page.Close();
    EXPECT_EQ(App().port, 2);
    EXPECT_EQ(App().linkBaud, 57600);
    rv.SetText("port", "");
    page.Close();
    EXPECT_EQ(App().port, -1);
}

}  // namespace
}  // namespace tv::test
