// The main window over real widgets: start page, refused tab changes, the save question against
// the stored settings file, the language switch, the tabs by option, production mode, "Direkt"
// and the help menu.
#include "main_dialog.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <fstream>

#include "about_dialog.h"
#include "gui_fixture.h"
#include "interface_page_widget.h"
#include "language_page.h"
#include "unavailable_page.h"

namespace tv::test {
namespace {

QStringList TabTexts(const MainDialog& dialog) {
    QStringList texts;
    for (int i = 0; i < dialog.Tabs()->count(); ++i) texts << dialog.Tabs()->tabText(i);
    return texts;
}

QStringList ActionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* a : actions)
        if (!a->isSeparator()) texts << a->text();
    return texts;
}

class MainDialogTest : public GuiTest {
protected:
    // Waits for the start timer: the start page is shown.
    void AwaitStartPage(MainDialog& dialog) {
        ASSERT_TRUE(WaitFor([&] { return !dialog.StartTimerActive(); }));
    }
};

TEST_F(MainDialogTest, LanguagePageIsShownAfterTheStartTimerWhateverTabWasChosen) {
    StartUp();
    MainDialog dialog(view);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Tolvane V3.38");
    EXPECT_EQ(dialog.Tabs()->currentIndex(), 3);
    EXPECT_EQ(dialog.ShownPage(), nullptr);  // not shown before the timer
    EXPECT_TRUE(qobject_cast<InterfacePageWidget*>(dialog.Page(0)));

    dialog.Tabs()->setCurrentIndex(0);
    EXPECT_EQ(dialog.ShownPage(), dialog.Page(0));
    AwaitStartPage(dialog);
    EXPECT_EQ(dialog.Tabs()->currentIndex(), 3);
    EXPECT_EQ(dialog.ShownPage(), dialog.Page(3));
    EXPECT_TRUE(qobject_cast<LanguagePage*>(dialog.ShownPage()));
    EXPECT_EQ(dialog.CurrentMenu(), MenuKind::Help);

    dialog.SetTitleSuffix("Draxel V 1.76");
    EXPECT_EQ(dialog.windowTitle(), "Tolvane V3.38 Draxel V 1.76");
    dialog.SetTitleSuffix("");
    EXPECT_EQ(dialog.windowTitle(), "Tolvane V3.38");
}

TEST_F(MainDialogTest, WhileExitIsDisabledTabChangesAndClosingAreRefused) {
    StartUp();
    MainDialog dialog(view);
    dialog.show();
    AwaitStartPage(dialog);

    view.Enable("IDOK", false);  // what a page does during a long operation
    dialog.Tabs()->setCurrentIndex(4);
    EXPECT_EQ(dialog.Tabs()->currentIndex(), 1);
    EXPECT_EQ(dialog.ShownPage(), dialog.Page(1));  // the tab bar and the page agree
    dialog.close();
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    view.ClearCancel();
    dialog.Tabs()->setCurrentIndex(0);  // refused again, back to tab 1
    QTest::keyClick(&dialog, Qt::Key_Escape);  // cancels the operation, closes nothing
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(view.CancelRequested());
    EXPECT_EQ(dialog.Tabs()->currentIndex(), 1);
    EXPECT_TRUE(script.messages.empty());

    view.Enable("IDOK", true);
    dialog.Tabs()->setCurrentIndex(4);
    EXPECT_EQ(dialog.ShownPage(), dialog.Page(4));
    dialog.ExitButton()->click();
    EXPECT_FALSE(dialog.isVisible());
}

// A click on another tab during a long operation leaves the update tab selected with its page
// shown, so that a later click on "&Update" (no change of the tab bar) finds its page there.
TEST_F(MainDialogTest, RefusedTabClickShowsThePageOfTheSelectedTab) {
    StartUp();
    MainDialog dialog(view);
    dialog.show();
    AwaitStartPage(dialog);
    auto click = [&](int tab) { QTest::mouseClick(dialog.Tabs(), Qt::LeftButton, {}, dialog.Tabs()->tabRect(tab).center()); };
    click(0);
    ASSERT_EQ(dialog.ShownPage(), dialog.Page(0));

    view.Enable("IDOK", false);
    click(4);
    EXPECT_EQ(dialog.Tabs()->currentIndex(), 1);
    EXPECT_EQ(dialog.ShownPage(), dialog.Page(1));
    dialog.close();  // refused as well: the same agreement
    EXPECT_EQ(dialog.Tabs()->currentIndex(), 1);
    EXPECT_EQ(dialog.ShownPage(), dialog.Page(1));

    view.Enable("IDOK", true);
    click(1);
    EXPECT_EQ(dialog.Tabs()->currentIndex(), 1);
    EXPECT_EQ(dialog.ShownPage(), dialog.Page(1));
    click(0);
    EXPECT_EQ(dialog.ShownPage(), dialog.Page(0));
}

