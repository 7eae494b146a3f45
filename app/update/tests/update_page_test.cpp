// The update page's logic against the simulated adapter: the version check of each kind of
// adapter (second generation with type byte and baud probe, first-generation Fennic, boot
// loader, none, an old cable that talks by itself), its cancel points, the enable rules,
// PPI-BOOT aus, factory settings, the warning field and an update run from the page.
#include "engine_sim_fixture.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "config_access.h"
#include "config_record.h"
#include "strings.h"
#include "update_page.h"

namespace tv::test {
namespace {

// A scripted view with two ways to press "Abbruch" (or Escape): at once, when `pressWhen` first
// holds after an output of the page; or from another thread, some time after `armWhen` first
// held (a user's key press does not wait for the page). The flag is read only where the page tests
// it; the program time of the press is kept, so a test can measure how soon the page stopped.
class PageView : public ScriptedView {
public:
    std::function<bool(const PageView&)> pressWhen, armWhen;
    uint32_t pressedAt = 0;
    bool pressed = false;
    std::atomic<bool> armed{false}, asyncCancel{false};
    std::atomic<uint32_t> asyncPressedAt{0};
    uint32_t cancelShownAt = 0;  // "Abbruch durch Benutzer": the page took the press

    void Reset() {
        static_cast<ScriptedView&>(*this) = ScriptedView();
        pressWhen = armWhen = nullptr;
        pressed = false;
        armed = asyncCancel = false;
        cancelShownAt = 0;
    }
    void SetText(std::string_view control, std::string_view text) override {
        ScriptedView::SetText(control, text);
        if (control == upd::kStatusLine && text == Text(IDS_UPD_CANCELLED) && cancelShownAt == 0)
            cancelShownAt = ComClock();
        Press();
    }
    void ProgressStep(std::string_view bar) override {
        ScriptedView::ProgressStep(bar);
        Press();
    }
    bool CancelRequested() override { return asyncCancel || ScriptedView::CancelRequested(); }
    void ClearCancel() override {
        asyncCancel = false;
        ScriptedView::ClearCancel();
    }
    bool Saw(std::string_view control, const std::string& text) const {
        for (const auto& t : TextsOf(control))
            if (t == text) return true;
        return false;
    }
    bool SawStatus(const std::string& text) const { return Saw(upd::kStatusLine, text); }

private:
    void Press() {
        if (!armed && armWhen && armWhen(*this)) armed = true;
        if (pressed || !pressWhen || !pressWhen(*this)) return;
        pressed = true;
        cancel = true;
        pressedAt = ComClock();
    }
};

// Presses "Abbruch" from its own thread `realDelayMs` after the view was armed.
class Presser {
public:
    Presser(PageView& view, int realDelayMs)
        : thread_([&view, realDelayMs, this] {
              while (!view.armed && !stop_) usleep(1000);
              if (stop_) return;
              usleep(static_cast<useconds_t>(realDelayMs) * 1000);
              view.asyncPressedAt = ComClock();
              view.asyncCancel = true;
              done_ = true;
          }) {}
    ~Presser() {
        stop_ = true;
        thread_.join();
    }
    bool Done() const { return done_; }

private:
    std::atomic<bool> stop_{false}, done_{false};
    std::thread thread_;
};

// Program milliseconds the page may take beyond its one-second tick to stop: room for the test's
// own thread scheduling (80 ms of real time at the time scale of these tests), well short of the
// tick after the next one.
constexpr uint32_t kStopSlackMs = 800;

std::string VersionOf(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", v / 100, v % 100);
    return text;
}

// The log list without character traces and countdowns, for failure messages.
std::string LogText(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& line : log)
        if (line.rfind("< ", 0) != 0 && line.rfind("Warte auf Antwort", 0) != 0) out += line + "\n";
    return out;
}

bool EndsWithNoCaseForTest(const std::string& path, std::string_view end) {
    return path.size() >= end.size() && ToLowerAscii(path.substr(path.size() - end.size())) == ToLowerAscii(end);
}

// The adapter's receive time-out runs on the scaled clock, the program's pause between the
// characters it sends during the version check (2 ms) does not: at the adapter's own 500 ms a busy
// machine would break a frame in two. Four times that (200 ms of real time here) still lets the
// adapter drop a broken frame well within the program's wait for its answer.
constexpr uint32_t kPatientReceiveMs = 2000;

lorvek::Model SimModel(int modelCode) { return static_cast<lorvek::Model>(modelCode + 1); }

class PageSim : public EngineSim {
protected:
    void TearDown() override {
        StopOldCable();
        App().commandLine.clear();
        EngineSim::TearDown();
    }

    // A second-generation adapter of `modelCode` with firmware `from` and OS files of version `to`.
    void SecondGen(int modelCode, int from, int to, lorvek::Config c = {}) {
        c.model = SimModel(modelCode);
        c.version = VersionOf(from);
        c.receiveTimeoutMs = kPatientReceiveMs;
        Start(c, false);
        const OsFileKind& kind = OsKindForModel(static_cast<uint8_t>(modelCode));
        Flash(FirmwareImage(kind, from, 0x40000, 3));
        sim->WriteMemory(0x2FF8, {'1', '.', '1', '1'});  // the image covered the special loader's version
        before_ = sim->ReadMemory(0, 0x80000);
        image_ = FirmwareImage(kind, to, 0x40000, 4);
        WriteOsFile(OsFileName(kind, to), WithTrailer(image_));
        WriteLoaders(kind.specialLoader);
    }

    // A first-generation cable with firmware `from` and a .UPD file of version `to`; a valid record.
    void Fennic(int from, int to) {
        lorvek::Config c;
        c.model = lorvek::Model::Fennic;
        c.version = VersionOf(from);
        c.receiveTimeoutMs = kPatientReceiveMs;
        Start(c, false);
        std::vector<uint8_t> record(512, 0xFF);
        std::memcpy(&record[2], "Adapter Name", 13);
        record[0x1A0] = 0xEE;
        sim->WriteMemory(0x1000, record);
        image_ = FirmwareImage(kFennicKind, to, 0x20000, 5);
        WriteOsFile(OsFileName(kFennicKind, to), to <= 172 ? WithTrailer(image_) : image_);
        WriteLoaders("mpiurl.up2");
    }

    void WriteLoaders(const char* specialLoader) {
        WriteOsFile("LOADER.BIN", BuildLoaderImage(51200, 2));
        WriteOsFile("LOADER.UPD", BuildLoaderImage(51200, 1));
        if (specialLoader) WriteOsFile(specialLoader, WithTrailer(SpecialLoaderImage("1.11")));
    }

    // The "TELE" link of the main window's "Direkt" button: no baud probe, the update at 19200.
    // Tests whose point is not the rate use it: on a busy machine the simulated loader can take
    // the port's slow reopen at 115200 for a return to 19200 and fall back.
    static void TeleLink() {
        App().charTimeout = kRemoteCharTimeout;
        App().longTimeout = kRemoteLongTimeout;
    }

