// The update page's widgets over its logic, in the main window's update tab, against the simulated
// adapter: button states, the version check and the update of every simulated model through the
// buttons (stage bars, versions, the red warning field), Escape and "Abbruch" cancelling, the log viewer.
#include "update_page_widget.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "../../update/tests/engine_sim_fixture.h"
#include "gui_fixture.h"
#include "main_dialog.h"
#include "protocol_dialog.h"
#include "strings.h"
#include "update_page.h"

namespace tv::test {
namespace {

// A user's press from outside the page's event loop: `press` runs on another thread `realDelayMs`
// after the test armed it (it posts an event, delivered when the page next lets events through),
// and the program time of the press is kept.
class Presser {
public:
    Presser(std::function<void()> press, int realDelayMs)
        : thread_([this, press = std::move(press), realDelayMs] {
              while (!armed && !stop_) usleep(1000);
              if (stop_) return;
              usleep(static_cast<useconds_t>(realDelayMs) * 1000);
              pressedAt = ComClock();
              press();
              done = true;
          }) {}
    ~Presser() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<bool> armed{false}, done{false};
    std::atomic<uint32_t> pressedAt{0};

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Program milliseconds beyond the one-second tick for the test's own thread scheduling (40 ms of
// real time at the time scale of these tests), well short of the tick after the next one.
constexpr uint32_t kStopSlackMs = 800;

// The program time at which a label first painted `text` (the view repaints a label as it sets it).
class PaintWatch : public QObject {
public:
    PaintWatch(QLabel* label, QString text) : label_(label), text_(std::move(text)) { label->installEventFilter(this); }
    uint32_t at = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint && !at && label_->text() == text_) at = ComClock();
        return false;
    }

private:
    QLabel* label_;
    QString text_;
};

// The adapter's receive time-out runs on the scaled clock, the program's pause between the
// characters it sends during the version check (2 ms) does not: at the adapter's own 500 ms a busy
// machine would break a frame in two. Four times that (100 ms of real time here) still lets the
// adapter drop a broken frame well within the program's wait for its answer.
constexpr uint32_t kPatientReceiveMs = 2000;

// The log list without character traces and countdowns, for a failure message.
std::string Tail(const std::vector<std::string>& log, size_t n = 400) {
    std::string out;
    for (size_t i = log.size() > n ? log.size() - n : 0; i < log.size(); ++i)
        if (log[i].rfind("< ", 0) != 0 && log[i].rfind("Warte auf Antwort", 0) != 0) out += log[i] + "\n";
    return out;
}

bool EndsWithLower(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string VersionOf(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", v / 100, v % 100);
    return text;
}

// Escape or a button press as a user makes it, while the page lets events through.
class UpdatePageWidgetTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        home = dir + "/home";
        std::filesystem::create_directories(home + "/BS");
        setenv("TOLVANE_HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);  // no service socket
        StartUp({"-serv"});                         // direct connection: no access dialog
        App().port = 0;
        OldCableMode() = false;
        FlashInconsistent() = false;
    }
    void TearDown() override {
        dialog.reset();
        ComCloseAll();
        if (sim) sim->Stop();
        unsetenv("TOLVANE_HOME");
        unsetenv("XDG_RUNTIME_DIR");
        GuiTest::TearDown();
    }

    void WriteOsFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string error;
        ASSERT_TRUE(WriteFileAtomic(home + "/BS/" + name, bytes, &error)) << error;
    }

