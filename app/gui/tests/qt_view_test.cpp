// The view seam over real Qt widgets and real Qt dialogs (driven by a timer, as a user would).
#include "qt_view.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>

#include "gui_fixture.h"

namespace tv::test {
namespace {

// Fixture whose shared view has its answerer cleared, so Message, Choose, AskText and ChooseFile
// open real Qt dialogs, and the WhenModal and WhileModal callbacks act on them the way a user
// would.
class QtViewTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        view.SetAnswerer(nullptr);  // real dialogs here
    }
};

TEST_F(QtViewTest, TextsOfEveryKindOfControl) {
    QWidget page;
    auto* label = new QLabel(&page);
    auto* button = new QPushButton(&page);
    auto* edit = new QLineEdit(&page);
    auto* group = new QGroupBox(&page);
    auto* combo = new QComboBox(&page);
    view.Register("label", label);
    view.Register("button", button);
    view.Register("edit", edit);
    view.Register("group", group);
    view.Register("combo", combo);
    page.show();

    // The combo box is left out of this loop because its texts follow the entry list, which is
    // checked separately below.
    for (const char* name : {"label", "button", "edit", "group"}) {
        view.SetText(name, "Prüfen ob COM existiert");
        EXPECT_EQ(view.GetText(name), "Prüfen ob COM existiert") << name;
    }
    EXPECT_EQ(label->text(), "Prüfen ob COM existiert");

    // A drop-down list: an entry is selected; a text that is no entry is shown without becoming
    // one; "" empties the box.
    view.SetItems("combo", {"19.2kBaud", "38.4kBaud", "57.6kBaud"});
    // Filling the list selects nothing, so the text starts empty rather than showing the first
    // entry.
    EXPECT_EQ(view.GetText("combo"), "");
    view.SetText("combo", "38.4kBaud");
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(view.GetText("combo"), "38.4kBaud");
    // A text that matches no entry leaves the list at three entries and the index at -1, yet
    // GetText still returns that text.
    view.SetText("combo", "09.6kBaud");
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(view.GetText("combo"), "09.6kBaud");
    view.SetText("combo", "");
    EXPECT_EQ(view.GetText("combo"), "");

    // Both calls on an unregistered name are expected to do nothing, and the read gives the empty
    // string.
    view.SetText("unknown", "x");  // an unregistered name is ignored
    EXPECT_EQ(view.GetText("unknown"), "");
}

TEST_F(QtViewTest, ControlsComeAndGoWithTheirWidgets) {
    auto* radio = new QRadioButton;
    view.Register("ts1", radio);
    view.SetChecked("ts1", true);
    EXPECT_TRUE(view.IsChecked("ts1"));
    view.Enable("ts1", false);
    EXPECT_FALSE(radio->isEnabled());
    delete radio;
    // The view's entry follows the widget's lifetime: once the widget is deleted, Control gives
    // nullptr and the later calls on "ts1" read false or do nothing.
    EXPECT_EQ(view.Control("ts1"), nullptr);
    EXPECT_FALSE(view.IsChecked("ts1"));
    view.Enable("ts1", true);  // no crash on a destroyed control
}

TEST_F(QtViewTest, ProgressBarStepsAndStartsOverPastItsEnd) {
    QProgressBar bar;
    view.Register("progress1", &bar);
    view.ProgressRange("progress1", 0, 100, 30);
    std::vector<int> seen;
    // With range 0..100 and step 30 the bar reads 30, 60 and 90; the fourth step would reach 120,
    // past the end, and the bar shows 20 (120 - 100).
    for (int i = 0; i < 4; ++i) {
        view.ProgressStep("progress1");
        seen.push_back(bar.value());
    }
    EXPECT_EQ(seen, (std::vector<int>{30, 60, 90, 20}));
    view.ProgressPos("progress1", 100);
    EXPECT_EQ(bar.value(), 100);
}

TEST_F(QtViewTest, ListsAppendInOrderAndClear) {
    QListWidget list;
    view.Register("log", &list);
    view.ListAppend("log", "eins");
    view.ListAppend("log", "zwei");
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(1)->text(), "zwei");
    view.ListClear("log");
    EXPECT_EQ(list.count(), 0);
}