    bool Enabled(std::string_view control) const {
        auto it = pv.enabled.find(control);
        return it != pv.enabled.end() && it->second;
    }
    bool Visible(std::string_view control) const {
        auto it = pv.visible.find(control);
        return it != pv.visible.end() && it->second;
    }
    std::string Status() const {
        auto it = pv.controlText.find(upd::kStatusLine);
        return it == pv.controlText.end() ? "" : it->second;
    }

    // An old first-generation cable on a pseudo-terminal of its own: each time the line comes to
    // 9600 baud (the rate of the even-parity probe) it sends `text` once, as nothing at another
    // rate would reach the PC intact.
    void OldCable(const std::string& text) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        char name[256];
        ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
        slave_ = open(name, O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        setenv("TOLVANE_PORTS", (std::string("COM1=") + name).c_str(), 1);
        stopPeer_ = false;
        peer_ = std::thread([this, text] {
            bool sent = false;
            while (!stopPeer_) {
                termios t{};
                const bool at9600 = tcgetattr(slave_, &t) == 0 && cfgetospeed(&t) == B9600;
                if (at9600 && !sent) {
                    usleep(30000);  // after the program's open
                    sent = write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                }
                if (!at9600) sent = false;
                char sink[256];
                while (read(master_, sink, sizeof sink) > 0) {
                }
                usleep(5000);
            }
        });
    }

    void StopOldCable() {
        if (peer_.joinable()) {
            stopPeer_ = true;
            peer_.join();
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        master_ = slave_ = -1;
    }

    PageView pv;
    UpdatePage page{pv};
    std::vector<uint32_t> colours;
    std::vector<bool> pageControls;
    std::vector<uint8_t> before_, image_;

private:
    int master_ = -1, slave_ = -1;
    std::thread peer_;
    std::atomic<bool> stopPeer_{false};

protected:
    void SetUp() override {
        EngineSim::SetUp();
        page.hooks.warningColour = [this](uint32_t c) { colours.push_back(c); };
        page.hooks.enablePageControls = [this](bool on) { pageControls.push_back(on); };
    }
};

// ---- Version check -----------------------------------------------------------------------------

struct ModelCase {
    int simModel;         // model code of the simulated adapter
    int version;
    int modelCode;        // as the check finds it
    const char* specialLoader;  // its version text at 0x2FF8
    bool renewal;         // replace-special-loader flag
    bool configBackup;
    bool s5Marker;        // "S" at byte 95 of the block at 0x3100
    bool direct;          // direct link: the baud probe finds 115200; else TELE, 19200 without a probe
};                        // (direct cases first: the TELE setting stays for the rest)

TEST_F(PageSim, SecondGenerationCheckReadsTheTypeByteAndProbesTheBaud) {
    const ModelCase cases[] = {
        {0, 176, 0, "1.11", false, false, false, true},
        {7, 176, 7, "1.11", false, false, false, true},
        {1, 150, 1, "1.11", true, false, false, false},  // Modrix below V1.53
        {6, 176, 6, "1.11", false, false, false, false}, // Quintra by its type byte 0xDF
        {0, 176, 6, "1.11", false, false, true, false},  // type byte 0xFF of V2.42 or older with the S5 marker
        {0, 176, 0, "1.05", true, true, false, false},   // an older special loader: renewed, areas backed up
        {0, 176, 0, "1.10", true, false, false, false},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.modelCode) + " " + c.specialLoader);
        SecondGen(c.simModel, c.version, 190);
        sim->WriteMemory(0x2FF8, std::vector<uint8_t>(c.specialLoader, c.specialLoader + 4));
        if (!c.direct) TeleLink();
        if (c.s5Marker) {
            sim->WriteMemory(0x3100 + kQuintraMarkerAt, {'S'});
            WriteOsFile(OsFileName(OsKindForModel(6), 190), WithTrailer(FirmwareImage(OsKindForModel(6), 190, 0x40000)));
        }
        page.Start();
        ASSERT_TRUE(page.VersionCheckEnabled());
        page.VersionCheck();
        const UpdateContext& ctx = page.Context();
        EXPECT_TRUE(ctx.versionOk) << LogText(ctx.log);
        EXPECT_TRUE(ctx.secondGenFamily);
        EXPECT_EQ(ctx.modelCode, c.modelCode);
        EXPECT_EQ(ctx.displayedAdapterVersion, "V" + VersionOf(c.version));
        EXPECT_EQ(pv.controlText[std::string(upd::kAdapterVersion)], "V" + VersionOf(c.version));
        EXPECT_EQ(pv.controlText[std::string(upd::kFileVersion)], "V1.90");
        EXPECT_EQ(page.WarningText(), c.direct ? "Gerät gefunden\n115,2KBaud" : "Gerät gefunden\n19,2KBaud");
        EXPECT_EQ(ctx.updateBaud, c.direct ? 115200u : 19200u);
        EXPECT_EQ(ctx.replaceSpecialLoader, c.renewal);
        EXPECT_EQ(ctx.configBackup, c.configBackup);
        EXPECT_TRUE(EndsWithNoCaseForTest(ctx.osPath, OsKindForModel(static_cast<uint8_t>(c.modelCode)).extension));
        EXPECT_TRUE(page.UpdateAllowed());
        EXPECT_TRUE(Enabled(upd::kUpdate));
        EXPECT_TRUE(Enabled(upd::kVersionCheck));
        EXPECT_FALSE(Enabled(upd::kCancel));
        EXPECT_TRUE(pv.SawStatus("Kabeltyp lesen"));
        EXPECT_TRUE(pv.SawStatus("Baudraten prüfen"));
        EXPECT_FALSE(pv.SawStatus("Vantric Reconnect"));
        EXPECT_EQ(pv.unanswered, 0);
        EXPECT_TRUE(pv.messages.empty()) << pv.messages.front().text;
        // The check leaves the port closed and the link settings as they were.
        EXPECT_FALSE(IsComInit(0));
        EXPECT_EQ(App().linkBaud, 19200);
        ComCloseAll();
        sim->Stop();
        pv.Reset();
        page.Context() = UpdateContext();
    }
}

struct FennicCase {
    const char* name;
    int version, file;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> memory;  // written before the check
    bool specialFirstStep, largeFlash;
};

