// The extra page against the simulated adapter on a pseudo-terminal: the check with its
// visibility rules and error evaluation, the settings round trip byte for byte, the display and
// its keys, the boot setting, the reset, the hardware tests, send and receive failures and the
// adapter's restart overlapping an answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config_access.h"
#include "config_record.h"
#include "engine_sim_fixture.h"
#include "extra_page.h"
#include "lorvek_sim.h"
#include "portlin.h"
#include "scripted_view.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

using Bytes = std::vector<uint8_t>;

// A scripted view that runs a hook when the page reads a control (the page reads its fields
// between the settings read and the write).
class HookView : public ScriptedView {
public:
    // Hook the tests set to act in the middle of an exchange, for example to make the simulator
    // refuse or overlap the next frame. Tests reset it to nullptr right after the call under test,
    // so later field reads by the page cannot trigger it again.
    std::function<void(std::string_view)> onGetText;
    // The hook runs before the scripted value is returned. Simulator state changed inside the hook
    // therefore takes effect on the exchange that follows this field read.
    std::string GetText(std::string_view control) override {
        if (onGetText) onGetText(control);
        return ScriptedView::GetText(control);
    }
};

// Fixture that owns one page bound to one hook view, on top of the simulated adapter. The helpers
// filter the simulator's received telegrams and read visibility and enable state back from the
// view.
class ExtraSim : public test::EngineSim {
protected:
    // The command line is set before the adapter starts, so the page finds the options when it is
    // shown. An empty string means no option controls appear after the check.
    void StartAdapter(const std::string& options = "", lorvek::Config c = {}) {
        App().commandLine = options;
        Start(c, false);
    }

    // Telegrams 01 55 <letter> ... the adapter took, oldest first.
    std::vector<Bytes> Telegrams(uint8_t letter) const {
        // Collects the telegrams in the simulator's order. The size check comes before indexing,
        // so frames shorter than three bytes are skipped instead of read past their end.
        std::vector<Bytes> out;
        for (const Bytes& t : sim->ReceivedTelegrams())
            if (t.size() >= 3 && t[0] == 0x01 && t[1] == 0x55 && t[2] == letter) out.push_back(t);
        return out;
    }
    // The letters of the page's telegrams in order (memory reads "R" left out).
    std::string Letters() const {
        // Leaving out the memory reads keeps expected sequences such as "FC" or "FF!" independent
        // of how many reads an exchange needs.
        std::string out;
        for (const Bytes& t : sim->ReceivedTelegrams())
            if (t.size() >= 3 && t[0] == 0x01 && t[1] == 0x55 && t[2] != 'R') out.push_back(static_cast<char>(t[2]));
        return out;
    }
    void AwaitMode(const std::string& mode) {
        // Polls every 10 ms for up to 20 s. The assertion after the loop then reports the mode
        // actually reached on a time-out. Being fatal, it ends only this helper.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sim->ModeName() != mode && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(sim->ModeName(), mode);
    }
    // After the page's restart the update loader waits; "p" starts the firmware again.
    void StartFirmware() {
        // The test expects the open call to return 1. The 'p' then goes out on port 0, and the
        // helper waits until the simulator reports the protocol mode.
        ASSERT_EQ(App().OpenLinkPort(19200, 8, 'O', 1), 1);
        ComTxC(0, 'p');
        AwaitMode("protocol");
    }
    std::vector<std::string> MessageTexts() const {
        // Gathers only the message texts, so tests can compare them as a plain list and print them
        // when an assertion fails.
        std::vector<std::string> out;
        for (const auto& m : view.messages) out.push_back(m.text);
        return out;
    }
    bool Visible(std::string_view c) const {
        // A control the page never touched has no entry and counts as hidden. Only an explicit
        // true makes it visible.
        auto it = hv.visible.find(c);
        return it != hv.visible.end() && it->second;
    }
    bool Enabled(std::string_view c) const {
        // Same rule as Visible: a missing entry counts as disabled.
        auto it = hv.enabled.find(c);
        return it != hv.enabled.end() && it->second;
    }

    // hv is declared before page, and members are built in declaration order. The view therefore
    // exists when the page takes it in its constructor.
    HookView hv;
    ExtraPage page{hv};
    // Base-type alias of hv. Tests read messages, control texts and lists through it, and hv
    // serves the hook and setters.
    ScriptedView& view = hv;
};

// ---- Visibility ----------------------------------------------------------------------------------