    // A simulated adapter of the model (Fennic or second generation) at V `from`, OS files for `to`.
    void Adapter(lorvek::Model model, int from, int to) {
        if (sim) sim->Stop();
        lorvek::Config c;
        c.model = model;
        c.version = VersionOf(from);
        c.memorySize = 0x80000;
        c.receiveTimeoutMs = kPatientReceiveMs;
        sim = std::make_unique<lorvek::Simulator>(c);
        ASSERT_TRUE(sim->Start());
        setenv("TOLVANE_PORTS", ("COM1=" + sim->SlavePath()).c_str(), 1);
        WriteOsFile("LOADER.BIN", BuildLoaderImage(51200, 2));
        WriteOsFile("LOADER.UPD", BuildLoaderImage(51200, 1));
        if (model == lorvek::Model::Fennic) {
            std::vector<uint8_t> record(512, 0xFF);
            std::memcpy(&record[2], "Adapter Name", 13);
            record[0x1A0] = 0xEE;
            sim->WriteMemory(0x1000, record);
            image = FirmwareImage(kFennicKind, to, 0x20000, 5);
            WriteOsFile(OsFileName(kFennicKind, to), image);
            WriteOsFile("mpiurl.up2", WithTrailer(SpecialLoaderImage("1.11")));
            return;
        }
        const OsFileKind& kind = OsKindForModel(static_cast<uint8_t>(static_cast<int>(model) - 1));
        sim->WriteMemory(0, lorvek::StoredFirmware(FirmwareImage(kind, from, 0x40000, 3)));
        sim->WriteMemory(0x2FF8, {'1', '.', '1', '1'});
        image = FirmwareImage(kind, to, 0x40000, 4);
        WriteOsFile(OsFileName(kind, to), WithTrailer(image));
        WriteOsFile(kind.specialLoader, WithTrailer(SpecialLoaderImage("1.11")));
    }

    // The main window on its update tab.
    UpdatePageWidget* OpenUpdateTab() {
        dialog = std::make_unique<MainDialog>(view);
        view.SetDialogParent(dialog.get());
        dialog->show();
        dialog->Tabs()->setCurrentIndex(1);
        QCoreApplication::processEvents();
        auto* page = qobject_cast<UpdatePageWidget*>(dialog->Page(1));
        EXPECT_EQ(dialog->ShownPage(), page);
        return page;
    }

    QString Text(std::string_view control) const {
        QWidget* w = const_cast<QtView&>(view).Control(control);
        auto* label = qobject_cast<QLabel*>(w);
        return label ? label->text() : QString();
    }
    QProgressBar* Bar(std::string_view name) { return qobject_cast<QProgressBar*>(view.Control(name)); }
    static QString Q(const char* s) { return QString::fromUtf8(s); }
    static QString Q(int id) { return QString::fromUtf8(tv::Text(id)); }

    // Runs `check` whenever the page lets events through, until stopped.
    struct Sampler {
        QTimer timer;
        explicit Sampler(std::function<void()> check) {
            timer.setInterval(0);
            QObject::connect(&timer, &QTimer::timeout, std::move(check));
            timer.start();
        }
    };

    std::string home;
    std::unique_ptr<lorvek::Simulator> sim;
    std::unique_ptr<MainDialog> dialog;
    std::vector<uint8_t> image;
};

TEST_F(UpdatePageWidgetTest, ButtonStatesAtStartFollowThePortAndTheOptions) {
    // No port in the map: no Versionscheck.
    {
        UpdatePageWidget page(view);
        EXPECT_FALSE(page.VersionCheckButton()->isEnabled());
        EXPECT_FALSE(page.UpdateButton()->isEnabled());
        EXPECT_FALSE(page.FactoryButton()->isEnabled());
        EXPECT_FALSE(page.CancelButton()->isEnabled());
        EXPECT_TRUE(page.LogButton()->isEnabled());
        EXPECT_FALSE(page.PpiBootOffButton()->isVisibleTo(&page));
        EXPECT_FALSE(page.EmergencyButton()->isVisibleTo(&page));
        EXPECT_FALSE(page.WarningField()->isVisibleTo(&page));
        EXPECT_EQ(Text(upd::kAdapterVersion), "V?.??");
        EXPECT_EQ(Text(upd::kFileVersion), "V?.??");
    }
    Adapter(lorvek::Model::Draxel, 176, 178);
    App().commandLine += " -TUNING -NOT -WE";
    UpdatePageWidget* page = OpenUpdateTab();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->VersionCheckButton()->isEnabled());
    EXPECT_FALSE(page->UpdateButton()->isEnabled());
    EXPECT_TRUE(page->FactoryButton()->isEnabled());
    EXPECT_TRUE(page->PpiBootOffButton()->isVisible());
    EXPECT_TRUE(page->PpiBootOffButton()->isEnabled());
    EXPECT_TRUE(page->EmergencyButton()->isVisible());
    EXPECT_EQ(page->EmergencyButton()->text(), Q("MPI/Ketrel\nNotLoader"));
    // The seven stage bars and the overall bar with their ranges.
    const std::pair<std::string_view, int> bars[] = {
        {upd::kResetBar, 1000},    {upd::kSpecialLoaderBar, 1000}, {upd::kSpecialLoaderBurnBar, 60},
        {upd::kLoaderBar, 1000},   {upd::kLoaderBurnBar, 60},      {upd::kMainProgramBar, 1000},
        {upd::kFinalResetBar, 100}, {upd::kOverallBar, 100}};
    for (const auto& [name, high] : bars) {
        ASSERT_TRUE(Bar(name)) << name;
        EXPECT_EQ(Bar(name)->maximum(), high) << name;
        EXPECT_EQ(Bar(name)->value(), 0) << name;
    }
    for (const char* label : {"Reset des Kabels", "Spezialloader übertragen", "Spezialloader brennen",
                              "Loader übertragen", "Loader brennen", "Hauptprogramm übertragen",
                              "abschliessender Reset des Kabels"}) {
        bool found = false;
        for (QLabel* l : page->findChildren<QLabel*>()) found = found || l->text() == Q(label);
        EXPECT_TRUE(found) << label;
    }
}