TEST_F(PageSim, FirstGenerationCheckProbesTheConfigurationArea) {
    std::vector<uint8_t> large(128, 0x00);
    large[0x20] = 0xEE;
    const std::vector<uint8_t> empty(128, 0xFF);
    const FennicCase cases[] = {
        {"V1.76", 176, 178, {}, false, false},
        {"2 MB flash", 176, 178, {{0x1FF00, large}}, false, true},
        {"V1.68, empty area", 168, 172, {{0x1180, empty}}, true, false},
        {"V1.68, record present", 168, 172, {}, false, false},
    };
    for (const FennicCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fennic(c.version, c.file);
        for (const auto& [address, bytes] : c.memory) sim->WriteMemory(address, bytes);
        page.Start();
        page.VersionCheck();
        const UpdateContext& ctx = page.Context();
        EXPECT_TRUE(ctx.versionOk);
        EXPECT_FALSE(ctx.secondGenFamily);
        EXPECT_FALSE(ctx.blockProtocol);
        EXPECT_EQ(ctx.displayedAdapterVersion, "V" + VersionOf(c.version));
        EXPECT_EQ(page.WarningText(), "Fennic gefunden");
        EXPECT_EQ(ctx.specialFirstStep, c.specialFirstStep);
        EXPECT_EQ(ctx.largeFlashHardware, c.largeFlash);
        EXPECT_FALSE(pv.SawStatus("Baudraten prüfen"));
        EXPECT_TRUE(pv.SawStatus("Konfigbereich lesen, noch 10s"));
        EXPECT_EQ(pv.SawStatus("Konfigbereich lesen"), c.version == 168);
        EXPECT_TRUE(EndsWithNoCaseForTest(ctx.osPath, ".upd"));
        EXPECT_TRUE(Enabled(upd::kUpdate));
        EXPECT_TRUE(Enabled(upd::kFactorySettings));  // a first-generation cable that answered
        EXPECT_TRUE(pv.messages.empty()) << pv.messages.front().text;
        ComCloseAll();
        sim->Stop();
        pv.Reset();
        page.Context() = UpdateContext();
    }
}

TEST_F(PageSim, AdapterInItsBootLoaderIsNamedByItsTypeByteAndMayBeUpdated) {
    lorvek::Config c;
    c.bootLoader = true;
    c.specialLoaderVersion = "1.11";
    SecondGen(5, 176, 190, c);  // Telvar
    // A file of another kind chosen before: dropped once the type byte is known.
    WriteOsFile("MPIV190.UPD", FirmwareImage(kFennicKind, 190, 0x20000));
    page.Context().osPath = ToLowerAscii(home_ + "/BS/MPIV190.UPD");
    page.Start();
    EXPECT_EQ(pv.controlText[std::string(upd::kFileVersion)], "V1.90");
    page.VersionCheck();
    const UpdateContext& ctx = page.Context();
    EXPECT_TRUE(ctx.versionOk);
    EXPECT_TRUE(ctx.inLoader);
    EXPECT_EQ(ctx.rawAdapterVersion, "V..RL");
    EXPECT_EQ(pv.controlText[std::string(upd::kAdapterVersion)], "URLd");
    EXPECT_EQ(ctx.modelCode, 5);
    EXPECT_EQ(page.WarningText(), "Telvar gefunden\n19,2KBaud");
    EXPECT_TRUE(ctx.replaceSpecialLoader);  // in the boot loader: always
    EXPECT_FALSE(ctx.configBackup);         // special loader 1.11 keeps the configuration
    EXPECT_TRUE(EndsWithNoCaseForTest(ctx.osPath, ".upt"));
    EXPECT_TRUE(page.UpdateAllowed());
    EXPECT_TRUE(Enabled(upd::kUpdate));
    // The boot loader was read with the block protocol: "b", then reads at 0x2FF8 and 0x3180.
    const auto sent = sim->BytesFromProgram();
    const std::vector<uint8_t> read2ff8 = {0x40, 0x00, 0x2F, 0xF8};
    const std::vector<uint8_t> read3180 = {0x40, 0x00, 0x31, 0x80};
    EXPECT_NE(std::search(sent.begin(), sent.end(), read2ff8.begin(), read2ff8.end()), sent.end());
    EXPECT_NE(std::search(sent.begin(), sent.end(), read3180.begin(), read3180.end()), sent.end());
}

TEST_F(PageSim, NoAdapterLeavesTheVersionsUnknownAndUpdateDisabled) {
    SecondGen(0, 176, 178);
    sim->SetSilent(true);
    page.Start();
    page.VersionCheck();
    const UpdateContext& ctx = page.Context();
    EXPECT_FALSE(ctx.versionOk);
    EXPECT_TRUE(pv.SawStatus("keine antwort vom Kabel (Urloader)"));
    EXPECT_EQ(pv.controlText[std::string(upd::kAdapterVersion)], "V?.??");
    EXPECT_FALSE(Enabled(upd::kUpdate));
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_TRUE(Enabled(upd::kLogButton));
    EXPECT_FALSE(Enabled(upd::kCancel));
    EXPECT_FALSE(Visible(upd::kWarning));
    EXPECT_FALSE(OldCableMode());
    // Five STX attempts, then the wait for the boot loader, then the even-parity probe at 9600 and 19200.
    const auto t = sim->Transcript();
    size_t stx = 0;
    bool at9600 = false;
    for (const auto& b : t) {
        if (b.fromProgram && b.value == 0x02 && b.baud == 19200) ++stx;
        at9600 = at9600 || b.baud == 9600;
    }
    EXPECT_EQ(stx, static_cast<size_t>(kVersionAttempts));
    EXPECT_EQ(pageControls.back(), true);
}

TEST_F(PageSim, EscapeDuringTheBootLoaderWaitStopsTheCheckWithinASecond) {
    SecondGen(0, 176, 178);
    sim->SetSilent(true);
    page.Start();
    pv.armWhen = [](const PageView& v) { return v.SawStatus(TextF(IDS_UPD_WAIT_ANSWER, 58)); };
    {
        Presser presser(pv, 30);
        page.VersionCheck();
        ASSERT_TRUE(presser.Done());
    }
    EXPECT_LE(ComClock() - pv.asyncPressedAt, 1000u + kStopSlackMs);
    EXPECT_TRUE(pv.SawStatus("Abbruch durch Benutzer"));
    EXPECT_EQ(Status(), "Abbruch durch Benutzer [8]");
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_TRUE(Enabled(upd::kLogButton));
    EXPECT_FALSE(Enabled(upd::kCancel));
    EXPECT_FALSE(Enabled(upd::kUpdate));
    // The even-parity probe did not run.
    for (const auto& b : sim->Transcript()) EXPECT_NE(b.baud, 9600u);
}

struct OldCableCase {
    const char* sends;
    const char* status;
    int message;
};

TEST_F(PageSim, OldCableAnsweringOnlyWithEvenParityIsRecognised) {
    const OldCableCase cases[] = {
        {"LVK V1.68", "V1.68 erkannt / kein Update", IDS_UPP_V168_MESSAGE},
        {"LVK V1.30", Text(IDS_UPP_OLD_FENNIC), IDS_UPP_OLD_FENNIC},
    };
    WriteLoaders("mpiurl.up2");
    for (const OldCableCase& c : cases) {
        SCOPED_TRACE(c.sends);
        OldCable(c.sends);
        page.Start();
        ASSERT_TRUE(page.VersionCheckEnabled());
        page.VersionCheck();
        EXPECT_TRUE(OldCableMode());
        EXPECT_EQ(page.Context().rawAdapterVersion, std::string(c.sends + 4, 5));
        EXPECT_TRUE(pv.SawStatus(c.status));
        ASSERT_FALSE(pv.messages.empty());
        EXPECT_EQ(pv.messages.back().text, Text(c.message));
        EXPECT_FALSE(page.Context().versionOk);
        EXPECT_FALSE(Enabled(upd::kUpdate));
        EXPECT_FALSE(Enabled(upd::kFactorySettings));
        EXPECT_TRUE(Enabled(upd::kVersionCheck));
        StopOldCable();
        ComCloseAll();
        OldCableMode() = false;
        pv.Reset();
        page.Context() = UpdateContext();
    }
}