const std::string_view kAfterCheck[] = {xp::kReset,   xp::kQuintraOff, xp::kHwConfig, xp::kHwConfigText,
                                        xp::kWait,    xp::kHemlin,     xp::kA20,      xp::kBootGroup,
                                        xp::kBusMode, xp::kTransfer,   xp::kLanguage, xp::kErrDisplay,
                                        xp::kErrorList};
// Pairs a command-line option with the controls that should appear after a check only when that
// option is given.
struct OptionControls {
    const char* option;
    std::vector<std::string_view> controls;
};
// The expected control sets per option. The visibility test checks each set as hidden before the
// check, and after it shown only if its option is in the case's list.
const OptionControls kOptionControls[] = {
    {"-TUNING", {xp::kLedTest, xp::kRamTest, xp::kModemTest, xp::kFlashRam, xp::kMemory, xp::kReadErrors, xp::kRawErrorList}},
    {"-RAS", {xp::kRas, xp::kModem, xp::kSend, xp::kTermSend, xp::kTermReceive}},
    {"-NOT", {xp::kDraxelDefault}},
    {"-BootSTRAP", {xp::kBootstrap}},
    {"-dpfull", {xp::kDpGroup, xp::kQuintra, xp::kS7S7, xp::kS7S5, xp::kStatVar, xp::kWatchdog, xp::kGprsClock, xp::kFpgaTest}},
    {"-BSREAD", {xp::kSetIp}},
};
// Boot buttons, which show already before the check.
const std::string_view kBootButtons[] = {xp::kBootMpi, xp::kBootPpi9k6, xp::kBootPpi19k2, xp::kBootMultimaster, xp::kBootSonder};
// Display and key controls, which stay hidden until RAS, even after a check.
const std::string_view kKeys[] = {xp::kDisplay, xp::kKeyUp,  xp::kKeyDown, xp::kKeyRight,
                                  xp::kKeyLeft, xp::kKeyOk,  xp::kKeyEsc,  xp::kKeyDis};

// Every case runs on one started adapter. Each iteration only swaps the command line and shows the
// page again, so the cases must leave no state the next one depends on.
TEST_F(ExtraSim, VisibilityBeforeAndAfterTheCheckPerOption) {
    struct Case {
        std::string options;
        std::vector<const char*> shown;  // options whose controls show after the check
    };
    // With both spellings of the bootstrap option, the expected list is empty: no bootstrap
    // control is expected after the check.
    const Case cases[] = {
        {"", {}},
        {"-TUNING", {"-TUNING"}},
        {"-RAS", {"-RAS"}},
        {"-NOT", {"-NOT"}},
        {"-BootSTRAP", {"-BootSTRAP"}},
        {"-BootSTRAP -BOOTSTRAP", {}},
        {"-dpfull", {"-dpfull"}},
        {"-BSREAD", {"-BSREAD"}},
        {"-TUNING -RAS -NOT -BootSTRAP -dpfull -BSREAD", {"-TUNING", "-RAS", "-NOT", "-BootSTRAP", "-dpfull", "-BSREAD"}},
    };
    StartAdapter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        App().commandLine = c.options;
        // Clearing keeps a true left by the previous case's check from passing this case's
        // before-check expectations.
        hv.visible.clear();
        page.Shown();
        EXPECT_FALSE(IsComInit(0)) << "showing the page closes the port";
        // The combo items are compared on every show, so each show must fill them the same way.
        EXPECT_EQ(hv.items[std::string(xp::kBusMode)],
                  (std::vector<std::string>{"Automatisch Erkennen", "MPI", "PPI (direkt)", "PPIMultimaster (Modem)"}));
        EXPECT_EQ(hv.items[std::string(xp::kQuintra)], (std::vector<std::string>{"Quintra", "AUS (Draxel)", "RS232"}));
        EXPECT_EQ(hv.items[std::string(xp::kDpGroup)], (std::vector<std::string>{"MPI/PROFIBUS", "DP V0/1/2"}));
        EXPECT_EQ(hv.items[std::string(xp::kLanguage)], (std::vector<std::string>{"Deutsch", "English"}));
        EXPECT_EQ(hv.items[std::string(xp::kWatchdog)], (std::vector<std::string>{"EIN", "AUS"}));
        // Before the check: only the reset, "Quintra Mode AUS" and the boot buttons.
        EXPECT_TRUE(Visible(xp::kCheck));
        EXPECT_TRUE(Visible(xp::kReset));
        EXPECT_TRUE(Visible(xp::kQuintraOff));
        for (auto b : kBootButtons) EXPECT_TRUE(Visible(b)) << b;
        for (auto ctl : {xp::kHwConfig, xp::kWait, xp::kTransfer, xp::kBusMode, xp::kErrorList}) EXPECT_FALSE(Visible(ctl)) << ctl;
        for (const OptionControls& o : kOptionControls)
            for (auto ctl : o.controls) EXPECT_FALSE(Visible(ctl)) << ctl;
        for (auto k : kKeys) EXPECT_FALSE(Visible(k)) << k;

        // The check has to succeed before the after-check visibility is meaningful, hence the
        // fatal assertion.
        page.Check();
        ASSERT_TRUE(page.LastOk());
        for (auto ctl : kAfterCheck) EXPECT_TRUE(Visible(ctl)) << ctl;
        for (const OptionControls& o : kOptionControls) {
            // The option is a C string, so both sides are turned into std::string to compare
            // contents rather than pointers.
            const bool want = std::find_if(c.shown.begin(), c.shown.end(),
                                           [&](const char* s) { return std::string(s) == o.option; }) != c.shown.end();
            for (auto ctl : o.controls) EXPECT_EQ(Visible(ctl), want) << ctl;
        }
        for (auto k : kKeys) EXPECT_FALSE(Visible(k)) << "keys wait for RAS: " << k;
        // Functions this version leaves out stay disabled; the others are enabled again.
        for (auto u : xp::kUnavailable) EXPECT_FALSE(Enabled(u)) << u;
        for (auto ctl : {xp::kCheck, xp::kTransfer, xp::kReset, xp::kBootMpi, xp::kLedTest, xp::kFpgaTest})
            EXPECT_TRUE(Enabled(ctl)) << ctl;
        // Hiding ends the iteration with the port closed, which the next iteration's show also
        // expects.
        page.Hidden();
        EXPECT_FALSE(IsComInit(0)) << "hiding the page closes the port";
    }
}

