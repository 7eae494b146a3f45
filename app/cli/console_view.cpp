/*
 * Turns what page logic shows into terminal output and answers its questions from presets, the
 * auto answer or the terminal, or leaves them unanswered. Line is the path for full lines: it
 * erases a drawn live line, prints the text, and redraws the live line when there is one to show.
 * On a terminal, status texts and bar changes update liveStatus_ and liveBar_ and redraw through
 * DrawLive; otherwise SetText prints changed status texts and ProgressChanged prints once per new
 * tenth. Cancel works through a process-wide flag that the SIGINT handler sets and CancelRequested
 * reads.
 */
#include "console_view.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "strings.h"

namespace tv {
namespace {

// Set by the handler and reset by ClearCancel; sig_atomic_t and volatile so the handler may write
// it.
volatile std::sig_atomic_t g_interrupted = 0;
// Remembers that CatchInterrupt was called, so ClearCancel reinstalls the handler that
// SA_RESETHAND removes after the first SIGINT.
bool g_catching = false;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;  // the second Ctrl+C ends the program
    sigaction(SIGINT, &sa, nullptr);
}

constexpr int kBarWidth = 20;                // characters of the live progress bar
// Used when the terminal size query fails or reports zero columns.
constexpr int kDefaultColumns = 80;
constexpr size_t kMaxAnswerLength = 4096;   // longer input lines are cut

// Compares byte by byte with ASCII case folding only; an empty prefix always matches, which is why
// AskButtons tests for an empty answer first.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool IsBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// The first `columns` characters of a UTF-8 text, on one line.
std::string FitLine(std::string_view text, int columns) {
    std::string out;
    int shown = 0;
    for (char c : text) {
        if (c == '\n' || c == '\r') c = ' ';
        // A UTF-8 continuation byte (10xxxxxx) is copied with its lead byte and takes no column;
        // e.g. "übrig" at 3 columns gives "übr", which is 4 bytes.
        bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (!continuation && ++shown > columns) break;
        out += c;
    }
    return out;
}

// A blank caption leaves the text alone, so captionless messages print without a ": " prefix.
std::string Heading(std::string_view caption, std::string_view text) {
    if (IsBlank(caption)) return std::string(text);
    return std::string(caption) + ": " + std::string(text);
}

}  // namespace

// A null stream counts as neither interactive nor live; otherwise each is whether the stream is a
// terminal.
ConsoleView::ConsoleView(std::FILE* out, std::FILE* err, std::FILE* in)
    : out_(out), err_(err), in_(in), interactive_(in && isatty(fileno(in))), live_(out && isatty(fileno(out))) {}

// Ends a live line left on the screen so the shell prompt starts on a new line.
ConsoleView::~ConsoleView() { Finish(); }

void ConsoleView::CatchInterrupt() {
    g_catching = true;
    InstallInterruptHandler();
}

// Clearing liveStatus_ and liveBar_ means the next Line does not redraw the old live line under
// the printed text.
void ConsoleView::Finish() {
    if (liveShown_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    liveShown_ = false;
    liveStatus_.clear();
    liveBar_.clear();
}

bool ConsoleView::IsStatus(std::string_view control) const {
    return echo_.count(control) > 0 || StartsWithNoCase(control, "status");
}

// "\r\033[K" returns to the line start and erases the row, so the printed line replaces the live
// line; trailing line ends collapse to exactly one.
void ConsoleView::Line(std::FILE* f, std::string_view text) {
    if (liveShown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        liveShown_ = false;
    }
    std::string s(text);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    s += '\n';
    std::fputs(s.c_str(), f);
    std::fflush(f);
    // Redraws only on a terminal and only when there is a status text or a bar to show.
    if (live_ && (!liveStatus_.empty() || !liveBar_.empty())) DrawLive();
}

// The bar part shows the bar last changed; filled is pct * 20 / 100, e.g. 47% gives 9 '#' and 11
// '.' then "]  47%". The line is cut one column short of the width so it stays on one row.
void ConsoleView::DrawLive() {
    int columns = kDefaultColumns;
    winsize ws{};
    if (ioctl(fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) columns = ws.ws_col;
    std::string line = liveStatus_;
    auto it = bars_.find(liveBar_);
    if (it != bars_.end()) {
        int pct = Percent(it->second);
        int filled = pct * kBarWidth / 100;
        char tail[16];
        std::snprintf(tail, sizeof tail, "] %3d%%", pct);
        std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kBarWidth - filled), '.') + tail;
        line = line.empty() ? bar : line + "  " + bar;
    }
    std::fputs("\r\033[K", out_);
    std::fputs(FitLine(line, columns - 1).c_str(), out_);
    std::fflush(out_);
    liveShown_ = true;
}