struct CancelCase {
    const char* pressAt;  // status text
    int point;
};

TEST_F(PageSim, CancelPointsOfTheVersionCheck) {
    const CancelCase cases[] = {
        {"Suche Dateien, Spezial-Loader", 1},
        {"COM existiert", 2},
        {"Baudraten prüfen", 3},
        {"Konfigbereich lesen, noch 10s", 4},
        {"Kabeltyp lesen", 5},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.pressAt);
        SecondGen(0, 176, 178);
        TeleLink();
        page.Start();
        pv.pressWhen = [&c](const PageView& v) { return v.SawStatus(c.pressAt); };
        page.VersionCheck();
        ASSERT_TRUE(pv.pressed);
        EXPECT_EQ(Status(), "Abbruch durch Benutzer [" + std::to_string(c.point) + "]");
        EXPECT_TRUE(page.Context().cancel);
        EXPECT_TRUE(Enabled(upd::kVersionCheck));
        EXPECT_TRUE(Enabled(upd::kLogButton));
        EXPECT_FALSE(Enabled(upd::kCancel));
        EXPECT_FALSE(Enabled(upd::kUpdate));
        EXPECT_FALSE(page.UpdateAllowed());
        EXPECT_EQ(pageControls.back(), true);
        EXPECT_FALSE(IsComInit(0));
        // The waits of the check stop at their next second (the baud probe's closing pause excepted).
        if (c.point == 4) {
            EXPECT_LE(ComClock() - pv.pressedAt, 1000u + kStopSlackMs);
        }
        ComCloseAll();
        sim->Stop();
        pv.Reset();
        page.Context() = UpdateContext();
    }
}

// ---- Enable rules --------------------------------------------------------------------------------

TEST_F(PageSim, PageStartEnablesByPortAndOptions) {
    SecondGen(0, 176, 178);
    struct {
        const char* options;
        bool tuning, factory, emergency;
    } cases[] = {{"", false, false, false}, {" -TUNING -WE -NOT", true, true, true}, {" -WE", false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        App().commandLine = c.options;
        page.Start();
        EXPECT_TRUE(page.VersionCheckEnabled());
        EXPECT_TRUE(Enabled(upd::kVersionCheck));
        EXPECT_FALSE(Enabled(upd::kUpdate));
        EXPECT_FALSE(Enabled(upd::kCancel));
        EXPECT_TRUE(Enabled(upd::kLogButton));
        EXPECT_EQ(Enabled(upd::kFactorySettings), c.factory);
        EXPECT_EQ(Visible(upd::kPpiBootOff), c.tuning);
        EXPECT_EQ(Enabled(upd::kPpiBootOff), c.tuning);
        EXPECT_EQ(Visible(upd::kEmergencyLoader), c.emergency);
        EXPECT_EQ(Enabled(upd::kEmergencyLoader), c.emergency);
        EXPECT_FALSE(Visible(upd::kWarning));
        EXPECT_EQ(page.WarningColour(), 0u);
        EXPECT_FALSE(IsComInit(0));  // the probe closed the port again
    }
    // A port outside the map: no Versionscheck; once it exists, showing the page enables it.
    App().commandLine.clear();
    App().port = 1;
    page.Start();
    EXPECT_FALSE(Enabled(upd::kVersionCheck));
    setenv("TOLVANE_PORTS", ("COM1=" + sim->SlavePath() + ";COM2=" + sim->SlavePath()).c_str(), 1);
    page.Shown();
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    // Port numbers from 16 on are never offered.
    App().port = 16;
    page.Shown();
    EXPECT_FALSE(Enabled(upd::kVersionCheck));
}

TEST_F(PageSim, AdapterReportingItsPlcConfigurationIsShownAsPlcAndRefused) {
    SecondGen(0, 176, 178);
    sim->Stop();
    lorvek::Config c;
    c.model = lorvek::Model::Draxel;
    c.version = "..LC";
    c.receiveTimeoutMs = kPatientReceiveMs;
    Start(c, false);
    TeleLink();
    page.Start();
    page.VersionCheck();
    EXPECT_EQ(page.Context().rawAdapterVersion, "V..LC");
    EXPECT_EQ(pv.controlText[std::string(upd::kAdapterVersion)], "PLC");
    EXPECT_FALSE(page.UpdateAllowed());
    EXPECT_FALSE(Enabled(upd::kUpdate));
    EXPECT_TRUE(pv.SawStatus("Kabelupdate nicht erlaubt"));
    ASSERT_FALSE(pv.messages.empty());
    EXPECT_EQ(pv.messages.back().text, Text(IDS_OS_RFC1006));
}

TEST_F(PageSim, EqualVersionsAreRefusedByTheCheck) {
    Fennic(178, 178);
    page.Start();
    page.VersionCheck();
    EXPECT_TRUE(page.Context().versionOk);
    EXPECT_FALSE(page.UpdateAllowed());
    EXPECT_FALSE(Enabled(upd::kUpdate));
    EXPECT_TRUE(pv.SawStatus("Kabelupdate nicht erlaubt"));
    ASSERT_FALSE(pv.messages.empty());
    EXPECT_EQ(pv.messages.back().text, Text(IDS_OS_NOT_NEEDED));
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
}

// ---- Update from the page ------------------------------------------------------------------------

TEST_F(PageSim, UpdateFromThePageWritesTheFirmwareUnderTheRedWarning) {
    SecondGen(0, 176, 178);
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.UpdateAllowed());
    colours.clear();
    // While the update runs: the warning field red and showing the warning, only Abbruch enabled.
    bool seenRunning = false;
    pv.pressWhen = [&](const PageView& v) {
        auto on = [&](std::string_view c) {
            auto it = v.enabled.find(c);
            return it != v.enabled.end() && it->second;
        };
        if (v.progress.count(std::string(upd::kMainProgramBar)) && v.progress.at(std::string(upd::kMainProgramBar)) > 0 &&
            !seenRunning) {
            seenRunning = true;
            EXPECT_EQ(page.WarningColour(), kWarningRed);
            EXPECT_EQ(v.controlText.at(std::string(upd::kWarning)), Text(IDS_UPD_RUNNING_WARNING));
            EXPECT_TRUE(v.visible.at(std::string(upd::kWarning)));
            EXPECT_TRUE(on(upd::kCancel));
            for (auto c : {upd::kVersionCheck, upd::kUpdate, upd::kFactorySettings, upd::kLogButton})
                EXPECT_FALSE(on(c)) << c;
            EXPECT_EQ(pageControls.back(), false);
        }
        return false;
    };
    page.RunUpdate();
    EXPECT_TRUE(seenRunning);
    ASSERT_FALSE(pv.messages.empty());
    EXPECT_EQ(pv.messages.back().text, "Update ausgeführt V 1.78");
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
    EXPECT_TRUE(sim->FirmwareValid());
    ExpectProgramWritten(sim->ReadMemory(0, 0x80000), image_, before_);
    // Afterwards: warning gone and its colour back, the enable rules of the end step.
    EXPECT_EQ(colours, (std::vector<uint32_t>{kWarningRed, 0}));
    EXPECT_FALSE(Visible(upd::kWarning));
    EXPECT_EQ(pv.controlText[std::string(upd::kAdapterVersion)], "V1.78");
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_TRUE(Enabled(upd::kLogButton));
    EXPECT_FALSE(Enabled(upd::kUpdate));
    EXPECT_FALSE(Enabled(upd::kCancel));
    EXPECT_FALSE(Enabled(upd::kFactorySettings));  // second generation without -WE
    EXPECT_EQ(pageControls.back(), true);
    EXPECT_FALSE(IsComInit(0));
    EXPECT_EQ(App().linkBaud, 19200);
    // The log list holds the status texts, the log texts and the character traces, in order.
    const auto& log = page.Log();
    auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    EXPECT_LT(at("Suche Dateien, Spezial-Loader"), at("Starte Update im Kabel"));
    EXPECT_LT(at("Starte Update im Kabel"), at("Betriebssystem schreiben"));
    EXPECT_LT(at("Betriebssystem schreiben"), static_cast<long>(log.size()));
    EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("< ", 0) == 0; }),
              log.end());
    std::vector<std::string> shown;
    page.hooks.showLog = [&](const std::vector<std::string>& lines) { shown = lines; };
    page.ShowLog();
    EXPECT_EQ(shown, log);
}