// ---- Check and transfer --------------------------------------------------------------------------------

TEST_F(ExtraSim, CheckFillsThePageAndEvaluatesTheErrors) {
    StartAdapter("-dpfull");
    // The second argument appears in the error status as hex: 37 is 25h, hence "25h: ". The list
    // pads each text line to eight characters, so "AB" becomes "AB" plus six spaces.
    ASSERT_TRUE(sim->SetErrorBlock(2, 37, 0x00, {0, 0, 0, 0}, {"ERR 0815", "AB"}));
    page.Shown();
    page.Check();
    ASSERT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    EXPECT_TRUE(view.messages.empty());
    // The simulator's factory block: teleservice inactive (A20 unchecked and disabled), FFFF-free wait 0.
    EXPECT_EQ(view.controlText[std::string(xp::kWait)], "0");
    EXPECT_FALSE(view.checked[std::string(xp::kA20)]);
    EXPECT_FALSE(Enabled(xp::kA20));
    EXPECT_EQ(view.controlText[std::string(xp::kBusMode)], "Automatisch Erkennen");
    EXPECT_EQ(view.controlText[std::string(xp::kDpGroup)], "MPI/PROFIBUS");
    EXPECT_EQ(view.controlText[std::string(xp::kLanguage)], "Deutsch");
    EXPECT_EQ(view.controlText[std::string(xp::kQuintra)], "AUS (Draxel)");
    EXPECT_EQ(view.controlText[std::string(xp::kS7S7)], "AUS");
    EXPECT_EQ(view.controlText[std::string(xp::kErrorStatus)], "25h: ");
    EXPECT_EQ(view.lists[std::string(xp::kErrorList)],
              (std::vector<std::string>{"über Modemstrecke verbunden", "25h: ", "------------------", "ERR 0815", "AB      "}));
    // A check sends one settings read and one error read, and no write.
    EXPECT_EQ(Letters(), "FC");
    // The default simulator gives flash offset 0. The factory test further down expects a non-zero
    // offset with large flash.
    EXPECT_EQ(page.FlashOffset(), 0u);
}

