// The extra page's widgets over its logic, in the main window's "Tu&ning" tab, against the
// simulated adapter: which controls show before and after "Adapter prüfen" for each service
// option, the display keys and a click on the display, the settings changed through the widgets
// and transferred, the buttons and the main window's controls while an exchange runs, and the
// pictures of the page.
#include "extra_page_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <memory>
#include <set>

#include "extra_page.h"
#include "gui_fixture.h"
#include "lorvek_sim.h"
#include "main_dialog.h"
#include "screenshots.h"
#include "strings.h"

namespace tv::test {
namespace {

constexpr int kExtraTab = 4;

// Every control of the page by its name, as typed from the page's description.
const std::vector<std::string> kAll = {
    "xp.check",      "xp.transfer",   "xp.readErrors",     "xp.ras",          "xp.key.up",     "xp.key.down",
    "xp.key.right",  "xp.key.left",   "xp.key.ok",         "xp.key.esc",      "xp.key.dis",    "xp.reset",
    "xp.boot.mpi",   "xp.boot.ppi9k6", "xp.boot.ppi19k2",  "xp.boot.multimaster", "xp.boot.sonder",
    "xp.draxelDefault", "xp.quintraOff", "xp.hwconfig",    "xp.memory",       "xp.fpgaTest",   "xp.ledTest",
    "xp.ramTest",    "xp.modemTest",  "xp.flashRam",       "xp.send",         "xp.bootstrap",  "xp.setIp",
    "xp.hwconfigText", "xp.display",  "xp.modem",          "xp.term.send",    "xp.term.receive", "xp.wait",
    "xp.hemlin",     "xp.a20",        "xp.bootGroup",      "xp.busMode",      "xp.dp",         "xp.language",
    "xp.quintra",    "xp.s7s7",       "xp.s7s5",           "xp.statVar",      "xp.watchdog",   "xp.gprsClock",
    "xp.errDisplay", "xp.errorList",  "xp.rawErrorList"};
// Left out of the visibility comparison: the rules name no option for them.
const std::set<std::string> kUnruled = {"xp.testText", "xp.errorStatus"};

using Names = std::set<std::string>;
const Names kBeforeCheck = {"xp.check",       "xp.reset",          "xp.quintraOff",   "xp.bootGroup",
                            "xp.boot.mpi",    "xp.boot.ppi9k6",    "xp.boot.ppi19k2", "xp.boot.multimaster",
                            "xp.boot.sonder"};
const Names kAfterCheck = {"xp.check",        "xp.reset",        "xp.quintraOff",   "xp.hwconfig",
                           "xp.hwconfigText", "xp.wait",         "xp.hemlin",       "xp.a20",
                           "xp.bootGroup",    "xp.boot.mpi",     "xp.boot.ppi9k6",  "xp.boot.ppi19k2",
                           "xp.boot.multimaster", "xp.boot.sonder", "xp.busMode",   "xp.transfer",
                           "xp.language",     "xp.errDisplay",   "xp.errorList"};

struct OptionCase {
    const char* options;
    Names adds;  // shown after the check in addition to kAfterCheck
};
const OptionCase kOptionCases[] = {
    {"", {}},
    {" -TUNING", {"xp.ledTest", "xp.ramTest", "xp.modemTest", "xp.flashRam", "xp.memory", "xp.readErrors",
                  "xp.rawErrorList"}},
    {" -RAS", {"xp.ras", "xp.modem", "xp.send", "xp.term.send", "xp.term.receive"}},
    {" -NOT", {"xp.draxelDefault"}},
    {" -BootSTRAP", {"xp.bootstrap"}},
    {" -BootSTRAP -BOOTSTRAP", {}},
    {" -dpfull", {"xp.dp", "xp.quintra", "xp.s7s7", "xp.s7s5", "xp.statVar", "xp.watchdog", "xp.gprsClock",
                  "xp.fpgaTest"}},
    {" -BSREAD", {"xp.setIp"}},
};

// The display keys: button, key code with "MODEM" not ticked, key code with it ticked.
struct KeyCase {
    const char* button;
    uint8_t small, large;
};
const KeyCase kKeys[] = {{"xp.key.up", 0x04, 0x08},   {"xp.key.down", 0x10, 0x10}, {"xp.key.right", 0x08, 0x04},
                         {"xp.key.left", 0x20, 0x02}, {"xp.key.ok", 0x02, 0x20},   {"xp.key.esc", 0x40, 0x40},
                         {"xp.key.dis", 0x00, 0x00}};

bool IsDisplayKey(const std::vector<uint8_t>& t) {
    return t.size() >= 7 && t[0] == 0x01 && t[1] == 0x55 && t[2] == 0x44;
}

class ExtraPageWidgetTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);  // no service socket
        StartUp({"-serv"});                         // direct connection: no access dialog
        App().port = 0;
    }
    void TearDown() override {
        dialog.reset();
        ComCloseAll();
        if (sim) sim->Stop();
        unsetenv("XDG_RUNTIME_DIR");
        GuiTest::TearDown();
    }

    void Adapter(bool largeDisplay = false) {
        if (sim) sim->Stop();
        lorvek::Config c;
        c.model = lorvek::Model::Draxel;
        c.receiveTimeoutMs = 2000;
        c.memorySize = 0x80000;  // the flash-offset probe reads at 80000
        c.largeDisplay = largeDisplay;
        sim = std::make_unique<lorvek::Simulator>(c);
        ASSERT_TRUE(sim->Start());
        setenv("TOLVANE_PORTS", ("COM1=" + sim->SlavePath()).c_str(), 1);
    }

    // The main window on its extra tab.
    ExtraPageWidget* OpenExtraTab() {
        dialog = std::make_unique<MainDialog>(view);
        view.SetDialogParent(dialog.get());
        dialog->show();
        dialog->Tabs()->setCurrentIndex(kExtraTab);
        QCoreApplication::processEvents();
        auto* page = qobject_cast<ExtraPageWidget*>(dialog->Page(kExtraTab));
        EXPECT_EQ(dialog->ShownPage(), page);
        return page;
    }

    QWidget* W(std::string_view name) { return view.Control(name); }
    QAbstractButton* B(std::string_view name) { return qobject_cast<QAbstractButton*>(view.Control(name)); }
    Names Visible() {
        Names shown;
        for (const std::string& name : kAll)
            if (W(name) && W(name)->isVisible()) shown.insert(name);
        return shown;
    }
    std::vector<std::vector<uint8_t>> DisplayTelegrams() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& t : sim->ReceivedTelegrams())
            if (IsDisplayKey(t)) out.push_back(t);
        return out;
    }
    static QString Q(const char* s) { return QString::fromUtf8(s); }
    // The messages the page showed, for a failure's explanation.
    std::string Messages() const {
        std::string out;
        for (const auto& m : script.messages) out += m.text + "\n";
        return out;
    }

    std::unique_ptr<lorvek::Simulator> sim;
    std::unique_ptr<MainDialog> dialog;
};