// changed is taken before the store so it compares against the control's previous text; every text
// is stored for GetText even when nothing is shown.
void ConsoleView::SetText(std::string_view control, std::string_view text) {
    auto it = controlText_.find(control);
    bool changed = it == controlText_.end() || it->second != text;
    controlText_[std::string(control)] = std::string(text);
    // Verbose prints every control's text, status or not, and skips the live line.
    if (verbose_) {
        Line(out_, "[" + std::string(control) + "] " + std::string(text));
        return;
    }
    if (!IsStatus(control)) return;
    if (live_) {
        liveStatus_ = std::string(text);
        DrawLive();
    } else if (changed && !IsBlank(text)) {
        Line(out_, text);
    }
}

std::string ConsoleView::GetText(std::string_view control) {
    auto it = controlText_.find(control);
    return it == controlText_.end() ? std::string() : it->second;
}

// Item lists have no console form; the call is ignored.
void ConsoleView::SetItems(std::string_view, const std::vector<std::string>&) {}

void ConsoleView::SetChecked(std::string_view control, bool checked) { checked_[std::string(control)] = checked; }

bool ConsoleView::IsChecked(std::string_view control) {
    auto it = checked_.find(control);
    return it != checked_.end() && it->second;
}

// Enabling and visibility have no console form either.
void ConsoleView::Enable(std::string_view, bool) {}
void ConsoleView::Show(std::string_view, bool) {}

// An empty or inverted range shows 100 once pos reaches high and 0 before; otherwise the share of
// low..high, computed in long and clamped to 0..100, e.g. low 0, high 200, pos 50 gives 25.
int ConsoleView::Percent(const Bar& b) const {
    if (b.high <= b.low) return b.pos >= b.high ? 100 : 0;
    long pct = (static_cast<long>(b.pos) - b.low) * 100 / (static_cast<long>(b.high) - b.low);
    return static_cast<int>(std::clamp(pct, 0L, 100L));
}

// Position goes back to low and printedTenth to 0, so the 0% line is not printed after a range is
// set; the name given by NameBar is kept.
void ConsoleView::ProgressRange(std::string_view bar, int low, int high, int step) {
    Bar& b = bars_[std::string(bar)];
    b = Bar{low, high, step, low, 0, std::move(b.name)};
}

void ConsoleView::NameBar(std::string_view bar, std::string_view name) { bars_[std::string(bar)].name = name; }

void ConsoleView::ProgressPos(std::string_view bar, int pos) {
    bars_[std::string(bar)].pos = pos;
    ProgressChanged(std::string(bar));
}

void ConsoleView::ProgressStep(std::string_view bar) {
    Bar& b = bars_[std::string(bar)];
    b.pos += b.step;
    // E.g. low 0, high 100, step 30: pos 90 steps to 120 and wraps to 20.
    if (b.pos > b.high) b.pos = b.low + (b.pos - b.high);  // wraps like the common control
    ProgressChanged(std::string(bar));
}

// On a terminal the changed bar becomes the one drawn behind the status line; otherwise, e.g.
// moving from 38% to 52% prints one "50%" line.
void ConsoleView::ProgressChanged(const std::string& bar) {
    Bar& b = bars_[bar];
    if (live_) {
        liveBar_ = bar;
        DrawLive();
        return;
    }
    int tenth = Percent(b) / 10;
    if (tenth > b.printedTenth)
        Line(out_, TextF(IDS_CLI_PROGRESS, (b.name.empty() ? bar : b.name).c_str(), tenth * 10));
    // Stored even when the tenth drops, so a bar that restarts prints its tenths again as it
    // climbs.
    b.printedTenth = tenth;
}