TEST_F(ExtraSim, TransferWritesThePageByteForByteAndRestarts) {
    StartAdapter("-dpfull");
    page.Shown();
    page.Check();
    ASSERT_TRUE(page.LastOk());
    // The time-out is saved so that, after the transfer, the test can confirm the page restored
    // it.
    const int32_t charTimeout = App().charTimeout;
    hv.SetText(xp::kWait, "300");
    hv.SetChecked(xp::kHemlin, true);
    hv.SetChecked(xp::kA20, true);  // the teleservice function is inactive: not written
    hv.SetText(xp::kBusMode, "PPI (direkt)");
    hv.SetText(xp::kDpGroup, "DP V0/1/2");
    hv.SetText(xp::kLanguage, "English");
    hv.SetText(xp::kQuintra, "RS232");
    hv.SetText(xp::kS7S7, "EIN");
    hv.SetText(xp::kS7S5, "AUS");
    hv.SetText(xp::kStatVar, "EIN");
    hv.SetText(xp::kWatchdog, "EIN");
    hv.SetText(xp::kGprsClock, "EIN");
    hv.SetChecked(xp::kErrDisplay, true);
    // The count is taken after clearing the transcript. Letters are then collected from that index
    // on, so only the transfer's telegrams are compared.
    sim->ClearTranscript();
    const size_t before = sim->ReceivedTelegrams().size();
    page.Transfer();
    ASSERT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(App().charTimeout, charTimeout) << "the link's time-out is restored";

    const std::vector<Bytes> all = sim->ReceivedTelegrams();
    std::string letters;
    for (size_t i = before; i < all.size(); ++i) letters.push_back(static_cast<char>(all[i][2]));
    // Index 2 is safe without a size check here: the simulator's telegrams all carry at least the
    // three-byte header in this exchange.
    EXPECT_EQ(letters, "FFC!") << "read, write, error read, restart";
    const std::vector<Bytes> f = Telegrams('F');
    ASSERT_GE(f.size(), 2u);
    // The write is the last F telegram, because the transfer reads the settings with F first.
    const Bytes& write = f.back();
    const Bytes want = {0x01, 0x55, 0x46, 0x57, 0x00, 0x55, 0xFF, 0x2C, 0x01, 0xAA, 0x55, 0x55, 0xA4, 0x01,
                        0x5C, 0x53, 0xFF, 0x53, 0x53, 0x53, 0x35, 0xFF};
    // The sizes are asserted first, so the byte loop cannot index past the written telegram. Each
    // mismatch then names its position.
    ASSERT_EQ(write.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(write[i], want[i]) << "position " << i;
    // The adapter keeps it; the page shows what it answered.
    const Bytes stored = sim->SettingsBlock();
    // Only positions 5 to 20 are compared with the stored block. The header and the final byte of
    // the telegram are not part of that comparison.
    for (size_t i = 5; i <= 20; ++i) EXPECT_EQ(stored.at(i), want[i]) << "stored position " << i;
    EXPECT_EQ(view.controlText[std::string(xp::kWait)], "300");
    EXPECT_EQ(view.controlText[std::string(xp::kLanguage)], "English");
    EXPECT_EQ(view.controlText[std::string(xp::kGprsClock)], "EIN");
    // The A20 box shows unchecked again even though it was ticked, because the page shows what the
    // adapter answered.
    EXPECT_FALSE(view.checked[std::string(xp::kA20)]);
    // After the restart the update loader announced itself.
    AwaitMode("loader");
    StartFirmware();
    // A fresh check after the restart proves the adapter kept the bus mode and the Quintra mode
    // across the restart.
    page.Check();
    ASSERT_TRUE(page.LastOk());
    EXPECT_EQ(view.controlText[std::string(xp::kBusMode)], "PPI (direkt)");
    EXPECT_EQ(page.Settings()->quintra, QuintraMode::Rs232);
}

TEST_F(ExtraSim, TransferRefusesAWaitingTimeOutOfRange) {
    StartAdapter();
    page.Shown();
    page.Check();
    ASSERT_TRUE(page.LastOk());
    // Too large, negative, non-numeric and overflowing text are each expected to be refused with
    // the same message.
    for (const char* wait : {"1000", "-1", "12a", "99999999999"}) {
        SCOPED_TRACE(wait);
        // Messages are cleared per value, so each one must produce exactly one message of its own.
        view.messages.clear();
        const size_t before = Telegrams('F').size();
        hv.SetText(xp::kWait, wait);
        page.Transfer();
        EXPECT_FALSE(page.LastOk());
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, Text(IDS_XP_WAIT_RANGE));
        // The page reads its fields only after the settings read, so the read F still goes out.
        // The refusal happens before any write.
        EXPECT_EQ(Telegrams('F').size(), before + 1) << "only the settings read";
    }
}

