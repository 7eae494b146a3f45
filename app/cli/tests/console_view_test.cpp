// The console view in-process: output routing, answers by option, preset or terminal input, and
// unattended questions.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "console_view.h"
#include "portlin.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

// A pseudo-terminal pair (POSIX calls; <pty.h> is shadowed by the simulator's header).
bool OpenPty(int* master, int* slave, std::string* name) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    // Same pseudo-terminal helper as in the program tests; a false return leaves any opened master
    // to the caller.
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
    const char* n = ptsname(*master);
    if (!n) return false;
    *name = n;
    *slave = open(n, O_RDWR | O_NOCTTY);
    return *slave >= 0;
}

// A view writing to temporary files, reading its answers from `input`.
class ConsoleViewTest : public ::testing::Test {
protected:
    // The three streams are anonymous temporary files. The view starts non-interactive and not
    // live, so questions without an answer go unanswered and output is written as plain lines.
    void SetUp() override {
        out = std::tmpfile();
        err = std::tmpfile();
        in = std::tmpfile();
        view = std::make_unique<ConsoleView>(out, err, in);
        view->SetInteractive(false);
        view->SetLive(false);
    }
    // The view is destroyed before the streams it writes to are closed.
    void TearDown() override {
        view.reset();
        std::fclose(out);
        std::fclose(err);
        std::fclose(in);
    }
    // The text is written first and the stream rewound, so the view reads it from the start; only
    // then does the view become interactive.
    void Input(const std::string& text) {
        std::fputs(text.c_str(), in);
        std::rewind(in);
        view->SetInteractive(true);
    }
    // Flushes and rewinds before reading everything, so it can be called more than once on the
    // same stream.
    static std::string Contents(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        return s;
    }

    std::FILE *out = nullptr, *err = nullptr, *in = nullptr;
    std::unique_ptr<ConsoleView> view;
};

// With Yes or No, the view picks the affirmative or the negative button of each set. With None, a
// lone Ok still gets Ok and is not counted, but any real choice gets Cancel, counts as unanswered
// and is reported on stderr.
TEST_F(ConsoleViewTest, AutomaticAnswers) {
    using A = ConsoleView::AutoAnswer;
    struct Case {
        A mode;
        Buttons buttons;
        Answer answer;
    };
    const Case cases[] = {
        {A::Yes, Buttons::YesNo, Answer::Yes},         {A::No, Buttons::YesNo, Answer::No},
        {A::Yes, Buttons::OkCancel, Answer::Ok},       {A::No, Buttons::OkCancel, Answer::Cancel},
        {A::Yes, Buttons::RetryCancel, Answer::Retry}, {A::No, Buttons::RetryCancel, Answer::Cancel},
        {A::Yes, Buttons::YesNoCancel, Answer::Yes},   {A::No, Buttons::YesNoCancel, Answer::No},
        {A::None, Buttons::Ok, Answer::Ok},            {A::None, Buttons::YesNo, Answer::Cancel},
    };
    int unanswered = 0;
    for (const Case& c : cases) {
        view->SetAutoAnswer(c.mode);
        EXPECT_EQ(view->Message("Weiter?", "", Icon::Question, c.buttons), c.answer)
            << static_cast<int>(c.mode) << " " << static_cast<int>(c.buttons);
        // The bool adds 1 exactly for the cases the view cannot answer.
        unanswered += c.mode == A::None && c.buttons != Buttons::Ok;
    }
    EXPECT_EQ(view->Unanswered(), unanswered);
    EXPECT_NE(Contents(err).find("Frage ohne Antwort"), std::string::npos);
}