TEST_F(ExtraPageWidgetTest, EveryControlIsARealWidgetWithItsCaption) {
    OpenExtraTab();
    for (const std::string& name : kAll) EXPECT_TRUE(W(name)) << name;
    for (const char* name : {"xp.testText", "xp.errorStatus"}) EXPECT_TRUE(W(name)) << name;
    const std::pair<const char*, const char*> captions[] = {
        {"xp.check", "Adapter prüfen"},       {"xp.transfer", "Übertragen"},
        {"xp.readErrors", "Fehlercode lesen"}, {"xp.ras", "RAS"},
        {"xp.key.up", "^"},                   {"xp.key.down", "v"},
        {"xp.key.right", ">"},                {"xp.key.left", "<"},
        {"xp.key.ok", "OK"},                  {"xp.key.esc", "ESC"},
        {"xp.key.dis", "DIS"},                {"xp.reset", "sende Reset an Kabel"},
        {"xp.boot.mpi", "S7 300/400 MPI"},    {"xp.boot.ppi9k6", "S7-200 PPI9K6"},
        {"xp.boot.ppi19k2", "S7-200 PPI19K2"}, {"xp.boot.multimaster", "S7-200 PPI Multimaster"},
        {"xp.boot.sonder", "Sonder"},         {"xp.draxelDefault", "Draxel Default"},
        {"xp.quintraOff", "Quintra Mode AUS"}, {"xp.hwconfig", "HWConfig"},
        {"xp.memory", "Speicher"},            {"xp.fpgaTest", "FPGATst"},
        {"xp.ledTest", "LED Test"},           {"xp.ramTest", "RAM Test"},
        {"xp.modemTest", "MODEM Test"},       {"xp.flashRam", "FlashRAM"},
        {"xp.send", "Send"},                  {"xp.bootstrap", "Bootstrap"},
        {"xp.setIp", "SetIP"},                {"xp.modem", "MODEM"},
        {"xp.hemlin", "Hemlin Version"},      {"xp.a20", "A20-Terminal"},
        {"xp.errDisplay", "ErrCode-Meldungen\nim Display anzeigen"}};
    for (const auto& [name, text] : captions) {
        ASSERT_TRUE(B(name)) << name;
        EXPECT_EQ(B(name)->text(), Q(text)) << name;
    }
    // Captions beside their controls, and the group of the boot buttons.
    QStringList labels;
    for (QLabel* l : dialog->Page(kExtraTab)->findChildren<QLabel*>()) labels << l->text();
    for (const char* text : {"Wartezeit bis Senden", "Sprachauswahl", "MPI/PROFIBUS", "S7-S7 Bridge", "S7-S5 Bridge",
                             "Status/Steuern Variable", "Watchdog", "GPRS Clock", "LCDDisplay"})
        EXPECT_TRUE(labels.contains(Q(text))) << text;
    auto* boot = qobject_cast<QGroupBox*>(W("xp.bootGroup"));
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->title(), Q("Booteinstellung"));
    for (const char* name : {"xp.boot.mpi", "xp.boot.ppi9k6", "xp.boot.ppi19k2", "xp.boot.multimaster", "xp.boot.sonder"})
        EXPECT_TRUE(boot->isAncestorOf(W(name))) << name;
    // The radio groups are combo boxes, the fields edits of their size, the display a fixed-pitch label.
    for (const char* name : {"xp.busMode", "xp.dp", "xp.language", "xp.quintra", "xp.s7s7", "xp.s7s5", "xp.statVar",
                             "xp.watchdog", "xp.gprsClock"})
        EXPECT_TRUE(qobject_cast<QComboBox*>(W(name))) << name;
    auto* hw = qobject_cast<QLineEdit*>(W("xp.hwconfigText"));
    ASSERT_TRUE(hw);
    EXPECT_EQ(hw->maxLength(), 24);
    auto* display = qobject_cast<QLabel*>(W("xp.display"));
    ASSERT_TRUE(display);
    EXPECT_TRUE(QFontInfo(display->font()).fixedPitch());
    EXPECT_EQ(display->textFormat(), Qt::PlainText);
    // The functions this version leaves out: disabled, with the reason.
    for (const char* name : {"xp.send", "xp.term.send", "xp.term.receive", "xp.flashRam", "xp.modemTest",
                             "xp.bootstrap", "xp.setIp"}) {
        EXPECT_FALSE(W(name)->isEnabled()) << name;
        EXPECT_EQ(W(name)->toolTip(), Q("nicht verfügbar in dieser Version")) << name;
    }
}