// The adapter restarts while it answers the write: the answer fails its block check but begins
// with DLE, ETX and has STX at position 3; it is taken, and the transfer goes on.
TEST_F(ExtraSim, AnswerOverlappedByTheRestartIsTaken) {
    StartAdapter();
    page.Shown();
    page.Check();
    ASSERT_TRUE(page.LastOk());
    hv.SetText(xp::kLanguage, "English");
    // The page reads its fields after the settings read, before the write.
    hv.onGetText = [&](std::string_view control) {
        if (control == xp::kWait) sim->OverlapNextAnswerWithRestart();
    };
    page.Transfer();
    hv.onGetText = nullptr;
    EXPECT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    EXPECT_TRUE(view.messages.empty());
    // Only the language changed, so the test expects position 13 of the stored block to be 0x01,
    // proving the write landed.
    EXPECT_EQ(sim->SettingsBlock().at(13), 0x01);
    // The transfer continued after the overlapped answer: the error read and the restart follow
    // the write.
    EXPECT_EQ(Letters().substr(Letters().size() - 3), "FC!");
}

// ---- Buttons while an exchange runs ---------------------------------------------------------------------

TEST_F(ExtraSim, ButtonsAreDisabledWhileAnExchangeRunsAndANestedPressIsRefused) {
    StartAdapter("-TUNING");
    page.Shown();
    page.Check();
    ASSERT_TRUE(page.LastOk());
    bool sawDisabled = false;
    size_t telegramsInside = 0;
    bool pressed = false;
    // The pressed flag makes the hook act once. The nested Check would otherwise run the hook
    // again if it ever read the wait field.
    hv.onGetText = [&](std::string_view control) {
        if (control != xp::kWait || pressed) return;
        pressed = true;
        // The state is sampled inside the running transfer. All four buttons must be disabled and
        // the view marked busy at that moment.
        sawDisabled = !Enabled(xp::kCheck) && !Enabled(xp::kTransfer) && !Enabled(xp::kReset) && !Enabled(xp::kLedTest) &&
                      hv.busy;
        telegramsInside = sim->ReceivedTelegrams().size();
        page.Check();  // pressed while the transfer runs: nothing happens
        // The count taken just before the nested press must not grow: the refused press sends
        // nothing.
        EXPECT_EQ(sim->ReceivedTelegrams().size(), telegramsInside);
    };
    page.Transfer();
    hv.onGetText = nullptr;
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(page.LastOk());
    // After the transfer the buttons are enabled again and the busy mark is gone, so the view is
    // usable once more.
    EXPECT_TRUE(Enabled(xp::kCheck));
    EXPECT_TRUE(Enabled(xp::kTransfer));
    EXPECT_FALSE(hv.busy);
}

// ---- Display ------------------------------------------------------------------------------------------