// The Tele-Service answer changes on the interface page; closing asks, and the answer decides
// what the shut-down stores.
TEST_F(MainDialogTest, SaveQuestionOnClosingDecidesWhatIsStored) {
    struct Case {
        Answer answer;
        const char* stored;
    } cases[] = {{Answer::Yes, "1"}, {Answer::No, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        App().Reset();
        App().view = &view;
        script = ScriptedView();
        Store("Settings", "Language", "0");
        Store("Kommunikation", "Schnittstelle", "-1");
        Store("Kommunikation", "TSVersion", "0");
        Store("Kommunikation", "Baudrate", "19200");
        StartUp();
        {
            MainDialog dialog(view);
            dialog.show();
            AwaitStartPage(dialog);
            auto* newer = qobject_cast<QRadioButton*>(view.Control("ts1"));
            ASSERT_TRUE(newer);
            newer->click();
            EXPECT_EQ(App().tsVersion, 1);
            script.answers.push_back(c.answer);
            dialog.ExitButton()->click();
            EXPECT_FALSE(dialog.isVisible());
        }
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text,
                  "Die Programm - Einstellungen wurden verändert.\nMöchten Sie diese Änderungen speichern ?");
        EXPECT_EQ(script.messages[0].icon, Icon::Question);
        EXPECT_EQ(script.messages[0].buttons, Buttons::YesNo);
        App().ShutDown();
        EXPECT_EQ(Stored("Kommunikation", "TSVersion"), c.stored);
    }
}

TEST_F(MainDialogTest, UnchangedSettingsCloseWithoutAQuestion) {
    Store("Kommunikation", "TSVersion", "2");
    StartUp();
    {
        MainDialog dialog(view);
        dialog.show();
        AwaitStartPage(dialog);
        dialog.ExitButton()->click();
    }
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(MainDialogTest, ChoosingEnglishRebuildsEveryPageAndMenuAndKeepsTheDirectState) {
    StartUp();
    MainDialog dialog(view);
    dialog.show();
    AwaitStartPage(dialog);
    dialog.DirectButton()->click();  // direct time-outs
    dialog.DirectButton()->click();  // tele-network
    ASSERT_EQ(dialog.DirectButton()->text(), "TELE");
    QPointer<QWidget> oldInterface = dialog.Page(0);
    auto* language = qobject_cast<LanguagePage*>(dialog.Page(3));
    ASSERT_TRUE(language);

    language->German()->click();  // the current language: nothing happens
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.Page(0), oldInterface.data());

    language->English()->click();
    ASSERT_TRUE(WaitFor([&] { return oldInterface.isNull(); }));
    EXPECT_EQ(App().language, 1);
    EXPECT_EQ(TabTexts(dialog), (QStringList{"Interface", "&Update", "&Teleservice", "L&anguage", "Tu&ning"}));
    EXPECT_EQ(dialog.ExitButton()->text(), "E&xit");
    EXPECT_EQ(dialog.DirectButton()->text(), "TELE");
    EXPECT_EQ(App().charTimeout, 60000);
    EXPECT_EQ(dialog.windowTitle(), "Tolvane V3.38");
    ASSERT_EQ(dialog.Menu()->actions().size(), 1);
    EXPECT_EQ(ActionTexts(dialog.Menu()->actions()[0]->menu()->actions()),
              (QStringList{"Help", "About ...", "Version history", "Version history OS", "Inf&o about Tolvane..."}));
    auto* page = qobject_cast<UnavailablePage*>(dialog.Page(2));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->findChild<QLabel*>("notAvailable")->text(), "This page is not available in this version of Tolvane.");

    AwaitStartPage(dialog);  // the start timer ran again
    auto* english = qobject_cast<LanguagePage*>(dialog.ShownPage());
    ASSERT_TRUE(english);
    EXPECT_TRUE(english->English()->isChecked());

    // Closing: the language differs from the stored one.
    script.answers.push_back(Answer::Yes);
    dialog.ExitButton()->click();
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "The program settings have been changed.\nDo you want to save these changes ?");
    App().ShutDown();
    EXPECT_EQ(Stored("Settings", "Language"), "1");
}