// A preset answers only the question with that caption. Another caption returns -1 and is counted,
// stderr names the question by its first line only, and the chosen entry is echoed to stdout after
// "> ".
TEST_F(ConsoleViewTest, PresetChoiceByCaptionElseUnanswered) {
    view->PresetChoice("Zugriff", 1);
    EXPECT_EQ(view->Choose("Zugriff", "Wie?", {"DIREKT", "TELE-NETWORK"}), 1);
    EXPECT_EQ(view->Unanswered(), 0);
    EXPECT_EQ(view->Choose("Andere", "Welche?\nzweite Zeile", {"A", "B"}), -1);
    EXPECT_EQ(view->Unanswered(), 1);
    std::string e = Contents(err);
    EXPECT_NE(e.find("Welche?"), std::string::npos);
    EXPECT_EQ(e.find("zweite Zeile"), std::string::npos);  // the first line names the question
    EXPECT_NE(Contents(out).find("> TELE-NETWORK"), std::string::npos);
}

TEST_F(ConsoleViewTest, InteractiveAnswersByNumberOrWordStart) {
    // "x" is rejected with a hint, "2" is counted from 1 and selects index 1, "ne" and "j" are
    // matched by their start, and the fourth question meets end of input.
    Input("x\n2\nne\nj\n");
    EXPECT_EQ(view->Choose("Zugriff", "Wie?", {"DIREKT", "TELE-NETWORK", "MODEM", "Abbruch"}), 1);
    EXPECT_EQ(view->Message("Speichern?", "", Icon::Question, Buttons::YesNo), Answer::No);
    EXPECT_EQ(view->Message("Speichern?", "", Icon::Question, Buttons::YesNo), Answer::Yes);
    EXPECT_EQ(view->Message("Noch einmal?", "", Icon::Question, Buttons::YesNo), Answer::Cancel);  // end of input
    EXPECT_EQ(view->Unanswered(), 1);
    EXPECT_NE(Contents(out).find("Bitte eine der Antworten"), std::string::npos);  // after "x"
}

// Without a preset or a terminal, both AskText and ChooseFile give nullopt and each counts as
// unanswered: two in total.
TEST_F(ConsoleViewTest, TextAndFileQuestions) {
    view->PresetText("Passwort", "geheim");
    EXPECT_EQ(view->AskText("Passwort", "Passwort eingeben", true), "geheim");
    EXPECT_EQ(view->AskText("Name", "Name eingeben", false), std::nullopt);
    FileRequest save;
    save.caption = "Speichern unter";
    save.filter = "Logfile|*.LOG||";
    save.directory = "/tmp/logs";
    save.fileName = "0102.LOG";
    save.defaultExt = "LOG";
    save.save = true;
    EXPECT_EQ(view->ChooseFile(save), std::nullopt);
    EXPECT_EQ(view->Unanswered(), 2);

    Input("Meier\n\nbackup\n");
    EXPECT_EQ(view->AskText("Name", "Name eingeben", false), "Meier");
    // The bare answer "backup" is put into the request's directory and gets the default extension.
    EXPECT_EQ(view->ChooseFile(save), "/tmp/logs/0102.LOG");  // empty answer: the proposed name
    EXPECT_EQ(view->ChooseFile(save), "/tmp/logs/backup.LOG");
}

// A repeated identical text is not printed again. "port" is only stored, and GetText still returns
// it. "10294" is printed only for texts set after Echo, so Block 12 is skipped. Stop messages go
// to stderr, information messages to stdout.
TEST_F(ConsoleViewTest, OutputGoesWhereItBelongs) {
    view->SetText("status3", "COM3 existiert");
    view->SetText("status3", "COM3 existiert");  // unchanged: not printed again
    view->SetText("port", "COM1");
    view->SetText("10294", "Block 12");
    view->Echo("10294");
    view->SetText("10294", "Block 13");
    view->ListAppend("log", "Update gestartet");
    view->Message("Fehler beim Öffnen", Icon::Stop);
    view->Message("Fertig", Icon::Information);
    EXPECT_EQ(view->GetText("port"), "COM1");
    EXPECT_EQ(Contents(out), "COM3 existiert\nBlock 13\nUpdate gestartet\nFertig\n");
    EXPECT_EQ(Contents(err), "Fehler beim Öffnen\n");
}

TEST_F(ConsoleViewTest, VerbosePrintsEveryControl) {
    view->SetVerbose(true);
    view->SetText("port", "COM1");
    EXPECT_EQ(Contents(out), "[port] COM1\n");
}