// Before "Adapter prüfen" only the check, reset, "Quintra Mode AUS" and the boot setting show,
// whatever the options; after it the settings and each option's controls.
TEST_F(ExtraPageWidgetTest, VisibilityBeforeAndAfterTheCheckForEachServiceOption) {
    Adapter();
    const std::string base = App().commandLine;
    for (const OptionCase& c : kOptionCases) {
        SCOPED_TRACE(c.options);
        App().commandLine = base + c.options;
        ExtraPageWidget* page = OpenExtraTab();
        ASSERT_TRUE(page);
        EXPECT_EQ(Visible(), kBeforeCheck);
        B(xp::kCheck)->click();
        EXPECT_TRUE(page->Logic().LastOk()) << Messages() << " port " << App().port;
        EXPECT_EQ(script.unanswered, 0);
        Names expected = kAfterCheck;
        expected.insert(c.adds.begin(), c.adds.end());
        EXPECT_EQ(Visible(), expected);
        // The captions beside the fields come and go with them.
        const std::pair<const char*, const char*> captions[] = {
            {"xp.wait", "Wartezeit bis Senden"}, {"xp.language", "Sprachauswahl"}, {"xp.dp", "MPI/PROFIBUS"},
            {"xp.s7s7", "S7-S7 Bridge"},         {"xp.gprsClock", "GPRS Clock"}};
        for (const auto& [name, text] : captions) {
            int shown = 0, found = 0;
            for (QLabel* l : page->findChildren<QLabel*>()) {
                if (l->text() != Q(text)) continue;
                ++found;
                shown += l->isVisible();
            }
            EXPECT_EQ(found, 1) << text;
            EXPECT_EQ(shown, W(name)->isVisible() ? 1 : 0) << text;
        }
        // Another tab and back: the page starts over.
        dialog->Tabs()->setCurrentIndex(0);
        dialog->Tabs()->setCurrentIndex(kExtraTab);
        EXPECT_EQ(Visible(), kBeforeCheck);
        dialog.reset();
        script = ScriptedView();
        ComCloseAll();
    }
}