TEST_F(MainDialogTest, TabsByOptionAndTheirMenus) {
    struct Case {
        std::vector<std::string> args;
        QStringList extra;
    } cases[] = {
        {{}, {}},
        {{"-c-", "ZR"}, {"&Multi"}},
        {{"-Quintra"}, {"Quintra"}},
        {{"-c-", "ZR", "-Quintra"}, {"&Multi", "Quintra"}},
    };
    for (const Case& c : cases) {
        App().Reset();
        App().view = &view;
        StartUp(c.args);
        MainDialog dialog(view);
        EXPECT_EQ(TabTexts(dialog),
                  QStringList({"Schnittstelle", "&Update", "&Teleservice", "Spr&ache", "Tu&ning"}) + c.extra);
        EXPECT_TRUE(dialog.HelpButton()->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.DirectButton()->isVisibleTo(&dialog));
    }

    // Seven tabs: the teleservice tab sets the phone-book menu, its items greyed.
    MainDialog dialog(view);
    dialog.show();
    AwaitStartPage(dialog);
    dialog.Tabs()->setCurrentIndex(2);
    EXPECT_EQ(dialog.CurrentMenu(), MenuKind::PhoneBook);
    EXPECT_EQ(ActionTexts(dialog.Menu()->actions()), (QStringList{"&Datei", "&Bearbeiten", "&?"}));
    ASSERT_EQ(dialog.PhoneBookItems().size(), 17u);
    for (QAction* item : dialog.PhoneBookItems()) EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    EXPECT_EQ(dialog.PhoneBookItems()[0]->data().toInt(), 57600);
    EXPECT_EQ(dialog.PhoneBookItems()[4]->data().toInt(), 57604);
    dialog.Tabs()->setCurrentIndex(6);
    EXPECT_EQ(dialog.CurrentMenu(), MenuKind::Help);
    EXPECT_TRUE(qobject_cast<UnavailablePage*>(dialog.ShownPage()));
    EXPECT_EQ(ActionTexts(dialog.Menu()->actions()[0]->menu()->actions()),
              (QStringList{"Hilfe", "Über ...", "Versionsgeschichte", "Versionsgeschichte BS", "Inf&o über Tolvane..."}));
}

TEST_F(MainDialogTest, ProductionModeHasOneTabNoMenuAndNoQuestion) {
    Store("Kommunikation", "TSVersion", "0");
    StartUp({"-LAGER", "-c-", "ZR", "-Quintra"});
    App().tsVersion = 1;  // differs from the stored value: still no question
    {
        MainDialog dialog(view);
        dialog.show();
        EXPECT_EQ(TabTexts(dialog), QStringList{"LagerUpdate"});
        EXPECT_FALSE(dialog.Menu()->isVisible());
        EXPECT_FALSE(dialog.HelpButton()->isVisible());
        EXPECT_FALSE(dialog.DirectButton()->isVisible());
        EXPECT_TRUE(dialog.ExitButton()->isVisible());
        AwaitStartPage(dialog);
        EXPECT_EQ(dialog.ShownPage(), dialog.Page(0));
        EXPECT_TRUE(qobject_cast<UnavailablePage*>(dialog.ShownPage()));
        EXPECT_FALSE(dialog.SettingsChanged());
        dialog.ExitButton()->click();
    }
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(MainDialogTest, DirectButtonSwitchesTheTimeOuts) {
    StartUp();
    App().charTimeout = kDirectCharTimeout;
    App().longTimeout = kDirectLongTimeout;
    MainDialog dialog(view);
    EXPECT_EQ(dialog.DirectButton()->text(), "Direkt");
    dialog.DirectButton()->click();
    EXPECT_EQ(dialog.DirectButton()->text(), "TELE");
    EXPECT_EQ(App().charTimeout, 60000);
    EXPECT_EQ(App().longTimeout, 100000);
    dialog.DirectButton()->click();
    EXPECT_EQ(dialog.DirectButton()->text(), "Direkt");
    EXPECT_EQ(App().charTimeout, 2000);
    EXPECT_EQ(App().longTimeout, 60000);
}

// Records the modal dialogs that come up while it lives and closes each at once.
class ModalRecorder {
public:
    ModalRecorder() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            titles << modal->windowTitle();
            static_cast<QDialog*>(modal)->reject();
        });
        timer_.start(5);
    }
    QStringList titles;

private:
    QTimer timer_;
};

class RecordingLauncher : public Launcher {
public:
    explicit RecordingLauncher(std::vector<std::string>& opened) : opened_(opened) {}
    int OpenTextFile(const std::string& path) override {
        opened_.push_back(path);
        return 33;
    }
    int Run(const std::string&) override { return 33; }

private:
    std::vector<std::string>& opened_;
};