struct ModelRun {
    lorvek::Model model;
    const char* found;
    bool lan;
};

// Versionscheck and Update through the buttons for the Fennic and every second-generation model.
// The link is switched to "TELE", so the update stays at 19200 baud: on a busy machine the
// simulated loader can take the port's slow reopen at 115200 for a return to 19200 and fall back.
// Direct links at 115200 are covered by the logic tests and by the Escape test below.
TEST_F(UpdatePageWidgetTest, UpdatesEveryModelThroughTheButtons) {
    const ModelRun runs[] = {
        {lorvek::Model::Fennic, "Fennic gefunden", false}, {lorvek::Model::Draxel, "Gerät gefunden", false},
        {lorvek::Model::Modrix, "Gerät gefunden", false},  {lorvek::Model::Pelcor, "Gerät gefunden", false},
        {lorvek::Model::Lanvor, "Gerät gefunden", true},   {lorvek::Model::Ketrel, "Gerät gefunden", true},
        {lorvek::Model::Telvar, "Gerät gefunden", false},  {lorvek::Model::Quintra, "Gerät gefunden", false},
        {lorvek::Model::Tekkon, "Gerät gefunden", false},
    };
    for (const ModelRun& run : runs) {
        SCOPED_TRACE(lorvek::ModelName(run.model));
        Adapter(run.model, 176, 178);
        UpdatePageWidget* page = OpenUpdateTab();
        ASSERT_TRUE(page);
        ASSERT_TRUE(page->VersionCheckButton()->isEnabled());
        for (int i = 0; i < 2 && App().charTimeout != kRemoteCharTimeout; ++i) dialog->DirectButton()->click();
        ASSERT_EQ(App().charTimeout, kRemoteCharTimeout);

        // Versionscheck: only Abbruch enabled while it runs; the overall bar steps.
        int checkSamples = 0, otherEnabled = 0, cancelDisabled = 0, overallMax = 0;
        {
            Sampler s([&] {
                ++checkSamples;
                otherEnabled += page->VersionCheckButton()->isEnabled() + page->UpdateButton()->isEnabled() +
                                page->LogButton()->isEnabled() + dialog->ExitButton()->isEnabled();
                cancelDisabled += !page->CancelButton()->isEnabled();
                overallMax = std::max(overallMax, Bar(upd::kOverallBar)->value());
            });
            page->VersionCheckButton()->click();
        }
        EXPECT_GT(checkSamples, 5);
        EXPECT_EQ(otherEnabled, 0);
        EXPECT_EQ(cancelDisabled, 0);
        EXPECT_GT(overallMax, 0);
        EXPECT_EQ(Text(upd::kAdapterVersion), "V1.76");
        EXPECT_EQ(Text(upd::kFileVersion), "V1.78") << Tail(page->Logic().Log());
        EXPECT_TRUE(page->WarningField()->isVisible());
        EXPECT_TRUE(page->WarningField()->text().startsWith(Q(run.found))) << page->WarningField()->text().toStdString();
        EXPECT_NE(page->WarningTextColour(), QColor(255, 64, 64));
        ASSERT_TRUE(page->UpdateButton()->isEnabled());
        EXPECT_FALSE(page->CancelButton()->isEnabled());
        EXPECT_TRUE(dialog->ExitButton()->isEnabled());

        // Update: the warning red, the stage bars moving, the tabs refused.
        if (run.lan) script.answers.push_back(Answer::Yes);  // "Update über WLAN"
        int redWarning = 0, samples = 0, enabledDuring = 0, tabRefused = 0;
        int mainMax = 0, resetMax = 0;
        bool tried = false;
        {
            Sampler s([&] {
                // From the start handshake on; before it the field still shows the check's finding.
                if (!page->WarningField()->isVisible() || page->WarningField()->text() != Q(IDS_UPD_RUNNING_WARNING))
                    return;
                ++samples;
                redWarning += page->WarningTextColour() == QColor(255, 64, 64);
                enabledDuring += page->VersionCheckButton()->isEnabled() + page->UpdateButton()->isEnabled() +
                                 dialog->ExitButton()->isEnabled();
                mainMax = std::max(mainMax, Bar(upd::kMainProgramBar)->value());
                resetMax = std::max(resetMax, Bar(upd::kResetBar)->value());
                if (!tried) {
                    tried = true;
                    dialog->Tabs()->setCurrentIndex(0);
                    tabRefused = dialog->Tabs()->currentIndex() == 1;
                }
            });
            page->UpdateButton()->click();
        }
        EXPECT_GT(samples, 5);
        EXPECT_EQ(redWarning, samples);
        EXPECT_EQ(enabledDuring, 0);
        EXPECT_EQ(tabRefused, 1);
        EXPECT_GT(mainMax, 0);
        EXPECT_GT(resetMax, 0);  // the start handshake's stage
        EXPECT_EQ(sim->FirmwareVersion(), "1.78");
        EXPECT_TRUE(sim->FirmwareValid());
        if (!run.lan) {
            ASSERT_FALSE(script.messages.empty());
            EXPECT_EQ(script.messages.back().text, "Update ausgeführt V 1.78");
            EXPECT_EQ(Text(upd::kAdapterVersion), "V1.78");
        }
        EXPECT_EQ(script.unanswered, 0);
        EXPECT_FALSE(page->WarningField()->isVisible());
        EXPECT_NE(page->WarningTextColour(), QColor(255, 64, 64));
        EXPECT_TRUE(page->VersionCheckButton()->isEnabled());
        EXPECT_FALSE(page->UpdateButton()->isEnabled());
        EXPECT_FALSE(page->CancelButton()->isEnabled());
        EXPECT_TRUE(dialog->ExitButton()->isEnabled());
        EXPECT_EQ(Bar(upd::kMainProgramBar)->value(), 0);  // bars reset at the end
        dialog.reset();
        script = ScriptedView();
        ComCloseAll();
    }
}

