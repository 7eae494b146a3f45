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
#include <functional>
#include <thread>

#include "config_record.h"
#include "strings.h"
#include "update_page.h"

namespace tv::test {
namespace {

// A scripted view whose cancel flag ("Abbruch" or Escape) rises when `pressWhen` first holds after
// an output of the page; it remembers the program time of the press. The flag is read only where
// the page tests it, so the time from the press to the end of the operation is the page's latency.
class PageView : public ScriptedView {
public:
    std::function<bool(const PageView&)> pressWhen;
    uint32_t pressedAt = 0;
    bool pressed = false;

    void SetText(std::string_view control, std::string_view text) override {
        if (getenv("TRACE_STATUS") && control == upd::kStatusLine) fprintf(stderr, "%u %.*s\n", ComClock(), (int)text.size(), text.data());
        ScriptedView::SetText(control, text);
        Press();
    }
    void ProgressStep(std::string_view bar) override {
        ScriptedView::ProgressStep(bar);
        Press();
    }
    bool Saw(std::string_view control, const std::string& text) const {
        for (const auto& t : TextsOf(control))
            if (t == text) return true;
        return false;
    }
    bool SawStatus(const std::string& text) const { return Saw(upd::kStatusLine, text); }

private:
    void Press() {
        if (pressed || !pressWhen || !pressWhen(*this)) return;
        pressed = true;
        cancel = true;
        pressedAt = ComClock();
    }
};

std::string VersionOf(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "%d.%02d", v / 100, v % 100);
    return text;
}

bool EndsWithNoCaseForTest(const std::string& path, std::string_view end) {
    return path.size() >= end.size() && ToLowerAscii(path.substr(path.size() - end.size())) == ToLowerAscii(end);
}

lorvek::Model SimModel(int modelCode) { return static_cast<lorvek::Model>(modelCode + 1); }

class PageSim : public EngineSim {
protected:
    void TearDown() override {
        if (peer_.joinable()) {
            stopPeer_ = true;
            peer_.join();
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        App().commandLine.clear();
        EngineSim::TearDown();
    }

    // A second-generation adapter of `modelCode` with firmware `from` and OS files of version `to`.
    void SecondGen(int modelCode, int from, int to, lorvek::Config c = {}) {
        c.model = SimModel(modelCode);
        c.version = VersionOf(from);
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

    // Program milliseconds that `run` takes.
    static uint32_t Timed(const std::function<void()>& run) {
        const uint32_t start = ComClock();
        run();
        return ComClock() - start;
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

    // An old first-generation cable on a pseudo-terminal of its own: it sends `text` over and over,
    // but only while the line is at 9600 baud (the rate of the even-parity probe), as nothing at
    // any other rate would reach the PC intact.
    void OldCable(const std::string& text) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        char name[256];
        ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
        slave_ = open(name, O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        setenv("TOLVANE_PORTS", (std::string("COM1=") + name).c_str(), 1);
        peer_ = std::thread([this, text] {
            while (!stopPeer_) {
                termios t{};
                if (tcgetattr(slave_, &t) == 0 && cfgetospeed(&t) == B9600) {
                    if (write(master_, text.data(), text.size()) < 0) {
                    }
                }
                // Keep what the program sends from filling the master's buffer.
                char sink[256];
                while (read(master_, sink, sizeof sink) > 0) {
                }
                usleep(20000);
            }
        });
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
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
    int modelCode;
    int version;
    const char* found;    // the warning field after the check
    bool renewal;         // replace-special-loader flag
};

TEST_F(PageSim, SecondGenerationCheckReadsTheTypeByteAndProbesTheBaud) {
    const ModelCase cases[] = {
        {0, 176, "Gerät gefunden\n115,2KBaud", false},
        {1, 150, "Gerät gefunden\n115,2KBaud", true},   // Modrix below V1.53
        {6, 176, "Gerät gefunden\n115,2KBaud", false},  // Quintra by its type byte 0xDF
        {7, 176, "Gerät gefunden\n115,2KBaud", false},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.modelCode);
        SecondGen(c.modelCode, c.version, 190);
        page.Start();
        ASSERT_TRUE(page.VersionCheckEnabled());
        page.VersionCheck();
        const UpdateContext& ctx = page.Context();
        EXPECT_TRUE(ctx.versionOk);
        EXPECT_TRUE(ctx.secondGenFamily);
        EXPECT_EQ(ctx.modelCode, c.modelCode);
        EXPECT_EQ(ctx.displayedAdapterVersion, "V" + VersionOf(c.version));
        EXPECT_EQ(pv.controlText[std::string(upd::kAdapterVersion)], "V" + VersionOf(c.version));
        EXPECT_EQ(pv.controlText[std::string(upd::kFileVersion)], "V1.90");
        EXPECT_EQ(page.WarningText(), c.found);
        EXPECT_EQ(ctx.updateBaud, c.modelCode == 3 ? 19200u : 115200u);
        EXPECT_EQ(ctx.replaceSpecialLoader, c.renewal);
        EXPECT_TRUE(EndsWithNoCaseForTest(ctx.osPath, OsKindForModel(static_cast<uint8_t>(c.modelCode)).extension));
        EXPECT_TRUE(page.UpdateAllowed());
        EXPECT_TRUE(Enabled(upd::kUpdate));
        EXPECT_TRUE(Enabled(upd::kVersionCheck));
        EXPECT_FALSE(Enabled(upd::kCancel));
        EXPECT_TRUE(pv.SawStatus("Kabeltyp lesen"));
        EXPECT_EQ(pv.SawStatus("Baudraten prüfen"), true);
        EXPECT_EQ(pv.SawStatus("Vantric Reconnect"), c.modelCode == 3);
        EXPECT_EQ(pv.unanswered, 0);
        EXPECT_TRUE(pv.messages.empty()) << pv.messages.front().text;
        // The check leaves the port closed and the link settings as they were.
        EXPECT_FALSE(IsComInit(0));
        EXPECT_EQ(App().linkBaud, 19200);
        ComCloseAll();
        sim->Stop();
        pv = PageView();
        page.Context() = UpdateContext();
    }
}

}  // namespace
}  // namespace tv::test