TEST_F(MainDialogTest, HelpMenuCommands) {
    StartUp();
    std::vector<std::string> opened;
    App().launcher = std::make_unique<RecordingLauncher>(opened);
    MainDialog dialog(view);
    dialog.show();
    AwaitStartPage(dialog);
    QList<QAction*> items = dialog.Menu()->actions()[0]->menu()->actions();
    auto item = [&](const QString& text) {
        for (QAction* a : items)
            if (a->text() == text) return a;
        return static_cast<QAction*>(nullptr);
    };

    // Version histories from the program folder.
    setenv("TOLVANE_HOME", dir.c_str(), 1);
    { std::ofstream(dir + "/VERSMPI.TXT") << "V3.38\n"; }
    item("Versionsgeschichte BS")->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{dir + "/VERSMPI.TXT"}));
    item("Versionsgeschichte")->trigger();
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Versionsdatei nicht gefunden.");

    // "Über ..." and the entry that stands in for the system menu open the "about" box.
    for (const char* entry : {"Über ...", "Inf&o über Tolvane..."}) {
        QString shown;
        WhenModal([&](QWidget* modal) {
            if (qobject_cast<AboutDialog*>(modal)) shown = modal->windowTitle();
            static_cast<QDialog*>(modal)->accept();
        });
        item(QString::fromUtf8(entry))->trigger();
        EXPECT_EQ(shown, "Info über Tolvane") << entry;
    }
}

// During a long operation the "about" entries (help menu and system menu) and the other help
// commands are ignored: a modal box would stall the operation, and the Escape that closes it
// would cancel it. The update tab is selected and shown as for a refused tab change.
TEST_F(MainDialogTest, AboutAndHelpCommandsAreIgnoredWhileExitIsDisabled) {
    StartUp();
    std::vector<std::string> opened;
    App().launcher = std::make_unique<RecordingLauncher>(opened);
    setenv("TOLVANE_HOME", dir.c_str(), 1);
    { std::ofstream(dir + "/VERSMPI.TXT") << "V3.38\n"; }
    MainDialog dialog(view);
    dialog.show();
    AwaitStartPage(dialog);
    QList<QAction*> commands = dialog.Menu()->actions()[0]->menu()->actions();
    commands += dialog.SystemMenu()->actions();
    ASSERT_EQ(ActionTexts(commands), (QStringList{"Hilfe", "Über ...", "Versionsgeschichte", "Versionsgeschichte BS",
                                                  "Inf&o über Tolvane...", "Inf&o über Tolvane..."}));

    view.Enable("IDOK", false);
    {
        ModalRecorder modals;
        for (QAction* command : commands) {
            if (command->isSeparator()) continue;
            SCOPED_TRACE(command->text().toStdString());
            dialog.Tabs()->setCurrentIndex(0);  // refused: tab 1 and its page
            command->trigger();
            QTest::qWait(20);
            EXPECT_TRUE(modals.titles.isEmpty());
            EXPECT_EQ(dialog.Tabs()->currentIndex(), 1);
            EXPECT_EQ(dialog.ShownPage(), dialog.Page(1));
        }
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(script.messages.empty());
    EXPECT_FALSE(view.CancelRequested());

    // Once the operation has ended the system menu's entry opens the box again.
    view.Enable("IDOK", true);
    ModalRecorder modals;
    dialog.SystemMenu()->actions().back()->trigger();
    EXPECT_EQ(modals.titles, QStringList{"Info über Tolvane"});
}

// Production mode has no menu, but the system menu (the window's context menu) keeps the
// "about" entry; during a long operation it is ignored there too.
TEST_F(MainDialogTest, ProductionModeReachesTheAboutBoxThroughTheSystemMenu) {
    StartUp({"-LAGER"});
    MainDialog dialog(view);
    dialog.show();
    AwaitStartPage(dialog);
    ASSERT_FALSE(dialog.Menu()->isVisible());
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dialog.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&dialog, &event);
    ASSERT_TRUE(WaitFor([&] { return dialog.SystemMenu()->isVisible(); }));
    ASSERT_EQ(ActionTexts(dialog.SystemMenu()->actions()), QStringList{"Inf&o über Tolvane..."});
    dialog.SystemMenu()->hide();
    QAction* about = dialog.SystemMenu()->actions().back();
    {
        ModalRecorder modals;
        about->trigger();
        EXPECT_EQ(modals.titles, QStringList{"Info über Tolvane"});
    }
    view.Enable("IDOK", false);
    ModalRecorder modals;
    about->trigger();
    QTest::qWait(20);
    EXPECT_TRUE(modals.titles.isEmpty());
    EXPECT_EQ(dialog.ShownPage(), dialog.Page(0));
    view.Enable("IDOK", true);
}

}  // namespace
}  // namespace tv::test