// A special loader older than 1.11: the update renews it, the page's own version check finds the
// adapter in its boot loader, and the update runs a second time without the user starting it.
TEST_F(PageSim, SpecialLoaderRenewalRunsTheCheckAndTheUpdateAgain) {
    SecondGen(0, 176, 178);
    sim->WriteMemory(0x2FF8, {'1', '.', '0', '9'});
    App().commandLine = " -serv";  // the renewal resets the link settings: a direct link again
    TeleLink();
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.UpdateAllowed());
    ASSERT_TRUE(page.Context().replaceSpecialLoader);
    const auto areasBefore = sim->ReadMemory(0x3000, 0x5000);
    // Unattended, as with --yes: every question would be answered yes.
    pv.answers = {Answer::Yes,   // renew the special loader
                  Answer::Yes};  // (the run chained from the boot loader keeps the configuration: not asked)
    page.RunUpdate();
    EXPECT_EQ(pv.unanswered, 0) << LogText(page.Log());
    EXPECT_EQ(pv.answers.size(), 1u);
    EXPECT_FALSE(Contains(page.Log(), "Werkseinstellungen ausführen Benutzer fragen"));
    EXPECT_TRUE(Contains(page.Log(), "Konfig korrigiert"));
    const auto areasAfter = sim->ReadMemory(0x3000, 0x5000);
    EXPECT_TRUE(std::equal(areasAfter.begin(), areasAfter.begin() + 0x1000, areasBefore.begin()));  // area 1
    EXPECT_TRUE(std::equal(areasAfter.begin() + 0x4000, areasAfter.end(), areasBefore.begin() + 0x4000));  // area 2
    EXPECT_EQ(sim->ReadMemory(0x2FF8, 4), (std::vector<uint8_t>{'1', '.', '1', '1'}));
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
    EXPECT_TRUE(sim->FirmwareValid());
    ASSERT_FALSE(pv.messages.empty());
    EXPECT_EQ(pv.messages.back().text, "Update ausgeführt V 1.78");
    EXPECT_TRUE(pv.SawStatus("nächster Update Starten"));
    // The check inside the update found the boot loader; the page ends idle.
    EXPECT_TRUE(pv.Saw(upd::kAdapterVersion, "URLd"));
    EXPECT_EQ(pv.controlText[std::string(upd::kAdapterVersion)], "V1.78");
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_FALSE(Enabled(upd::kUpdate));
    EXPECT_FALSE(Enabled(upd::kCancel));
    EXPECT_EQ(pageControls.back(), true);
    EXPECT_EQ(page.WarningColour(), 0u);
    EXPECT_FALSE(IsComInit(0));
}

TEST_F(PageSim, EscapeDuringTheUpdateStopsItWithinASecond) {
    SecondGen(0, 176, 178);
    TeleLink();
    App().commandLine = " -NOT -WE";
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.UpdateAllowed());
    // The adapter stops answering in the middle of the program; the user presses Escape while
    // the page waits for it.
    bool silenced = false;
    pv.armWhen = [&](const PageView& v) {
        auto it = v.progress.find(upd::kMainProgramBar);
        if (!silenced && it != v.progress.end() && it->second > 0x8000) {
            silenced = true;
            sim->SetSilent(true);
        }
        return silenced && v.SawStatus(TextF(IDS_UPD_WAIT_ANSWER, 9));
    };
    {
        Presser presser(pv, 30);
        page.RunUpdate();
        ASSERT_TRUE(presser.Done());
    }
    // The wait takes the press at its next second; the engine then spends one more second on the
    // closing block (so that the adapter sees its program as incomplete) and ends the update.
    ASSERT_NE(pv.cancelShownAt, 0u);
    EXPECT_LE(pv.cancelShownAt - pv.asyncPressedAt, 1000u + kStopSlackMs);
    EXPECT_LE(ComClock() - pv.asyncPressedAt, 2000u + kStopSlackMs);
    EXPECT_TRUE(page.Context().cancel);
    EXPECT_TRUE(pv.SawStatus("Abbruch durch Benutzer"));
    EXPECT_TRUE(std::find(page.Log().begin(), page.Log().end(), "BSUpdate Fehler1") != page.Log().end());
    EXPECT_FALSE(sim->FirmwareValid());
    EXPECT_FALSE(Enabled(upd::kCancel));
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_EQ(page.WarningColour(), 0u);
    EXPECT_FALSE(Visible(upd::kWarning));
    // The buttons that the options offer are back after the end step.
    EXPECT_TRUE(Enabled(upd::kEmergencyLoader));
    EXPECT_TRUE(Enabled(upd::kFactorySettings));
}


// ---- Configuration of an adapter found in its boot loader ----------------------------------------------

// A user's record: the factory's production date and type byte, a user's name and settings in
// the modem, Internet and LAN regions; sealed, with its write counter.
ConfigRecord UserRecord(uint8_t typeByte, uint16_t counter) {
    ConfigRecord r = DefaultConfigRecord();
    std::memcpy(&r.bytes[0x002], "Werkstatt 3", 12);
    std::memcpy(&r.bytes[0x180], "170320241130", 12);
    r[0x1A0] = 0xEE;
    r[0x1A2] = typeByte;
    for (size_t i = 0xE00; i < 0xFFE; ++i) r[i] = static_cast<uint8_t>(i * 7 + 1);
    Seal(r);
    r.SetWriteCounter(counter);
    return r;
}