// "RAS" shows the display and its keys; each key sends its code for the display size, a click on
// the display sends key 0 (DIS); the display shows the adapter's screen.
TEST_F(ExtraPageWidgetTest, DisplayKeysAndAClickOnTheDisplay) {
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large display" : "small display");
        Adapter(large);
        App().commandLine += " -RAS";
        OpenExtraTab();
        B(xp::kCheck)->click();
        ASSERT_TRUE(W(xp::kRas)->isVisible());
        EXPECT_FALSE(W(xp::kDisplay)->isVisible());
        EXPECT_FALSE(W(xp::kKeyUp)->isVisible());
        qobject_cast<QCheckBox*>(W(xp::kModem))->setChecked(large);
        B(xp::kRas)->click();
        for (const char* key : {"xp.display", "xp.key.up", "xp.key.down", "xp.key.right", "xp.key.left", "xp.key.ok",
                                "xp.key.esc", "xp.key.dis"})
            EXPECT_TRUE(W(key)->isVisible()) << key;
        auto* display = qobject_cast<QLabel*>(W(xp::kDisplay));
        const QString status = display->text();
        EXPECT_EQ(status.count(QLatin1Char('\n')), 1) << status.toStdString();
        EXPECT_EQ(status.section(QLatin1Char('\n'), 0, 0).size(), large ? 16 : 8) << status.toStdString();

        for (const KeyCase& k : kKeys) {
            SCOPED_TRACE(k.button);
            size_t before = DisplayTelegrams().size();
            B(k.button)->click();
            auto sent = DisplayTelegrams();
            ASSERT_GT(sent.size(), before);
            EXPECT_EQ(sent[before][5], large ? k.large : k.small);
            EXPECT_EQ(sent.back()[5], 0x00);  // the new display fetched
        }
        // "v" moves to the next screen; a click on the display keeps it and sends only key 0.
        B(xp::kKeyDown)->click();
        const QString screen = display->text();
        EXPECT_NE(screen, status);
        size_t before = DisplayTelegrams().size();
        QTest::mouseClick(display, Qt::LeftButton);
        auto sent = DisplayTelegrams();
        ASSERT_GT(sent.size(), before);
        for (size_t i = before; i < sent.size(); ++i) EXPECT_EQ(sent[i], (std::vector<uint8_t>{1, 0x55, 0x44, 0, 0, 0, 0}));
        EXPECT_EQ(display->text(), screen);
        EXPECT_EQ(script.unanswered, 0);
        dialog.reset();
        script = ScriptedView();
        ComCloseAll();
    }
}

// The settings changed through the widgets reach the adapter's block; the page shows the answer.
TEST_F(ExtraPageWidgetTest, SettingsChangedInTheWidgetsAreTransferred) {
    Adapter();
    OpenExtraTab();
    B(xp::kCheck)->click();
    ASSERT_TRUE(W(xp::kTransfer)->isVisible());
    auto* wait = qobject_cast<QLineEdit*>(W(xp::kWait));
    auto* busMode = qobject_cast<QComboBox*>(W(xp::kBusMode));
    auto* language = qobject_cast<QComboBox*>(W(xp::kLanguage));
    ASSERT_TRUE(wait && busMode && language);
    ASSERT_EQ(busMode->count(), 4);
    ASSERT_EQ(language->count(), 2);
    wait->clear();
    QTest::keyClicks(wait, "1234");  // the field takes three digits
    EXPECT_EQ(wait->text(), Q("123"));
    qobject_cast<QCheckBox*>(W(xp::kHemlin))->setChecked(true);
    qobject_cast<QCheckBox*>(W(xp::kErrDisplay))->setChecked(true);
    busMode->setCurrentIndex(busMode->findText(Q("MPI")));
    language->setCurrentIndex(language->findText(Q("English")));
    B(xp::kTransfer)->click();
    std::vector<uint8_t> block = sim->SettingsBlock();
    ASSERT_EQ(block.size(), 22u);
    EXPECT_EQ(block[7], 123);
    EXPECT_EQ(block[8], 0);
    EXPECT_EQ(block[9], 0xAA);
    EXPECT_EQ(block[11], 0xAA);
    EXPECT_EQ(block[13], 0x01);
    EXPECT_EQ(block[19], 0x53);
    // Refilled from the answer.
    EXPECT_EQ(wait->text(), Q("123"));
    EXPECT_EQ(busMode->currentText(), Q("MPI"));
    EXPECT_EQ(language->currentText(), Q("English"));
}