TEST_F(ExtraSim, DisplayAndKeysOnBothDisplaySizes) {
    StartAdapter("-RAS");
    page.Shown();
    page.Ras();
    ASSERT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    for (auto k : kKeys) EXPECT_TRUE(Visible(k)) << k;
    // The small display shows two lines of eight characters each.
    EXPECT_EQ(view.controlText[std::string(xp::kDisplay)], "Lorvek  \nV 1.76  ");
    // "^" on the small display: code 04, then key 0 fetches the screen (the menu wraps to the greeting).
    page.Key(DisplayKey::Up);
    ASSERT_TRUE(page.LastOk());
    EXPECT_EQ(view.controlText[std::string(xp::kDisplay)], "Grüße   \nBär Köln");
    // The first telegram is the RAS screen fetch. The key sends its code at index 5, then a fetch
    // with 00 follows.
    EXPECT_EQ(Telegrams('D'), (std::vector<Bytes>{{0x01, 0x55, 0x44, 0x00, 0x00, 0x00, 0x00},  // RAS
                                                  {0x01, 0x55, 0x44, 0x00, 0x00, 0x04, 0x00},
                                                  {0x01, 0x55, 0x44, 0x00, 0x00, 0x00, 0x00}}));

    // An adapter with the large display, "MODEM" ticked: "^" is 08.
    ComCloseAll();
    // The link is closed before the simulator stops, so that the new simulator starts with the
    // port free.
    sim->Stop();
    lorvek::Config large;
    large.largeDisplay = true;
    // The restarted simulator's telegram list begins with the RAS fetch again, as the expectation
    // below shows. Sixteen-character lines show the large display.
    Start(large, false);
    page.Shown();
    hv.SetChecked(xp::kModem, true);
    page.Ras();
    ASSERT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(view.controlText[std::string(xp::kDisplay)], "Lorvek-Adapter  \nVersion 1.76    ");
    page.Key(DisplayKey::Up);
    ASSERT_TRUE(page.LastOk());
    EXPECT_EQ(view.controlText[std::string(xp::kDisplay)], "Grüße aus Köln  \nBärenstraße 5   ");
    page.Key(DisplayKey::Up);
    ASSERT_TRUE(page.LastOk());
    EXPECT_EQ(view.controlText[std::string(xp::kDisplay)], "Empfangspegel   \n▄▀█ gut ¡¿      ");
    // The click adds two telegrams, both with 00 at index 5. The screen stays the same.
    page.Key(DisplayKey::Dis);  // a click on the display
    ASSERT_TRUE(page.LastOk());
    EXPECT_EQ(view.controlText[std::string(xp::kDisplay)], "Empfangspegel   \n▄▀█ gut ¡¿      ");
    const std::vector<Bytes> want = {{0x01, 0x55, 0x44, 0x00, 0x00, 0x00, 0x00},  // RAS
                                     {0x01, 0x55, 0x44, 0x00, 0x00, 0x08, 0x00}, {0x01, 0x55, 0x44, 0x00, 0x00, 0x00, 0x00},
                                     {0x01, 0x55, 0x44, 0x00, 0x00, 0x08, 0x00}, {0x01, 0x55, 0x44, 0x00, 0x00, 0x00, 0x00},
                                     {0x01, 0x55, 0x44, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x55, 0x44, 0x00, 0x00, 0x00, 0x00}};
    EXPECT_EQ(Telegrams('D'), want);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ExtraSim, KeyCodeTenIsDoubledOnTheWire) {
    StartAdapter("-RAS");
    page.Shown();
    // No RAS comes first here: the key alone sends its code and fetches the screen.
    page.Key(DisplayKey::Down);  // 10 on both displays
    ASSERT_TRUE(page.LastOk());
    EXPECT_EQ(view.controlText[std::string(xp::kDisplay)], "Einstel-\nlungen  ");
    const Bytes sent = sim->BytesFromProgram();
    // On the raw bytes from the program, code 0x10 appears twice. The frame then ends with 0x10
    // 0x03, that is DLE and ETX.
    const Bytes doubled = {0x01, 0x55, 0x44, 0x00, 0x00, 0x10, 0x10, 0x00, 0x10, 0x03};
    // Searching the raw byte stream sees the doubling, which the decoded telegram list would not
    // show.
    EXPECT_NE(std::search(sent.begin(), sent.end(), doubled.begin(), doubled.end()), sent.end());
}

// ---- Errors, send and receive failures -----------------------------------------------------------------------

TEST_F(ExtraSim, RawErrorListAndItsFailureLines) {
    StartAdapter("-TUNING");
    page.Shown();
    // The second argument shows as "05h: ". The third byte and the four bytes form the second line
    // in hex, and the text lines are padded to eight characters.
    ASSERT_TRUE(sim->SetErrorBlock(1, 5, 0x03, {0x0A, 0x0B, 0x0C, 0x0D}, {"FIRST", "SECOND"}));
    page.ReadErrors();
    EXPECT_TRUE(page.LastOk());
    EXPECT_EQ(view.lists[std::string(xp::kRawErrorList)],
              (std::vector<std::string>{"05h: ", "03h: 0A 0B 0C 0D", "FIRST   ", "SECOND  "}));
    // The adapter refuses the request every time: a send failure.
    sim->NakNextFrames(4);
    page.ReadErrors();
    EXPECT_FALSE(page.LastOk());
    // The failure line replaces the earlier list content instead of being appended to it.
    EXPECT_EQ(view.lists[std::string(xp::kRawErrorList)], (std::vector<std::string>{"Senden an Kabel fehlerhaft"}));
    // The answer fails its block check: a receive failure.
    sim->CorruptNextBcc();
    page.ReadErrors();
    EXPECT_FALSE(page.LastOk());
    EXPECT_EQ(view.lists[std::string(xp::kRawErrorList)], (std::vector<std::string>{"Empfang vom Kabel fehlerhaft"}));
    // The error functions write their failures into their own list and raise no message box.
    EXPECT_TRUE(view.messages.empty()) << "the error functions report in their list";
}