ConfigRecord NeverWritten() {
    ConfigRecord r;
    r.bytes.fill(0xFF);
    return r;
}

std::vector<uint8_t> Raw(const ConfigRecord& r) { return std::vector<uint8_t>(r.bytes.begin(), r.bytes.end()); }

struct Areas {
    ConfigRecord area1, area2;
    const ConfigRecord& Current() const {
        return SelectCurrentArea(area1.WriteCounter(), area2.WriteCounter()) == ConfigArea::Area1 ? area1 : area2;
    }
};

// Both areas as the flash holds them (written at 0x3000 and 0x7000 whatever the flash size).
Areas FlashAreas(const lorvek::Simulator& sim) {
    Areas a;
    const auto b1 = sim.ReadMemory(0x3000, kConfigRecordSize), b2 = sim.ReadMemory(0x7000, kConfigRecordSize);
    std::copy(b1.begin(), b1.end(), a.area1.bytes.begin());
    std::copy(b2.begin(), b2.end(), a.area2.bytes.begin());
    return a;
}

size_t AreaWrites(const lorvek::Simulator& sim) {
    const std::vector<uint32_t> writes = sim.LoaderWrites();
    return static_cast<size_t>(std::count_if(writes.begin(), writes.end(), [](uint32_t a) {
        return (a >= 0x3000 && a < 0x4000) || (a >= 0x7000 && a < 0x8000);
    }));
}

// The factory record rebuilt from `real`: the name back to "Adapter Name", the production date and
// the type byte kept, sealed.
void ExpectFactoryRecord(const ConfigRecord& r, const ConfigRecord& real) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes[0x002]), 13), std::string("Adapter Name", 13));
    EXPECT_TRUE(std::equal(r.bytes.begin() + 0x180, r.bytes.begin() + 0x18C, real.bytes.begin() + 0x180));
    EXPECT_EQ(r[0x1A2], real[0x1A2]);
    EXPECT_EQ(r[0x1F0], 0x55);
    EXPECT_EQ(r[0x1F1], 0x55);
    EXPECT_TRUE(Checksum2Valid(r));
}

// A Telvar found in its boot loader whose second area was never written (c2 = FFFF: the counters
// select it). The user starts the update and chooses the factory settings: after the special
// loader's renewal, the run that writes the firmware rebuilds both areas from the real record.
TEST_F(PageSim, FactorySettingsChosenInTheBootLoaderRebuildTheRealRecord) {
    lorvek::Config c;
    c.bootLoader = true;
    SecondGen(5, 176, 190, c);
    const ConfigRecord real = UserRecord(0xEF, 5);
    sim->WriteMemory(0x3000, Raw(real));
    sim->WriteMemory(0x7000, Raw(NeverWritten()));
    TeleLink();
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.Context().inLoader);
    ASSERT_TRUE(page.UpdateAllowed()) << LogText(page.Log());
    pv.answers = {Answer::Yes,   // renew the special loader
                  Answer::Yes};  // "Sollen die benutzerdefinierten Konfigurationsdaten gelöscht werden ?"
    page.RunUpdate();
    EXPECT_EQ(pv.unanswered, 0);
    EXPECT_TRUE(pv.answers.empty());
    EXPECT_TRUE(Contains(page.Log(), "Werkseinstellungen ausführen"));
    EXPECT_TRUE(pv.SawStatus("Werkseinstellungen schreiben")) << LogText(page.Log());
    EXPECT_EQ(sim->FirmwareVersion(), "1.90");
    EXPECT_TRUE(sim->FirmwareValid());
    const Areas now = FlashAreas(*sim);
    for (const ConfigRecord* r : {&now.area1, &now.area2}) ExpectFactoryRecord(*r, real);
    EXPECT_EQ(now.Current()[0x000], 0xAA);  // a Telvar's modem marker and modem rate
    EXPECT_EQ(now.Current()[0x131], 0x03);
}

// The same choice where the areas hold memory that is no configuration record: the update stops
// with its failure before the firmware is written, and nothing is written into the areas.
TEST_F(PageSim, FactorySettingsChosenInTheBootLoaderNeverWriteForeignMemoryBack) {
    lorvek::Config c;
    c.bootLoader = true;
    SecondGen(0, 176, 190, c);
    // What a large flash shows at 83000: the address's low byte XOR 5A (type byte F8, no marker
    // 5555, checksum 2 wrong).
    std::vector<uint8_t> foreign(kConfigRecordSize);
    for (size_t i = 0; i < foreign.size(); ++i) foreign[i] = static_cast<uint8_t>(((0x83000 + i) & 0xFF) ^ 0x5A);
    sim->WriteMemory(0x3000, foreign);
    sim->WriteMemory(0x7000, foreign);
    TeleLink();
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.UpdateAllowed()) << LogText(page.Log());
    pv.answers = {Answer::Yes, Answer::Yes};
    page.RunUpdate();
    EXPECT_TRUE(pv.SawStatus("Werkseinstellungen Fehler")) << LogText(page.Log());
    EXPECT_TRUE(Contains(page.Log(), "Konfiguration konnte nicht korrigiert werden1"));
    EXPECT_TRUE(pv.SawStatus("Konfiguration nicht korrigiert"));
    EXPECT_EQ(AreaWrites(*sim), 0u);
    EXPECT_EQ(sim->ReadMemory(0x3000, kConfigRecordSize), foreign);
    EXPECT_EQ(sim->ReadMemory(0x7000, kConfigRecordSize), foreign);
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_EQ(page.WarningColour(), 0u);
}