TEST_F(UpdatePageWidgetTest, EscapeDuringTheUpdateCancelsItWithinASecond) {
    Adapter(lorvek::Model::Draxel, 176, 178);
    UpdatePageWidget* page = OpenUpdateTab();
    ASSERT_TRUE(page);
    page->VersionCheckButton()->click();
    ASSERT_TRUE(page->UpdateButton()->isEnabled());
    // The adapter stops answering half-way through the program; the user presses Escape.
    bool silenced = false;
    PaintWatch cancelShown(qobject_cast<QLabel*>(view.Control(upd::kStatusLine)), Q(IDS_UPD_CANCELLED));
    // The key goes to the window system's queue of the GUI thread, as a real key press does.
    Presser presser([page] { QMetaObject::invokeMethod(page, [page] { QTest::keyClick(page, Qt::Key_Escape); }, Qt::QueuedConnection); }, 20);
    {
        Sampler s([&] {
            if (!silenced && Bar(upd::kMainProgramBar)->value() > 0x8000) {
                silenced = true;
                sim->SetSilent(true);
            }
            if (silenced && Text(upd::kStatusLine).startsWith(Q("Warte auf Antwort"))) presser.armed = true;
        });
        page->UpdateButton()->click();
    }
    ASSERT_TRUE(presser.done);
    // The page took the key at the wait's next second.
    ASSERT_NE(cancelShown.at, 0u);
    EXPECT_LE(cancelShown.at - presser.pressedAt, 1000u + kStopSlackMs);
    EXPECT_TRUE(page->Logic().Context().cancel);
    EXPECT_FALSE(sim->FirmwareValid());
    const auto& log = page->Logic().Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Abbruch durch Benutzer"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "BSUpdate Fehler1"), log.end());
    EXPECT_TRUE(dialog->isVisible());  // Escape did not close the main window
    EXPECT_FALSE(page->WarningField()->isVisible());
    EXPECT_FALSE(page->CancelButton()->isEnabled());
    EXPECT_TRUE(page->VersionCheckButton()->isEnabled());
    EXPECT_TRUE(dialog->ExitButton()->isEnabled());
}