TEST_F(ExtraSim, SendAndReceiveFailuresAreReported) {
    StartAdapter("-RAS");
    page.Shown();
    // Only the next answer is corrupted, so the check that follows works again.
    sim->CorruptNextBcc();
    page.Ras();
    EXPECT_FALSE(page.LastOk());
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Empfang vom Kabel fehlerhaft"}));
    // The write of a transfer is refused: nothing after it, the page keeps its fields.
    view.messages.clear();
    page.Check();
    ASSERT_TRUE(page.LastOk());
    hv.onGetText = [&](std::string_view control) {
        // Armed on the wait field read, the refusals hit the write and not the preceding settings
        // read.
        if (control == xp::kWait) sim->NakNextFrames(4);
    };
    page.Transfer();
    hv.onGetText = nullptr;
    EXPECT_FALSE(page.LastOk());
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Senden an Kabel fehlerhaft"}));
    EXPECT_EQ(Letters().back(), 'F') << "no error read, no restart after the failed write";
    // A silent adapter: the check's first read gets no answer.
    view.messages.clear();
    // The simulator stays silent for the rest of this test.
    sim->SetSilent(true);
    page.Check();
    EXPECT_FALSE(page.LastOk());
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Empfang vom Kabel fehlerhaft"}));
}

// ---- Boot setting ----------------------------------------------------------------------------------------------