void ConsoleView::ListAppend(std::string_view, std::string_view line) { Line(out_, line); }
void ConsoleView::ListClear(std::string_view) {}

// Only the question's first line goes to stderr; the count is what Unanswered reports.
void ConsoleView::NoAnswer(std::string_view question) {
    ++unanswered_;
    std::string first(question.substr(0, question.find('\n')));
    Line(err_, TextF(IDS_CLI_UNANSWERED, first.c_str()));
}

// With password on a terminal, echo is off for the read and restored afterwards, followed by a
// line end because the user's Enter was not echoed.
std::optional<std::string> ConsoleView::ReadLine(bool password) {
    termios saved{};
    bool noEcho = password && isatty(fileno(in_)) && tcgetattr(fileno(in_), &saved) == 0;
    if (noEcho) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(fileno(in_), TCSAFLUSH, &quiet);
    }
    std::string line;
    bool got = false;
    char buf[256];
    while (std::fgets(buf, sizeof buf, in_)) {
        got = true;
        if (line.size() < kMaxAnswerLength) line += buf;
        if (!line.empty() && line.back() == '\n') break;
    }
    if (noEcho) {
        tcsetattr(fileno(in_), TCSAFLUSH, &saved);
        std::fputc('\n', out_);
    }
    // nullopt only when fgets read nothing at all; a last line without a line end is still
    // returned.
    if (!got) return std::nullopt;
    if (line.size() > kMaxAnswerLength) line.resize(kMaxAnswerLength);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Up to three digits select by 1-based number; other text selects the single label it is a
// case-insensitive prefix of. E.g. with Yes/No, "y" gives 0. Out-of-range numbers, prefixes of
// several labels and empty answers ask again; end of input returns -1.
int ConsoleView::AskButtons(std::string_view, std::string_view, const std::vector<std::string>& labels) {
    std::string options;
    for (size_t i = 0; i < labels.size(); ++i)
        options += "  " + std::to_string(i + 1) + " = " + labels[i];
    for (;;) {
        Line(out_, options);
        std::fputs(Text(IDS_CLI_ANSWER_PROMPT), out_);
        std::fflush(out_);
        std::optional<std::string> answer = ReadLine(false);
        if (!answer) return -1;
        std::string a = *answer;
        // Trims spaces and tabs; an all-blank answer becomes empty.
        a.erase(0, a.find_first_not_of(" \t"));
        a.erase(a.find_last_not_of(" \t") + 1);
        if (!a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
            a.size() < 4) {
            int n = std::atoi(a.c_str());
            if (n >= 1 && static_cast<size_t>(n) <= labels.size()) return n - 1;
        } else if (!a.empty()) {
            int match = -1, count = 0;
            for (size_t i = 0; i < labels.size(); ++i)
                if (StartsWithNoCase(labels[i], a)) {
                    match = static_cast<int>(i);
                    ++count;
                }
            if (count == 1) return match;
        }
        std::fputs(Text(IDS_CLI_ANSWER_AGAIN), out_);
    }
}

// The message is printed before any answer is sought; an OK-only message returns Ok without
// asking.
Answer ConsoleView::Message(std::string_view text, std::string_view caption, Icon icon, Buttons buttons) {
    std::FILE* f = icon == Icon::Stop || icon == Icon::Exclamation ? err_ : out_;
    Line(f, Heading(caption, text));
    if (buttons == Buttons::Ok) return Answer::Ok;

    std::vector<Answer> answers;
    std::vector<std::string> labels;
    auto add = [&](Answer a, int label) {
        answers.push_back(a);
        labels.emplace_back(Text(label));
    };
    // Index 0 is always the positive answer and index 1 is No or Cancel, which is what the auto
    // answers pick.
    switch (buttons) {
    case Buttons::OkCancel: add(Answer::Ok, IDS_CLI_BUTTON_OK); add(Answer::Cancel, IDS_CLI_BUTTON_CANCEL); break;
    case Buttons::YesNo: add(Answer::Yes, IDS_CLI_BUTTON_YES); add(Answer::No, IDS_CLI_BUTTON_NO); break;
    case Buttons::YesNoCancel:
        add(Answer::Yes, IDS_CLI_BUTTON_YES);
        add(Answer::No, IDS_CLI_BUTTON_NO);
        add(Answer::Cancel, IDS_CLI_BUTTON_CANCEL);
        break;
    case Buttons::RetryCancel: add(Answer::Retry, IDS_CLI_BUTTON_RETRY); add(Answer::Cancel, IDS_CLI_BUTTON_CANCEL); break;
    case Buttons::Ok: break;
    }

    // A preset index outside these buttons is ignored and the auto answer applies instead.
    int chosen = -1;
    if (auto it = choices_.find(caption); it != choices_.end() && it->second >= 0 &&
                                          static_cast<size_t>(it->second) < answers.size())
        chosen = it->second;
    else if (auto_ == AutoAnswer::Yes) chosen = 0;
    else if (auto_ == AutoAnswer::No) chosen = 1;  // No, or Cancel where there is no No
    if (chosen >= 0) {
        Line(out_, "> " + labels[static_cast<size_t>(chosen)]);
        return answers[static_cast<size_t>(chosen)];
    }
    // End of input on the terminal falls through to an unanswered question.
    if (interactive_) {
        chosen = AskButtons(caption, text, labels);
        if (chosen >= 0) return answers[static_cast<size_t>(chosen)];
    }
    NoAnswer(text);
    return Answer::Cancel;
}