TEST_F(UpdatePageWidgetTest, AbbruchStopsTheVersionCheckAtItsNextSecond) {
    Adapter(lorvek::Model::Fennic, 176, 178);
    UpdatePageWidget* page = OpenUpdateTab();
    ASSERT_TRUE(page);
    QPushButton* cancel = page->CancelButton();
    Presser presser([cancel] { QMetaObject::invokeMethod(cancel, "click", Qt::QueuedConnection); }, 20);
    {
        Sampler s([&] {
            if (Text(upd::kStatusLine) == Q("Konfigbereich lesen, noch 10s")) presser.armed = true;
        });
        page->VersionCheckButton()->click();
    }
    ASSERT_TRUE(presser.done);
    EXPECT_LE(ComClock() - presser.pressedAt, 1000u + kStopSlackMs);
    EXPECT_EQ(Text(upd::kStatusLine), Q("Abbruch durch Benutzer [4]"));
    EXPECT_FALSE(page->CancelButton()->isEnabled());
    EXPECT_FALSE(page->UpdateButton()->isEnabled());
    EXPECT_TRUE(page->VersionCheckButton()->isEnabled());
    EXPECT_TRUE(page->LogButton()->isEnabled());
}

TEST_F(UpdatePageWidgetTest, LogViewerShowsTheLogList) {
    Adapter(lorvek::Model::Fennic, 176, 178);
    UpdatePageWidget* page = OpenUpdateTab();
    ASSERT_TRUE(page);
    page->VersionCheckButton()->click();
    const std::vector<std::string> log = page->Logic().Log();
    ASSERT_GT(log.size(), 10u);
    QStringList shown;
    QString title;
    WhenModal([&](QWidget* modal) {
        auto* viewer = qobject_cast<ProtocolDialog*>(modal);
        if (!viewer) return;
        title = viewer->windowTitle();
        for (int i = 0; i < viewer->List()->count(); ++i) shown << viewer->List()->item(i)->text();
        viewer->OkButton()->click();
    });
    page->LogButton()->click();
    EXPECT_EQ(title, Q("Protokoll"));
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(log.size()));
    for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(shown[static_cast<qsizetype>(i)].toStdString(), log[i]);
    EXPECT_TRUE(shown.contains(Q("Fennic gefunden")) || shown.contains(Q("COM existiert")));
}

// The manual OS-file choice: a double-click asks for the access code; inside the left picture
// it then offers the file dialog, and the chosen file's version shows.
TEST_F(UpdatePageWidgetTest, DoubleClickOnTheLeftPictureChoosesTheFile) {
    Adapter(lorvek::Model::Fennic, 176, 178);
    UpdatePageWidget* page = OpenUpdateTab();
    ASSERT_TRUE(page);
    script.texts.push_back(std::string(kOsChoiceAccessCode));
    QTest::mouseDClick(view.Control(upd::kStatusLine), Qt::LeftButton);
    EXPECT_TRUE(script.texts.empty());         // the code was asked
    EXPECT_TRUE(script.fileRequests.empty());  // outside the picture
    script.texts.push_back(std::string("12345"));
    QTest::mouseDClick(page->LeftPicture(), Qt::LeftButton);
    EXPECT_TRUE(script.texts.empty());
    EXPECT_TRUE(script.fileRequests.empty());  // wrong code
    script.texts.push_back(std::string(kOsChoiceAccessCode));
    script.files.push_back(home + "/BS/" + OsFileName(kFennicKind, 178));
    QTest::mouseDClick(page->LeftPicture(), Qt::LeftButton);
    ASSERT_EQ(script.fileRequests.size(), 1u);
    EXPECT_EQ(script.unanswered, 0);
    EXPECT_EQ(Text(upd::kFileVersion), "V1.78");
    EXPECT_TRUE(EndsWithLower(page->Logic().Context().osPath, ".upd"));
}

}  // namespace
}  // namespace tv::test