// Message boxes: the icon, caption, text and the buttons in the program's words; the clicked
// button is the answer.
TEST_F(QtViewTest, MessageBoxesShowTheirButtonsAndReturnTheClickedOne) {
    // Each case pairs the program's Buttons and Icon with the expected Qt icon and caption. An
    // empty caption becomes "Tolvane", while a single space is kept as given. The clicked label
    // must map back to the expected Answer.
    struct Case {
        Buttons buttons;
        Icon icon;
        QMessageBox::Icon qtIcon;
        std::string caption;
        QString expectedCaption;
        QStringList texts;
        QString click;
        Answer answer;
    } cases[] = {
        {Buttons::YesNo, Icon::Question, QMessageBox::Question, "", "Tolvane", {"&Ja", "&Nein"}, "&Nein", Answer::No},
        {Buttons::Ok, Icon::Stop, QMessageBox::Critical, " ", " ", {"OK"}, "OK", Answer::Ok},
        {Buttons::RetryCancel, Icon::Exclamation, QMessageBox::Warning, "Update", "Update",
         {"&Wiederholen", "Abbrechen"}, "&Wiederholen", Answer::Retry},
        {Buttons::YesNoCancel, Icon::Information, QMessageBox::Information, "", "Tolvane",
         {"&Ja", "&Nein", "Abbrechen"}, "Abbrechen", Answer::Cancel},
    };
    for (const Case& c : cases) {
        QMessageBox::Icon icon{};
        QString caption, text;
        QStringList texts;
        // Everything is read inside the callback before the click, because the click closes the
        // box.
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box);
            icon = box->icon();
            caption = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons()) texts << b->text();
            ButtonOf(box, c.click)->click();
        });
        // The newline and the "<b>" must come back unchanged, so the text is neither rewrapped nor
        // altered.
        EXPECT_EQ(view.Message("Zeile 1\nZeile 2 <b>", c.caption, c.icon, c.buttons), c.answer);
        EXPECT_EQ(icon, c.qtIcon);
        EXPECT_EQ(caption, c.expectedCaption);
        EXPECT_EQ(text, "Zeile 1\nZeile 2 <b>");
        // Only the set of button labels is checked, not their order, so both lists are sorted
        // before they are compared.
        texts.sort();
        QStringList expected = c.texts;
        expected.sort();
        EXPECT_EQ(texts, expected);
    }
}

TEST_F(QtViewTest, ChooseReturnsTheButtonIndexOrMinusOneWhenClosed) {
    const std::vector<std::string> buttons = {"DIREKT", "TELE-NETWORK", "MODEM", "Abbruch"};
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Zugriff");
        ButtonOf(modal, "MODEM")->click();
    });
    // The result is the button's position in the given list: "MODEM" is the third entry, so the
    // answer is 2.
    EXPECT_EQ(view.Choose("Zugriff", "Haben Sie ...", buttons), 2);
    // Closing the dialog without a button, here through reject, gives -1 instead of an index.
    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(view.Choose("Zugriff", "Haben Sie ...", buttons), -1);
}

TEST_F(QtViewTest, AskTextHidesAPasswordAndCancelGivesNothing) {
    QLineEdit::EchoMode echo{};
    WhenModal([&](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        ASSERT_TRUE(input);
        // With the password flag set, the dialog's line edit must hide what is typed.
        echo = input->findChild<QLineEdit*>()->echoMode();
        input->setTextValue("50931");
        input->accept();
    });
    EXPECT_EQ(view.AskText("Zugang", "Code:", true), std::optional<std::string>("50931"));
    EXPECT_EQ(echo, QLineEdit::Password);
    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    // Cancelling gives no value at all, not an empty string.
    EXPECT_EQ(view.AskText("Zugang", "Code:", false), std::nullopt);
}

TEST_F(QtViewTest, FileFiltersFromTheWindowsForm) {
    // The filter uses the Windows form "name|patterns|...||". Each pair becomes "name (patterns)",
    // and each pattern is followed by its other-case form. Semicolons separate patterns, so
    // "*.up2;*.UPM" becomes "*.up2 *.UP2 *.UPM *.upm". An empty filter gives no entries.
    EXPECT_EQ(QtFileFilters("Logfile|*.LOG||"), QStringList{"Logfile (*.LOG *.log)"});
    EXPECT_EQ(QtFileFilters("Fennic|*.UPD|Alle|*.up2;*.UPM||"),
              (QStringList{"Fennic (*.UPD *.upd)", "Alle (*.up2 *.UP2 *.UPM *.upm)"}));
    EXPECT_EQ(QtFileFilters(""), QStringList{});
}