TEST_F(ExtraSim, BootCodeWrittenThenAlreadySet) {
    StartAdapter();
    page.Shown();
    // Scripted answer for the page's question: the second choice.
    view.choices.push_back(1);  // "USB"
    page.Boot(BootButton::Mpi);
    ASSERT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].caption, "Zugangspunkt");
    // Unlike a transfer, the boot setting sends no error read between its write and the restart.
    EXPECT_EQ(Letters(), "FF!") << "read, write, restart";
    const Bytes want = {0x01, 0x55, 0x46, 0x57, 0x00, 0x55, 0xFF, 0x00, 0x00, 0x55, 0x55, 0x33, 0xFF,
                        0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Exactly two F telegrams: the read and the write. The write is taken by index.
    ASSERT_EQ(Telegrams('F').size(), 2u);
    const Bytes write = Telegrams('F')[1];
    ASSERT_EQ(write.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(write[i], want[i]) << "position " << i;
    // The test expects 0x33 at position 11 for the MPI boot button via USB. The multimaster test
    // expects 0x88 there.
    EXPECT_EQ(sim->SettingsBlock().at(11), 0x33);

    AwaitMode("loader");
    StartFirmware();
    view.messages.clear();
    const size_t before = Letters().size();
    // Passing the route directly means no question is asked and no scripted choice is needed.
    page.Boot(BootButton::Mpi, BootVia::Usb);
    ASSERT_TRUE(page.LastOk());
    // With the code already set, the write is skipped but the restart is still sent.
    EXPECT_EQ(Letters().substr(before), "F!") << "only the read and the restart";
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Bootoption ist schon gesetzt."}));
}

TEST_F(ExtraSim, MultimasterAsksNothing) {
    StartAdapter();
    page.Shown();
    page.Boot(BootButton::Multimaster);
    ASSERT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    EXPECT_TRUE(view.messages.empty());
    // Multimaster is expected to leave no question unanswered, since none is scripted.
    EXPECT_EQ(view.unanswered, 0);
    EXPECT_EQ(sim->SettingsBlock().at(11), 0x88);
}

// ---- Reset --------------------------------------------------------------------------------------------------------

TEST_F(ExtraSim, ResetSendsTheRestartAndClosesThePortItOpened) {
    StartAdapter();
    page.Shown();
    page.Reset();
    EXPECT_TRUE(page.LastOk());
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Reset wurde ausgelöst."}));
    // One V telegram goes out before the restart. Then the port the page opened itself is closed
    // again.
    EXPECT_EQ(Letters(), "V!");
    EXPECT_EQ(Telegrams('!')[0], (Bytes{0x01, 0x55, 0x21, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(IsComInit(0));
    AwaitMode("loader");
}

TEST_F(ExtraSim, ResetRefusedInRfc1006Mode) {
    lorvek::Config c;
    // With this version string the reset is refused before any restart telegram is sent.
    c.version = "P.LC";
    StartAdapter("", c);
    page.Shown();
    page.Reset();
    EXPECT_FALSE(page.LastOk());
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Update/Zugriff über Vantric im RFC1006 Mode nicht möglich.\n"
                                                        "Bitte stellen Sie im Vantric den RFC1006 Betrieb ab."}));
    EXPECT_TRUE(Telegrams('!').empty());
}

TEST_F(ExtraSim, ResetGivesUpAfterFiveAttempts) {
    StartAdapter();
    // Opened by the test beforehand, the port is expected to stay open after the failed reset.
    ASSERT_EQ(App().OpenLinkPort(19200, 8, 'O', 1), 1);  // open: the page leaves it open
    // The refusals far exceed the page's attempts, so every restart fails. The page stops after
    // five and reports a receive failure.
    sim->NakNextFrames(1000);
    page.Reset();
    EXPECT_FALSE(page.LastOk());
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Empfang vom Kabel fehlerhaft"}));
    EXPECT_EQ(Telegrams('!').size(), 5u);
    EXPECT_TRUE(IsComInit(0));
}

// ---- Hardware tests ------------------------------------------------------------------------------------------------

TEST_F(ExtraSim, FpgaLedAndRamTests) {
    StartAdapter("-TUNING -dpfull");
    page.Shown();
    // The page shows the value as eight hex digits and the second number as three decimal digits:
    // 7 gives "007".
    sim->SetFpgaTestAnswer(0x12AB34CD, 7);
    page.FpgaTest();
    ASSERT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(view.controlText[std::string(xp::kTestText)], "12AB34CD - 007");
    EXPECT_EQ(Telegrams('A').back(), (Bytes{0x01, 0x55, 0x41, 0x01, 0x00, 0x00, 0x00, 0x10, 0x03}));

    struct Case {
        const char* text;
        bool ram;
        Bytes request;
        const char* result;
    };
    // Each row gives the entered text, the test kind, the expected request and the shown result.
    // Lowercase hex is accepted, and an empty text sends zero.
    const Case cases[] = {
        {"1A2B", false, {0x01, 0x55, 0x54, 0x00, 0x1A, 0x2B, 0x00}, "1A2B1A2B"},
        {"ff", true, {0x01, 0x55, 0x54, 0x01, 0x00, 0xFF, 0x00}, "00FF00FF"},
        {"AA000000", true, {0x01, 0x55, 0x54, 0x01, 0x00, 0x00, 0x00}, "00000000"},
        {"EE000000", false, {0x01, 0x55, 0x54, 0x00, 0x00, 0x00, 0x00}, "00000000"},
        {"", false, {0x01, 0x55, 0x54, 0x00, 0x00, 0x00, 0x00}, "00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hv.SetText(xp::kTestText, c.text);
        c.ram ? page.RamTest() : page.LedTest();
        ASSERT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(Telegrams('T').back(), c.request);
        EXPECT_EQ(view.controlText[std::string(xp::kTestText)], c.result);
    }
    const size_t sent = Telegrams('T').size();
    for (const char* bad : {"12345", "XYZ", "12AB34CD"}) {
        SCOPED_TRACE(bad);
        view.messages.clear();
        hv.SetText(xp::kTestText, bad);
        page.LedTest();
        EXPECT_FALSE(page.LastOk());
        EXPECT_EQ(MessageTexts(), (std::vector<std::string>{Text(IDS_XP_TEST_VALUE_BAD)}));
    }
    // The refused values sent no T telegram, so the count is unchanged.
    EXPECT_EQ(Telegrams('T').size(), sent);
}

// ---- Factory functions ----------------------------------------------------------------------------------------------

// "Draxel Default" after a check of a large-flash adapter: the factory reset reads the areas at
// the flash offset the check measured (at offset 0 it would find other memory and refuse).
TEST_F(ExtraSim, FactoryResetUsesTheFlashOffsetOfTheCheck) {
    lorvek::Config c;
    c.largeFlash = true;
    StartAdapter("-NOT", c);
    // Both configuration areas get a sealed default record, with write counter 3 in the first area
    // and 2 in the second.
    for (uint32_t at : {kConfigArea1Write, kConfigArea2Write}) {
        ConfigRecord r = DefaultConfigRecord();
        Seal(r);
        r.SetWriteCounter(at == kConfigArea1Write ? 3 : 2);
        sim->WriteMemory(at, Bytes(r.bytes.begin(), r.bytes.end()));
    }
    page.Shown();
    page.Check();
    ASSERT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    // The check must have measured the large-flash offset before the factory reset, which relies
    // on it.
    EXPECT_EQ(page.FlashOffset(), kLargeFlashOffset);
    EXPECT_TRUE(Visible(xp::kDraxelDefault));
    page.DraxelDefault();
    EXPECT_TRUE(page.LastOk()) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{Text(IDS_CFA_FACTORY_OK)}));
}

}  // namespace
}  // namespace tv