// While an exchange runs the page's buttons and the main window's "&Beenden", "&?" and "Direkt" are
// disabled; a tab click keeps the extra page shown (hiding it would close the port), and a click on
// the display is dropped (it must not give the main window's controls back early). Afterwards all
// is enabled again.
TEST_F(ExtraPageWidgetTest, ButtonsAndTheMainWindowAreDisabledDuringAnExchange) {
    Adapter();
    App().commandLine += " -TUNING -RAS";
    ExtraPageWidget* page = OpenExtraTab();
    ASSERT_TRUE(page);
    const char* buttons[] = {"xp.check",   "xp.transfer", "xp.reset",       "xp.quintraOff", "xp.boot.mpi",
                             "xp.boot.sonder", "xp.readErrors", "xp.ras", "xp.key.ok", "xp.hwconfig"};
    int samples = 0, enabled = 0, tabMoved = 0;
    bool clicked = false;
    auto sample = [&] {
        if (!page->Busy()) return;
        ++samples;
        for (const char* b : buttons) enabled += W(b)->isEnabled();
        enabled += dialog->ExitButton()->isEnabled() + dialog->HelpButton()->isEnabled() +
                   dialog->DirectButton()->isEnabled();
        if (!clicked && W(xp::kDisplay)->isVisible()) {
            clicked = true;
            dialog->Tabs()->setCurrentIndex(0);
            tabMoved += dialog->Tabs()->currentIndex() != kExtraTab || dialog->ShownPage() != page;
            QTest::mouseClick(W(xp::kDisplay), Qt::LeftButton);
        }
    };
    // The check fills the page between its exchanges; the transfer lets events through while it
    // waits for the adapter's announcement.
    QObject::connect(qobject_cast<QLineEdit*>(W(xp::kWait)), &QLineEdit::textChanged, page, sample);
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sampler.start();
    B(xp::kCheck)->click();
    ASSERT_TRUE(page->Logic().LastOk()) << Messages();
    const int checkSamples = samples;
    EXPECT_GT(checkSamples, 0);
    B(xp::kRas)->click();
    ASSERT_TRUE(W(xp::kDisplay)->isVisible());
    const size_t keys = DisplayTelegrams().size();
    B(xp::kTransfer)->click();
    sampler.stop();
    EXPECT_TRUE(page->Logic().LastOk()) << Messages();
    EXPECT_GT(samples, checkSamples + 1);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(tabMoved, 0);
    EXPECT_EQ(DisplayTelegrams().size(), keys);
    EXPECT_FALSE(page->Busy());
    for (const char* b : buttons) EXPECT_TRUE(W(b)->isEnabled()) << b;
    EXPECT_TRUE(dialog->ExitButton()->isEnabled());
    EXPECT_TRUE(dialog->DirectButton()->isEnabled());
    for (std::string_view name : {"xp.send", "xp.flashRam", "xp.modemTest"}) EXPECT_FALSE(W(name)->isEnabled()) << name;
    // Idle again: tab changes work.
    dialog->Tabs()->setCurrentIndex(0);
    EXPECT_EQ(dialog->Tabs()->currentIndex(), 0);
}

TEST_F(ExtraPageWidgetTest, PicturesOfEachVisibilityStateInBothLanguages) {
    QStringList files = WriteScreenshots(QString::fromStdString(dir + "/shots"), view);
    QStringList names;
    for (const QString& f : files) names << f.section(QLatin1Char('/'), -1);
    for (const char* lang : {"de", "en"}) {
        for (const char* state : {"before_check", "checked", "tuning", "ras", "not", "bootstrap", "dpfull", "bsread",
                                  "all_options"}) {
            QString name = QStringLiteral("%1_extra_%2.png").arg(QLatin1String(lang), QLatin1String(state));
            ASSERT_TRUE(names.contains(name)) << name.toStdString();
            QImage image(QString::fromStdString(dir + "/shots/") + name);
            EXPECT_GT(image.width(), 400) << name.toStdString();
        }
    }
}

}  // namespace
}  // namespace tv::test