// A range of 0 to 100 with step 5 reaches 100 after 20 steps. Each tenth is printed once, so the
// final ProgressPos of 100 adds no line, and ten lines are expected.
TEST_F(ConsoleViewTest, ProgressPrintsEachTenthOnce) {
    view->ProgressRange("bar", 0, 100, 5);
    for (int i = 0; i < 20; ++i) view->ProgressStep("bar");
    view->ProgressPos("bar", 100);
    std::string o = Contents(out);
    for (int pct = 10; pct <= 100; pct += 10)
        EXPECT_NE(o.find("bar: " + std::to_string(pct) + "%\n"), std::string::npos) << pct;
    EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 10);
}

// On a terminal the status and the bar share one line that is redrawn; other output ends it first.
TEST_F(ConsoleViewTest, LiveLineIsRedrawnAroundOtherOutput) {
    // In live mode each update returns the cursor and clears the line ("\r\033[K"). The
    // 20-character bar at 50% shows 10 '#'. A list line replaces the live line and ends with a
    // newline, after which the live line is drawn again; Finish ends it.
    view->SetLive(true);
    view->SetText("status1", "suche");
    view->ProgressRange("p", 0, 10, 1);
    view->ProgressPos("p", 5);
    view->ListAppend("log", "Zeile");
    view->Finish();
    EXPECT_EQ(Contents(out),
              "\r\033[Ksuche"
              "\r\033[Ksuche  [##########..........]  50%"
              "\r\033[KZeile\n"
              "\r\033[Ksuche  [##########..........]  50%"
              "\n");
}

// Ctrl+C is the cancel key; a second one (without ClearCancel in between) ends the program.
TEST_F(ConsoleViewTest, InterruptSetsTheCancelFlag) {
    view->CatchInterrupt();
    EXPECT_FALSE(view->CancelRequested());
    // raise runs the handler before returning, so the flag can be checked at once.
    raise(SIGINT);
    EXPECT_TRUE(view->CancelRequested());
    // Without this, the second raise would end the test program.
    view->ClearCancel();  // re-arms the handler
    EXPECT_FALSE(view->CancelRequested());
    raise(SIGINT);
    EXPECT_TRUE(view->CancelRequested());
    view->ClearCancel();
    // Restores default handling so later tests do not inherit the view's handler.
    signal(SIGINT, SIG_DFL);
}

// The access dialog of OpenLinkPort answered through the console view.
TEST_F(ConsoleViewTest, AccessDialogAnsweredByPresetOrUnattendedFailure) {
    int master, slave;
    std::string name;
    ASSERT_TRUE(OpenPty(&master, &slave, &name));
    setenv("TOLVANE_PORTS", ("COM2=" + name).c_str(), 1);
    setenv("TOLVANE_HOME", TOLVANE_BIN_DIR, 1);
    ToolApp& app = App();
    app.Reset();
    app.view = view.get();
    // Port index 1 is COM2, the name mapped to the pseudo-terminal above.
    app.port = 1;

    // The access question has no preset and no terminal, so opening fails at once, counts one
    // unanswered question and leaves COM2 closed.
    EXPECT_EQ(app.OpenLinkPort(19200, 8, 'O', 1), 0);  // nobody to answer: fails, never waits
    EXPECT_EQ(view->Unanswered(), 1);
    EXPECT_FALSE(IsComInit(1));

    // Choice 1 is the second access entry, which gives a tele-network link with the remote
    // character time-out.
    view->PresetChoice(Text(IDS_ACCESS_CAPTION), 1);
    EXPECT_EQ(app.OpenLinkPort(19200, 8, 'O', 1), 1);
    EXPECT_EQ(app.connectionType, kConnTeleNetwork);
    EXPECT_EQ(app.charTimeout, kRemoteCharTimeout);
    app.CloseLinkPort();
    // App() is shared, so its state is reset before the next test uses it.
    app.Reset();
    close(slave);
    close(master);
}

}  // namespace
}  // namespace tv