// No auto answer applies here: only a preset, the terminal, or -1 as unanswered.
int ConsoleView::Choose(std::string_view caption, std::string_view text, const std::vector<std::string>& buttons) {
    Line(out_, Heading(caption, text));
    if (auto it = choices_.find(caption);
        it != choices_.end() && it->second >= 0 && static_cast<size_t>(it->second) < buttons.size()) {
        Line(out_, "> " + buttons[static_cast<size_t>(it->second)]);
        return it->second;
    }
    if (interactive_) {
        int chosen = AskButtons(caption, text, buttons);
        if (chosen >= 0) return chosen;
    }
    NoAnswer(text);
    return -1;
}

// A preset is returned without printing the prompt; an unanswered question is named by its prompt,
// or by its caption when the prompt is blank.
std::optional<std::string> ConsoleView::AskText(std::string_view caption, std::string_view prompt, bool password) {
    if (auto it = texts_.find(caption); it != texts_.end()) return it->second;
    if (interactive_) {
        Line(out_, Heading(caption, prompt));
        std::fputs(Text(IDS_CLI_ANSWER_PROMPT), out_);
        std::fflush(out_);
        if (auto line = ReadLine(password)) return line;
    }
    NoAnswer(IsBlank(prompt) ? caption : prompt);
    return std::nullopt;
}

// Empty input takes the suggested name; a name without '/' goes into request.directory; the
// default extension is added when the last path part has no dot, e.g. directory "/tmp", input
// "log", extension "txt" gives "/tmp/log.txt".
std::optional<std::string> ConsoleView::ChooseFile(const FileRequest& request) {
    if (auto it = files_.find(request.caption); it != files_.end()) return it->second;
    if (interactive_) {
        Line(out_, Heading(request.caption, request.fileName));
        std::fputs(Text(IDS_CLI_FILE_PROMPT), out_);
        std::fflush(out_);
        if (auto line = ReadLine(false)) {
            std::string name = line->empty() ? request.fileName : *line;
            if (!name.empty()) {
                if (name.find('/') == std::string::npos && !request.directory.empty())
                    name = request.directory + (request.directory.back() == '/' ? "" : "/") + name;
                size_t slash = name.rfind('/');
                size_t dot = name.rfind('.');
                if (!request.defaultExt.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
                    name += "." + request.defaultExt;
                return name;
            }
        }
    }
    NoAnswer(request.caption);
    return std::nullopt;
}

// Busy state has no console form; Pump only flushes stdout so far output is visible.
void ConsoleView::SetBusy(bool) {}

void ConsoleView::Pump() { std::fflush(out_); }

// Set by the first SIGINT after CatchInterrupt or the last ClearCancel.
bool ConsoleView::CancelRequested() { return g_interrupted != 0; }

// Reinstalling matters because SA_RESETHAND restored the default action, which would end the
// program on the next SIGINT.
void ConsoleView::ClearCancel() {
    g_interrupted = 0;
    if (g_catching) InstallInterruptHandler();
}

}  // namespace tv
