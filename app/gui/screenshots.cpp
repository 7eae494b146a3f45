/*
 * Renders the program's windows and dialogs to PNG files, once in German and once in English.
 * WriteScreenshots first puts a ScriptedView in place as the view's answerer, so any question a
 * page asks during the run is recorded rather than waiting for a user. For each language it builds
 * the main window under two sets of command-line options, then the update page mid-run, the extra
 * page in each visibility state, the about box, two protocol dialogs and a yes/no question. Each
 * window is grabbed through a Writer, which collects the file names. Afterwards the language and
 * the answerer are restored, and the list comes back empty if any grab failed to save.
 */
#include "screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>

#include "about_dialog.h"
#include "extra_page.h"
#include "extra_page_widget.h"
#include "main_dialog.h"
#include "protocol_dialog.h"
#include "qt_view.h"
#include "scripted_view.h"
#include "strings.h"
#include "toolapp.h"
#include "update_output.h"
#include "update_page.h"
#include "update_page_widget.h"

namespace tv {
namespace {

// Gives the file-name part for a tab's page kind, so "de_tab4_tuning" names the extra page; the
// return after the switch covers a value outside the listed kinds.
const char* PageName(PageKind kind) {
    switch (kind) {
        case PageKind::Interface: return "interface";
        case PageKind::Update: return "update";
        case PageKind::Teleservice: return "teleservice";
        case PageKind::Language: return "language";
        case PageKind::Extra: return "tuning";
        case PageKind::Multi: return "multi";
        case PageKind::Quintra: return "quintra";
        case PageKind::Production: return "lagerupdate";
    }
    return "page";
}

// Runs a local event loop for ms milliseconds, so timers and deferred layout of freshly shown
// widgets take effect before a grab; the single-shot timer is parented to the loop and quits it.
void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Saves each grab as folder/name.png and keeps the written paths; saves after a failure still
// happen, but Result then reports nothing.
class Writer {
public:
    explicit Writer(const QString& folder) : dir_(folder) {}
    bool Save(QWidget& widget, const QString& name) {
        QString file = dir_.filePath(name + QStringLiteral(".png"));
        // grab paints the widget into a pixmap, and save chooses PNG from the suffix.
        if (!widget.grab().save(file)) {
            ok_ = false;
            return false;
        }
        files_ << file;
        return true;
    }
    // All or nothing: a single failed save empties the whole list, even though earlier files stay
    // on disk.
    QStringList Result() const { return ok_ ? files_ : QStringList(); }

private:
    QDir dir_;
    QStringList files_;
    bool ok_ = true;
};

// The options are appended to App().commandLine only while this one MainDialog lives; the inner
// block destroys the dialog before the saved command line is put back.
void MainWindowShots(Writer& out, QtView& view, const QString& lang, const std::string& options) {
    std::string saved = App().commandLine;
    App().commandLine = saved + options;
    {
        MainDialog dialog(view);
        view.SetDialogParent(&dialog);
        dialog.show();
        // Waits past the start timer, plus a 50 ms margin, so the start page is in place before
        // the first grab.
        Settle(kStartTimerMs + 50);  // the start page is shown
        // tabs[i] is read for every index of the tab bar, so MainTabs must list at least as many
        // entries as the bar holds, in the same order.
        std::vector<TabEntry> tabs = MainTabs(App());
        bool helpShot = false, phoneShot = false;
        for (int i = 0; i < dialog.Tabs()->count(); ++i) {
            dialog.Tabs()->setCurrentIndex(i);
            // Lets the tab switch show its page before the grab.
            QCoreApplication::processEvents();
            const char* page = PageName(tabs[static_cast<size_t>(i)].page);
            // For example, language "en" with tab index 2 of kind Teleservice gives
            // "en_tab2_teleservice.png".
            out.Save(dialog, QStringLiteral("%1_tab%2_%3").arg(lang).arg(i).arg(QLatin1String(page)));
            // Each menu once: the help menu and the phone-book menu of the teleservice tab.
            bool& done = dialog.CurrentMenu() == MenuKind::PhoneBook ? phoneShot : helpShot;
            // done refers to phoneShot or helpShot, so setting it marks that kind of menu as
            // captured; tabs with no menu are skipped.
            if (dialog.CurrentMenu() == MenuKind::None || done) continue;
            done = true;
            int n = 0;
            // Only actions that carry a submenu are grabbed. adjustSize gives the never-shown menu
            // its proper size, and n counts submenus only, giving "_0", "_1" and so on.
            for (QAction* action : dialog.Menu()->actions()) {
                if (QMenu* menu = action->menu()) {
                    menu->adjustSize();
                    out.Save(*menu, QStringLiteral("%1_menu_%2_%3").arg(lang, QLatin1String(page)).arg(n++));
                }
            }
        }
        // Unhooked before the dialog is destroyed at the end of the block.
        view.SetDialogParent(nullptr);
    }
    App().commandLine = saved;
}

// The update page while an update runs: the red warning field, the first stages done, the main
// program half-way.
void UpdateRunningShot(Writer& out, QtView& view, const QString& lang) {
    // A standalone page at a fixed size, filled through the view and the logic's output object the
    // way a running update leaves it.
    UpdatePageWidget page(view);
    page.resize(660, 440);
    page.show();
    UpdateOutput& o = page.Logic().Output();
    view.SetText(upd::kAdapterVersion, "V1.76");
    view.SetText(upd::kFileVersion, "V1.78");
    // Buttons locked as during a run, with only the cancel button left usable.
    for (auto control : {upd::kVersionCheck, upd::kUpdate, upd::kFactorySettings, upd::kLogButton})
        view.Enable(control, false);
    view.Enable(upd::kCancel, true);
    o.ShowUpdateWarning(true);
    o.FillBar(upd::kResetBar);
    // Range 0 to 0x40000 (262144) in steps of 64; the position 0x1A000 (106496) puts the bar at
    // about 40.6 %, beside an overall bar at 40.
    o.SetBarRange(upd::kMainProgramBar, 0, 0x40000, 64);
    view.ProgressPos(upd::kMainProgramBar, 0x1A000);
    view.ProgressPos(upd::kOverallBar, 40);
    // The status line names the same address the bar shows.
    o.StatusLine(TextF(IDS_UPD_MAIN_BLOCK, 0x1A000ul));
    QCoreApplication::processEvents();
    out.Save(page, lang + QStringLiteral("_update_running"));
}

// The extra page in its visibility states: as shown (before "Adapter prüfen"), after a check, after
// a check with each service option, and with all of them and the display keys after "RAS". A
// picture needs no adapter: the page starts as the logic shows it, the check's controls are shown
// as a successful check leaves them.
void ExtraPageShots(Writer& out, QtView& view, const QString& lang) {
    using Names = std::vector<std::string_view>;
    // The controls that a successful check leaves visible; every checked state shows them,
    // together with its own groups.
    const Names checked = {xp::kCheck,      xp::kReset,   xp::kQuintraOff, xp::kHwConfig,      xp::kHwConfigText,
                           xp::kWait,       xp::kHemlin,  xp::kA20,        xp::kBootGroup,     xp::kBootMpi,
                           xp::kBootPpi9k6, xp::kBootPpi19k2, xp::kBootMultimaster, xp::kBootSonder, xp::kBusMode,
                           xp::kTransfer,   xp::kLanguage, xp::kErrDisplay, xp::kErrorStatus,  xp::kErrorList};
    const Names tuning = {xp::kLedTest, xp::kRamTest, xp::kModemTest, xp::kFlashRam, xp::kMemory, xp::kReadErrors,
                          xp::kRawErrorList, xp::kTestText};
    const Names ras = {xp::kRas, xp::kModem, xp::kSend, xp::kTermSend, xp::kTermReceive};
    const Names keys = {xp::kDisplay, xp::kKeyUp, xp::kKeyDown, xp::kKeyRight, xp::kKeyLeft,
                        xp::kKeyOk,   xp::kKeyEsc, xp::kKeyDis};
    const Names dpfull = {xp::kDpGroup, xp::kQuintra, xp::kS7S7,     xp::kS7S5,    xp::kStatVar,
                          xp::kWatchdog, xp::kGprsClock, xp::kFpgaTest, xp::kTestText};
    // check false leaves the page exactly as Shown() sets it. shown points to whole groups of
    // names, and more adds single controls; name is also the file suffix.
    struct State {
        const char* name;
        bool check;
        std::vector<const Names*> shown;
        Names more;
    };
    const State states[] = {
        {"before_check", false, {}, {}},
        {"checked", true, {}, {}},
        {"tuning", true, {&tuning}, {}},
        {"ras", true, {&ras, &keys}, {}},
        {"not", true, {}, {xp::kDraxelDefault}},
        {"bootstrap", true, {}, {xp::kBootstrap}},
        {"dpfull", true, {&dpfull}, {}},
        {"bsread", true, {}, {xp::kSetIp}},
        {"all_options", true, {&tuning, &ras, &keys, &dpfull}, {xp::kDraxelDefault, xp::kBootstrap, xp::kSetIp}},
    };
    for (const State& state : states) {
        // A fresh page for each state, so controls shown for one picture don't carry over into the
        // next; its controls register under the same names again.
        ExtraPageWidget page(view);
        page.resize(660, 440);
        page.show();
        // Shown and Hidden bracket the picture as a tab switch would.
        page.Shown();
        if (state.check) {
            for (const Names* names : state.shown)
                for (std::string_view name : *names) view.Show(name, true);
            for (std::string_view name : state.more) view.Show(name, true);
            for (std::string_view name : checked) view.Show(name, true);
            // A new adapter's settings.
            view.SetText(xp::kWait, "0");
            view.SetText(xp::kBusMode, Text(IDS_XP_BUS_AUTO));
            view.SetText(xp::kDpGroup, Text(IDS_XP_DP_MPI));
            view.SetText(xp::kLanguage, Text(IDS_XP_LANGUAGE_DE));
            view.SetText(xp::kQuintra, Text(IDS_XP_QUINTRA_OFF));
            for (auto name : {xp::kS7S7, xp::kS7S5, xp::kStatVar, xp::kWatchdog, xp::kGprsClock})
                view.SetText(name, Text(IDS_XP_OFF));
            view.SetText(xp::kErrorStatus, Text(IDS_XP_NO_ERROR));
            // Comparing through string_view compares the text, not the pointer; only the "ras"
            // state shows a display screen.
            view.SetText(xp::kDisplay, state.name == std::string_view("ras") ? " Status\n  bereit" : "");
        }
        QCoreApplication::processEvents();
        out.Save(page, lang + QStringLiteral("_extra_") + QLatin1String(state.name));
        page.Hidden();
    }
}

}  // namespace

QStringList WriteScreenshots(const QString& folder, QtView& view) {
    // An uncreatable folder returns an empty list before anything is changed.
    if (!QDir().mkpath(folder)) return {};
    Writer out(folder);
    ScriptedView answers;  // e.g. a port check's message: recorded, not shown
    // The previous answerer is kept so it can be restored after the loop.
    View* answerer = view.Answerer();
    view.SetAnswerer(&answers);
    int16_t language = App().language;

    // 0 is German and 1 is English; the prefix "de" or "en" starts every file name.
    for (int16_t lang : {int16_t{0}, int16_t{1}}) {
        App().LoadLanguage(lang);
        App().language = lang;
        ApplyQtLanguage(lang);
        QString prefix = lang == 0 ? QStringLiteral("de") : QStringLiteral("en");

        // Two main-window runs with different option sets, each grabbing all of its tabs and
        // menus.
        MainWindowShots(out, view, prefix, " -c- ZR -Quintra");
        MainWindowShots(out, view, prefix, " -LAGER");
        UpdateRunningShot(out, view, prefix);
        ExtraPageShots(out, view, prefix);

        AboutDialog about;
        about.show();
        QCoreApplication::processEvents();
        out.Save(about, prefix + QStringLiteral("_about"));

        std::vector<std::string> none;
        // An empty trace gives the dialog with no entries.
        ProtocolDialog empty(none);
        empty.show();
        QCoreApplication::processEvents();
        out.Save(empty, prefix + QStringLiteral("_protocol_empty"));

        std::vector<std::string> trace = {"[00000] COM3 19200 8O1", "[00012] -> 02", "[00031] <- 10",
                                          "[00045] -> 01 55 00", "[00102] <- 01 55 68 31 2E 37 36"};
        ProtocolDialog filled(trace);
        filled.show();
        QCoreApplication::processEvents();
        out.Save(filled, prefix + QStringLiteral("_protocol"));

        // Built without a parent and owned by the unique_ptr, so it is destroyed at the end of
        // each pass.
        auto question = MakeMessageBox(Text(IDS_MAIN_SAVE_QUESTION), "", Icon::Question, Buttons::YesNo, nullptr);
        question->show();
        QCoreApplication::processEvents();
        out.Save(*question, prefix + QStringLiteral("_save_question"));
    }

    // Language, Qt texts and answerer go back to their state from before the run.
    App().LoadLanguage(language);
    App().language = language;
    ApplyQtLanguage(language);
    view.SetAnswerer(answerer);
    return out.Result();
}

}  // namespace tv