// A Modrix in its boot loader on a large flash, with a special loader older than 1.09: the update
// backs the areas up and migrates them. The boot loader reads the flash at 0 (areas at 0x3000 and
// 0x7000); at 0x83000 a large flash shows other memory. The backup holds the real areas and both
// areas end with the migrated real record (the modem settings moved, the type byte kept).
TEST_F(PageSim, BootLoaderOnALargeFlashMigratesTheRealAreas) {
    lorvek::Config c;
    c.bootLoader = true;
    c.largeFlash = true;
    SecondGen(1, 176, 190, c);
    sim->WriteMemory(0x2FF8, {'1', '.', '0', '5'});
    const ConfigRecord real1 = UserRecord(0xFE, 0x21), real2 = UserRecord(0xFE, 0x20);  // area 1 current
    sim->WriteMemory(0x3000, Raw(real1));
    sim->WriteMemory(0x7000, Raw(real2));
    TeleLink();
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.Context().inLoader);
    ASSERT_TRUE(page.Context().configBackup);
    ASSERT_TRUE(page.UpdateAllowed()) << LogText(page.Log());
    sim->ClearTranscript();
    pv.answers = {Answer::Yes,  // renew the special loader
                  Answer::No};  // keep the user's configuration
    page.RunUpdate();
    EXPECT_TRUE(pv.answers.empty());
    EXPECT_EQ(pv.unanswered, 0);
    EXPECT_TRUE(Contains(page.Log(), Text(IDS_CFA_MIGRATE_DONE))) << LogText(page.Log());
    EXPECT_EQ(sim->FirmwareVersion(), "1.90");
    EXPECT_TRUE(sim->FirmwareValid());

    // The areas were read with command 40 at 0x3000 and 0x7000, never at 0x83000 or 0x87000.
    const auto sent = sim->BytesFromProgram();
    auto readAt = [&](uint32_t a) {
        const std::vector<uint8_t> frame = {0x40, static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                                            static_cast<uint8_t>(a)};
        return std::search(sent.begin(), sent.end(), frame.begin(), frame.end()) != sent.end();
    };
    EXPECT_TRUE(readAt(0x3000));
    EXPECT_TRUE(readAt(0x7F80));
    EXPECT_FALSE(readAt(0x83000));
    EXPECT_FALSE(readAt(0x87000));

    // The backup: both real areas, 8192 bytes.
    std::vector<uint8_t> expected = Raw(real1);
    const std::vector<uint8_t> second = Raw(real2);
    expected.insert(expected.end(), second.begin(), second.end());
    int backups = 0;
    for (const auto& e : std::filesystem::directory_iterator(home_)) {
        if (e.path().extension() != ".CFG") continue;
        ++backups;
        std::ifstream f(e.path(), std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), expected);
    }
    EXPECT_EQ(backups, 1);

    const Areas now = FlashAreas(*sim);
    const ConfigRecord& d = DefaultConfigRecord();
    for (const ConfigRecord* r : {&now.area1, &now.area2}) {
        EXPECT_EQ((*r)[0x1A2], 0xFE);
        EXPECT_TRUE(std::equal(r->bytes.begin() + 0x180, r->bytes.begin() + 0x18C, real1.bytes.begin() + 0x180));
        EXPECT_TRUE(std::equal(r->bytes.begin(), r->bytes.begin() + 0x17E, real1.bytes.begin()));  // the name stays
        EXPECT_TRUE(std::equal(r->bytes.begin() + 0x400, r->bytes.begin() + 0x41A, real1.bytes.begin() + 0xE00));
        EXPECT_TRUE(std::equal(r->bytes.begin() + 0x504, r->bytes.begin() + 0x514, real1.bytes.begin() + 0xF04));
        EXPECT_TRUE(std::equal(r->bytes.begin() + 0x5E5, r->bytes.begin() + 0x5FA, real1.bytes.begin() + 0xFE5));
        EXPECT_TRUE(std::equal(r->bytes.begin() + 0xF00, r->bytes.begin() + 0xFFE, d.bytes.begin() + 0xF00));
        EXPECT_TRUE(Checksum2Valid(*r));
    }
    EXPECT_TRUE(std::equal(now.area1.bytes.begin(), now.area1.bytes.begin() + 0xFFE, now.area2.bytes.begin()));
    EXPECT_GT(now.Current().WriteCounter(), 0x21);
}

// "Werkseinstellungen" (with -WE) on an adapter that the check found in its boot loader on a
// large flash: the loader's own announcement is taken and both areas are rebuilt from the real
// records read at 0x3000 and 0x7000; the copy that was current stays current.
TEST_F(PageSim, FactorySettingsOfAnAdapterInItsBootLoaderOnALargeFlash) {
    lorvek::Config c;
    c.bootLoader = true;
    c.largeFlash = true;
    SecondGen(5, 176, 190, c);
    const ConfigRecord real1 = UserRecord(0xEF, 7), real2 = UserRecord(0xEF, 8);  // area 2 current
    sim->WriteMemory(0x3000, Raw(real1));
    sim->WriteMemory(0x7000, Raw(real2));
    App().commandLine = " -WE";
    TeleLink();
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.Context().inLoader);
    ASSERT_TRUE(Enabled(upd::kFactorySettings));
    pv.messages.clear();
    pv.answers = {Answer::Yes};
    page.FactorySettings();
    ASSERT_FALSE(pv.messages.empty());
    EXPECT_EQ(pv.messages.back().text, Text(IDS_CFA_FACTORY_OK)) << LogText(page.Log());
    const Areas now = FlashAreas(*sim);
    for (const ConfigRecord* r : {&now.area1, &now.area2}) ExpectFactoryRecord(*r, real1);
    EXPECT_EQ(SelectCurrentArea(now.area1.WriteCounter(), now.area2.WriteCounter()), ConfigArea::Area2);
    EXPECT_EQ(now.Current()[0x000], 0xAA);
    EXPECT_EQ(now.Current()[0x131], 0x03);
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_FALSE(IsComInit(0));
}

// ---- Adapter facts of one session ------------------------------------------------------------------

// Addresses of the memory read telegrams (01 55 52 and a 32-bit address) the adapter received.
std::vector<uint32_t> MemoryReads(const lorvek::Simulator& sim) {
    std::vector<uint32_t> reads;
    for (const auto& t : sim.ReceivedTelegrams())
        if (t.size() >= 7 && t[0] == 0x01 && t[1] == 0x55 && t[2] == 0x52)
            reads.push_back(static_cast<uint32_t>(t[3]) << 24 | t[4] << 16 | t[5] << 8 | t[6]);
    return reads;
}

// A large-flash adapter's check measures the flash offset 0x80000; a Fennic checked next on the
// same page is read at its own offset 0: the factory settings read its area at 0x81000.
TEST_F(PageSim, AFennicCheckedAfterALargeFlashAdapterIsReadAtItsOwnOffset) {
    lorvek::Config c;
    c.largeFlash = true;
    SecondGen(0, 176, 178, c);
    TeleLink();
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.Context().versionOk) << LogText(page.Log());
    ASSERT_EQ(page.Context().flashOffset, 0x80000u);

    Fennic(230, 240);
    pv.Reset();
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.Context().versionOk) << LogText(page.Log());
    pv.answers = {Answer::No};  // the reads come before the question
    page.FactorySettings();
    const std::vector<uint32_t> reads = MemoryReads(*sim);
    auto read = [&](uint32_t a) { return std::find(reads.begin(), reads.end(), a) != reads.end(); };
    EXPECT_TRUE(read(0x81000));
    EXPECT_TRUE(read(0x81180));
    EXPECT_TRUE(read(0xA1000));
    EXPECT_FALSE(read(0x101000));
    for (uint32_t a : reads) EXPECT_LT(a, 0x100000u) << std::hex << a;
}

