// The view for tolvane-cli: what page logic shows goes to the terminal, questions are answered by
// options or, on a terminal, by the user.
//
// Output:
//   - Text of controls named "status..." (and of controls named with Echo) is a status line: on a
//     terminal one live line that is rewritten, else one printed line per change. --verbose
//     (SetVerbose) prints every control text as "[control] text".
//   - Progress bars: on a terminal a bar behind the live status line; otherwise a line
//     "<bar>: N%" each time a bar passes another tenth of its range.
//   - Log lists: every appended line is printed.
//   - Messages: printed to stdout, or to stderr with the stop or exclamation icon.
// Questions (Message with more than OK, Choose, AskText, ChooseFile), in this order:
//   1. a preset answer for the caption (PresetChoice / PresetText / PresetFile),
//   2. for Message: --yes (Yes, OK, Retry) or --no (No, Cancel),
//   3. on an interactive terminal: asked on stdin,
//   4. else the question is unanswered: an error line on stderr, the answer Cancel / -1 /
//      nothing, and Unanswered() counts it (the program then ends with status 2).
// Cancel: SIGINT sets the cancel flag (CancelRequested); a second SIGINT ends the program.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "view.h"

namespace tv {

class ConsoleView : public View {
public:
    enum class AutoAnswer { None, Yes, No };

    // Streams are for tests; interactive: answers are read from `in` (default: whether stdin is a
    // terminal); live: the status line is redrawn in place (default: whether `out` is a terminal).
    explicit ConsoleView(std::FILE* out = stdout, std::FILE* err = stderr, std::FILE* in = stdin);
    ~ConsoleView() override;

    void SetAutoAnswer(AutoAnswer a) { auto_ = a; }
    void SetInteractive(bool on) { interactive_ = on; }
    void SetLive(bool on) { live_ = on; }
    void SetVerbose(bool on) { verbose_ = on; }
    void Echo(std::string control) { echo_.insert(std::move(control)); }  // print this control's text
    void PresetChoice(std::string caption, int index) { choices_[std::move(caption)] = index; }
    void PresetText(std::string caption, std::string text) { texts_[std::move(caption)] = std::move(text); }
    void PresetFile(std::string caption, std::string path) { files_[std::move(caption)] = std::move(path); }
    // Installs the SIGINT handler that sets the cancel flag.
    void CatchInterrupt();

    int Unanswered() const { return unanswered_; }
    // Ends a live line (call before the program prints anything else or exits).
    void Finish();

    void SetText(std::string_view control, std::string_view text) override;
    std::string GetText(std::string_view control) override;
    void SetItems(std::string_view control, const std::vector<std::string>& items) override;
    void SetChecked(std::string_view control, bool checked) override;
    bool IsChecked(std::string_view control) override;
    void Enable(std::string_view control, bool enabled) override;
    void Show(std::string_view control, bool visible) override;
    void ProgressRange(std::string_view bar, int low, int high, int step) override;
    void ProgressPos(std::string_view bar, int pos) override;
    void ProgressStep(std::string_view bar) override;
    void ListAppend(std::string_view list, std::string_view line) override;
    void ListClear(std::string_view list) override;
    Answer Message(std::string_view text, std::string_view caption, Icon icon, Buttons buttons) override;
    int Choose(std::string_view caption, std::string_view text, const std::vector<std::string>& buttons) override;
    std::optional<std::string> AskText(std::string_view caption, std::string_view prompt, bool password) override;
    std::optional<std::string> ChooseFile(const FileRequest& request) override;
    void SetBusy(bool busy) override;
    void Pump() override;
    bool CancelRequested() override;
    void ClearCancel() override;
    using View::Message;

    // Progress of `bar` is printed under `name` instead of the bar's control name.
    void NameBar(std::string_view bar, std::string_view name);

private:
    struct Bar {
        int low = 0, high = 100, step = 10, pos = 0;
        int printedTenth = -1;
        std::string name;  // printed name; the control name when empty
    };
    bool IsStatus(std::string_view control) const;
    void Line(std::FILE* f, std::string_view text);  // a full line, ending a live line first
    void DrawLive();
    void ProgressChanged(const std::string& bar);
    int Percent(const Bar& b) const;
    // Asks on the terminal: returns the index of the chosen label, -1 at end of input.
    int AskButtons(std::string_view caption, std::string_view text, const std::vector<std::string>& labels);
    std::optional<std::string> ReadLine(bool password);
    void NoAnswer(std::string_view question);

    std::FILE* out_;
    std::FILE* err_;
    std::FILE* in_;
    bool interactive_;
    bool live_;
    bool verbose_ = false;
    AutoAnswer auto_ = AutoAnswer::None;
    int unanswered_ = 0;

    std::set<std::string, std::less<>> echo_;
    std::map<std::string, int, std::less<>> choices_;
    std::map<std::string, std::string, std::less<>> texts_, files_;
    std::map<std::string, std::string, std::less<>> controlText_;
    std::map<std::string, bool, std::less<>> checked_;
    std::map<std::string, Bar, std::less<>> bars_;

    std::string liveStatus_;   // the text of the live line
    std::string liveBar_;      // the bar shown behind it
    bool liveShown_ = false;   // a live line is on the screen, without its line end
};

}  // namespace tv