// The save dialog: the proposed name, the default extension, and the program's own overwrite
// question (No returns to the dialog).
TEST_F(QtViewTest, SaveFileDialogAddsTheExtensionAndAsksBeforeOverwriting) {
    // Saving, overwrite confirmation, a proposed name and a default extension; the first run below
    // also checks that the filter reaches the dialog in Qt's form.
    FileRequest request;
    request.filter = "Logfile|*.LOG||";
    request.fileName = "Tolvane.LOG";
    request.directory = dir;
    request.defaultExt = ".LOG";
    request.save = true;
    request.confirmOverwrite = true;

    QStringList filters;
    WhenModal([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(files);
        filters = files->nameFilters();
        // The file is chosen without an extension, so ".LOG" is appended and the result is dir +
        // "/trace.LOG".
        files->selectFile(QString::fromStdString(dir + "/trace"));
        static_cast<QDialog*>(files)->accept();
    });
    EXPECT_EQ(view.ChooseFile(request), std::optional<std::string>(dir + "/trace.LOG"));
    EXPECT_EQ(filters, QStringList{"Logfile (*.LOG *.log)"});

    { std::ofstream(dir + "/Tolvane.LOG") << "alt"; }
    std::vector<QString> questions;
    // Here the proposed file exists. The file dialog is accepted and the overwrite question is
    // answered No, which brings the file dialog back. That dialog is accepted again, and the
    // second question is answered Yes. The callback returns false after that second answer, and
    // exactly two questions are expected.
    WhileModal([&](QWidget* modal) {
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            files->selectFile(QString::fromStdString(dir + "/Tolvane.LOG"));
            static_cast<QDialog*>(files)->accept();
            return true;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        questions.push_back(box->text());
        ButtonOf(box, questions.size() == 1 ? "&Nein" : "&Ja")->click();
        return questions.size() < 2;
    });
    EXPECT_EQ(view.ChooseFile(request), std::optional<std::string>(dir + "/Tolvane.LOG"));
    ASSERT_EQ(questions.size(), 2u);
    // The question names only the file, not its folder.
    EXPECT_EQ(questions[0], "Tolvane.LOG ist bereits vorhanden.\nMöchten Sie sie ersetzen?");
}

TEST_F(QtViewTest, OpenFileDialogStartsWithTheRequestedFilterAndCancelGivesNothing) {
    FileRequest request;
    request.filter = "Fennic|*.UPD|Draxel|*.UP2||";
    // filterIndex counts from 1, so 2 selects the second pair, "Draxel", which the dialog must
    // show as its starting filter.
    request.filterIndex = 2;
    request.directory = dir;
    QString filter;
    bool save = true;
    WhenModal([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(files);
        filter = files->selectedNameFilter();
        // Without request.save the dialog must be an open dialog, not a save dialog.
        save = files->acceptMode() == QFileDialog::AcceptSave;
        files->reject();
    });
    EXPECT_EQ(view.ChooseFile(request), std::nullopt);
    EXPECT_EQ(filter, "Draxel (*.UP2 *.up2)");
    EXPECT_FALSE(save);
}

// RegisterCancel ties a button click to the cancel flag. The flag stays raised until ClearCancel,
// and Escape on the page raises it too.
TEST_F(QtViewTest, EscapeAndCancelButtonsRaiseTheCancelFlag) {
    QWidget page;
    auto* cancel = new QPushButton("Abbruch", &page);
    view.RegisterCancel(cancel);
    page.show();
    EXPECT_FALSE(view.CancelRequested());
    cancel->click();
    EXPECT_TRUE(view.CancelRequested());
    view.ClearCancel();
    EXPECT_FALSE(view.CancelRequested());
    QTest::keyClick(&page, Qt::Key_Escape);
    // The Escape key is only checked after Pump runs, so the flag is read once the view has
    // handled pending events.
    view.Pump();
    EXPECT_TRUE(view.CancelRequested());
    view.ClearCancel();
}

}  // namespace
}  // namespace tv::test