// An adapter found in its boot loader makes that check's update end with a reset at 0x10000; the
// next adapter, checked and updated on the same page while its firmware runs, is reset at 0.
TEST_F(PageSim, AnUpdateAfterABootLoaderSessionEndsWithTheResetAtZero) {
    lorvek::Config c;
    c.bootLoader = true;
    SecondGen(0, 176, 178, c);
    TeleLink();
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.Context().inLoader);

    SecondGen(0, 176, 178);
    pv.Reset();
    page.Start();
    page.VersionCheck();
    ASSERT_FALSE(page.Context().inLoader);
    ASSERT_TRUE(page.UpdateAllowed()) << LogText(page.Log());
    sim->ClearTranscript();
    page.RunUpdate();
    EXPECT_EQ(sim->FirmwareVersion(), "1.78");
    EXPECT_TRUE(sim->FirmwareValid());
    const auto sent = sim->BytesFromProgram();
    auto has = [&](const std::vector<uint8_t>& frame) {
        return std::search(sent.begin(), sent.end(), frame.begin(), frame.end()) != sent.end();
    };
    EXPECT_TRUE(has({0x04, 0x00, 0x00, 0x00, 0x00, 0x04}));   // command 04 at 0 and its sum
    EXPECT_FALSE(has({0x04, 0x01, 0x00, 0x00, 0x00, 0x05}));  // not at 0x10000
}

// ---- PPI-BOOT aus and factory settings --------------------------------------------------------------

TEST_F(PageSim, FactorySettingsOfASecondGenerationAdapterRebuildItsRecord) {
    SecondGen(0, 176, 178);
    // A user's administrator name in both areas.
    for (uint32_t area : {0x3000u, 0x7000u}) {
        auto bytes = sim->ReadMemory(area, kConfigRecordSize);
        ConfigRecord r;
        std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
        std::memcpy(&r.bytes[cfg::kAdminName], "USERX\0\0\0", 8);
        Seal(r);
        sim->WriteMemory(area, std::vector<uint8_t>(r.bytes.begin(), r.bytes.end()));
    }
    App().commandLine = " -WE";
    TeleLink();
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.Context().versionOk);
    ASSERT_TRUE(Enabled(upd::kFactorySettings));
    for (const auto& b : sim->Transcript()) ASSERT_EQ(b.baud, 19200u);  // no baud probe on this link
    // Asked first, as for a Fennic: No leaves the adapter alone.
    const auto areasBefore = sim->ReadMemory(0x3000, 0x5000);
    pv.messages.clear();
    pv.answers = {Answer::No};
    sim->ClearTranscript();
    page.FactorySettings();
    ASSERT_EQ(pv.messages.size(), 1u);
    EXPECT_EQ(pv.messages[0].text, Text(IDS_CFA_FENNIC_QUESTION));
    EXPECT_TRUE(sim->BytesFromProgram().empty());
    EXPECT_EQ(sim->ReadMemory(0x3000, 0x5000), areasBefore);

    pv.messages.clear();
    pv.answers = {Answer::Yes};
    page.FactorySettings();
    ASSERT_FALSE(pv.messages.empty());
    EXPECT_EQ(pv.messages.front().text, Text(IDS_CFA_FENNIC_QUESTION));
    EXPECT_EQ(pv.messages.back().text, Text(IDS_CFA_FACTORY_OK));
    ConfigRecord a1, a2;
    const auto b1 = sim->ReadMemory(0x3000, kConfigRecordSize), b2 = sim->ReadMemory(0x7000, kConfigRecordSize);
    std::copy(b1.begin(), b1.end(), a1.bytes.begin());
    std::copy(b2.begin(), b2.end(), a2.bytes.begin());
    const ConfigRecord& current = SelectCurrentCopy(a1, a2);
    EXPECT_TRUE(Checksum2Valid(current));
    EXPECT_NE(std::string(reinterpret_cast<const char*>(&current.bytes[cfg::kAdminName]), 5), "USERX");
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_TRUE(Enabled(upd::kLogButton));
    EXPECT_TRUE(Enabled(upd::kFactorySettings));  // -WE
    EXPECT_FALSE(Enabled(upd::kUpdate));
    EXPECT_FALSE(Enabled(upd::kCancel));
    EXPECT_EQ(pageControls.back(), true);
    EXPECT_FALSE(IsComInit(0));
}

TEST_F(PageSim, FactorySettingsOfAFennicKeepABackupAndRewriteTheRecord) {
    Fennic(230, 240);  // factory settings of a Fennic need V2.22
    sim->WriteMemory(0x1010, {'U', 'S', 'E', 'R', 'X', 0, 0, 0});
    page.Start();
    page.VersionCheck();
    ASSERT_TRUE(page.Context().versionOk);
    ASSERT_TRUE(Enabled(upd::kFactorySettings));
    pv.messages.clear();
    pv.answers.push_back(Answer::Yes);
    page.FactorySettings();
    EXPECT_EQ(pv.unanswered, 0);
    EXPECT_TRUE(pv.answers.empty());
    // The backup of the old record beside the program, the record rewritten.
    bool backup = false;
    for (const auto& e : std::filesystem::directory_iterator(home_))
        backup = backup || e.path().extension() == ".MEM";
    EXPECT_TRUE(backup);
    const auto record = sim->ReadMemory(0x1000, 0x20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[2]), 12), "Adapter Name");
    EXPECT_NE(std::string(reinterpret_cast<const char*>(&record[0x10]), 5), "USERX");
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_TRUE(Enabled(upd::kFactorySettings));  // a first-generation cable
    EXPECT_FALSE(Enabled(upd::kCancel));
    EXPECT_FALSE(IsComInit(0));
}

TEST_F(PageSim, PpiBootOffWakesTheCableAndShowsItsReply) {
    lorvek::Config c;
    c.bootLoader = true;  // announces "h0..RL" by itself once awake
    SecondGen(0, 176, 178, c);
    App().commandLine = " -TUNING";
    page.Start();
    page.PpiBootOff();
    EXPECT_EQ(page.Context().rawAdapterVersion, "h0..RL");
    EXPECT_EQ(pv.controlText[std::string(upd::kAdapterVersion)], "h0..RL");
    // The wake-up at 9600, then "p" after the reply (the adapter takes it a moment later).
    auto sent = [&](auto pred) {
        for (const auto& b : sim->Transcript())
            if (b.fromProgram && pred(b)) return true;
        return false;
    };
    EXPECT_TRUE(sent([](const lorvek::TranscriptByte& b) { return b.baud == 9600 && b.value == '*'; }));
    for (int i = 0; i < 200 && !sent([](const lorvek::TranscriptByte& b) { return b.value == 'p'; }); ++i) usleep(5000);
    EXPECT_TRUE(sent([](const lorvek::TranscriptByte& b) { return b.value == 'p'; }))
        << lorvek::FormatTranscript(sim->Transcript());
    // A cable that is not known as second generation: Werkseinstellungen and PPI-BOOT aus again.
    EXPECT_TRUE(Enabled(upd::kFactorySettings));
    EXPECT_TRUE(Enabled(upd::kPpiBootOff));
    EXPECT_TRUE(Enabled(upd::kVersionCheck));
    EXPECT_TRUE(Enabled(upd::kLogButton));
    EXPECT_FALSE(Enabled(upd::kUpdate));
    EXPECT_EQ(pageControls.back(), true);
    EXPECT_FALSE(IsComInit(0));
}

}  // namespace
}  // namespace tv::test
