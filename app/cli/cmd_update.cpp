// `update`: the update page on the console: version check, update, read-back of the new version.
#include "cmd_update.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "logfile.h"
#include "strings.h"
#include "update_page.h"
#include "update_page_link.h"

namespace tv {
namespace {

// Console names of the page's bars: the stage labels. The overall bar counts status texts and is
// not shown.
struct BarName {
    std::string_view bar;
    int label;
};
// Looked up by Name on each progress call and by NameStageBars; a bar not listed here, such as the
// overall bar, gets no name and its progress calls are dropped.
constexpr BarName kBarNames[] = {
    {upd::kResetBar, IDS_UPP_STAGE_RESET},         {upd::kSpecialLoaderBar, IDS_UPP_STAGE_SPECIAL_SEND},
    {upd::kSpecialLoaderBurnBar, IDS_UPP_STAGE_SPECIAL_BURN}, {upd::kLoaderBar, IDS_UPP_STAGE_LOADER_SEND},
    {upd::kLoaderBurnBar, IDS_UPP_STAGE_LOADER_BURN}, {upd::kMainProgramBar, IDS_UPP_STAGE_MAIN},
    {upd::kFinalResetBar, IDS_UPP_STAGE_FINAL},
};

// The page's status line is forwarded to the console view under this name, which the view treats
// as a status line.
constexpr const char* kStatusControl = "status";

// Line breaks become spaces and only leading spaces are removed, e.g. "\nWarning\n" becomes
// "Warning ".
std::string OneLine(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\n') c = ' ';
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// The text without a trailing hexadecimal number ("Hauptprogramm übertragen " for
// "Hauptprogramm übertragen 3F80"); "" when there is no such number.
std::string_view CounterStem(std::string_view text) {
    // Walks back over trailing hex digits; the stem keeps its trailing space. A word made only of
    // the letters a–f counts as a number too, e.g. "Stage add" gives "Stage ".
    size_t end = text.size();
    while (end > 0 && std::isxdigit(static_cast<unsigned char>(text[end - 1]))) --end;
    // No digits, only digits, or digits not preceded by a space give "", which SetText never
    // counts as a repeat.
    if (end == text.size() || end == 0 || text[end - 1] != ' ') return {};
    return text.substr(0, end);
}

// The page's controls on the console: the status line as the console's status line, each stage
// bar under its label, the warning field and the version fields as lines of their own. Off a
// terminal, a run of status texts that only count blocks ("Hauptprogramm übertragen 4080", ...)
// prints its first line only; the stage bar shows the progress.
class UpdateLinesView : public ForwardingView {
public:
    // live_ uses the same terminal test as the console view, so on a terminal every counting text
    // is forwarded and the live line keeps moving.
    UpdateLinesView(ConsoleView& inner, std::FILE* out)
        : ForwardingView(inner), inner_(inner), out_(out), live_(isatty(fileno(out))) {}

    void SetText(std::string_view control, std::string_view text) override {
        if (control == upd::kStatusLine) {
            const std::string_view stem = CounterStem(text);
            // A text counts when its stem equals the previous status text's stem; e.g. "X 4000",
            // "X 4080", "X 4100" forward only the first off a terminal. lastStem_ is updated on
            // every status text, also to "".
            const bool counting = !stem.empty() && stem == lastStem_;
            lastStem_ = std::string(stem);
            if (!counting || live_) inner_.SetText(kStatusControl, text);
            return;
        }
        inner_.SetText(control, text);
        // Each new non-empty warning is printed once; a repeat stays silent until Show hides the
        // warning field and clears warning_.
        if (control == upd::kWarning && !text.empty() && text != warning_) {
            warning_ = std::string(text);
            Print(OneLine(text));
        }
    }
    // Stage bars are passed on under their label, so the console view keys and prints them by the
    // label.
    void ProgressRange(std::string_view bar, int low, int high, int step) override {
        if (const char* name = Name(bar)) inner_.ProgressRange(name, low, high, step);
    }
    void ProgressPos(std::string_view bar, int pos) override {
        if (const char* name = Name(bar)) inner_.ProgressPos(name, pos);
    }
    void ProgressStep(std::string_view bar) override {
        if (const char* name = Name(bar)) inner_.ProgressStep(name);
    }
    void Show(std::string_view control, bool on) override {
        if (control == upd::kWarning && !on) warning_.clear();
        inner_.Show(control, on);
    }

private:
    const char* Name(std::string_view bar) {
        for (const BarName& b : kBarNames)
            if (b.bar == bar) return Text(b.label);
        return nullptr;
    }
    // Finish ends a live status line first so the warning does not run into it.
    void Print(const std::string& line) {
        inner_.Finish();
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    }

    ConsoleView& inner_;
    std::FILE* out_;
    const bool live_;
    std::string warning_;
    std::string lastStem_;
};

// Unlike the view's Print, adds no line end; the text is written as given after the live line is
// ended.
void Print(CliContext& ctx, const std::string& text) {
    ctx.view.Finish();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// The adapter's version as it reports it now, on the link at the interface page's rate.
std::string ReadBack(ToolApp& app) {
    // 8 data bits, odd parity, one stop bit at linkBaud; a failed open or read gives "", which
    // RunUpdateJob reports as no read-back. The port is closed after the read whether it succeeded
    // or not.
    if (app.OpenLinkPort(static_cast<uint32_t>(app.linkBaud), 8, 'O', 1) != 1) return {};
    std::string identifier;
    const bool read = page_link::ReadVersionIdentifier(identifier);
    app.CloseLinkPort();
    return read ? VersionText(identifier) : std::string();
}

// Nothing is saved without --log; a failed save goes to stderr once the live line is ended.
void SaveLog(CliContext& ctx, const UpdateJob& job, const std::vector<std::string>& log) {
    if (job.logFile.empty()) return;
    if (SaveTraceFile(job.logFile, log)) Print(ctx, TextF(IDS_CLI_UPDATE_LOG_SAVED, job.logFile.c_str()));
    else {
        ctx.view.Finish();
        std::fputs(TextF(IDS_CLI_UPDATE_LOG_FAILED, job.logFile.c_str()).c_str(), stderr);
    }
}

int RunUpdate(CliContext& ctx, const std::vector<std::string>& args) {
    UpdateJob job;
    // --log takes the next argument, or the form --log=FILE; --log as the last argument is a
    // missing value, and "--log=" with nothing after it is an unknown option.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--check") {
            job.checkOnly = true;
        } else if (a == "--log" && i + 1 < args.size()) {
            job.logFile = args[++i];
        } else if (a.rfind("--log=", 0) == 0 && a.size() > 6) {
            job.logFile = a.substr(6);
        } else if (a == "--log") {
            return UsageError(ctx, TextF(IDS_CLI_MISSING_VALUE, "--log"));
        } else {
            return UsageError(ctx, TextF(IDS_CLI_UNKNOWN_OPTION, a.c_str()));
        }
    }
    if (ctx.app.port < 0 || ctx.app.port >= kMaxPortIndex) return UsageError(ctx, Text(IDS_CLI_NO_PORT));
    return RunUpdateJob(ctx, job);
}

}  // namespace

void NameStageBars(ConsoleView& view) {
    for (const BarName& b : kBarNames) view.NameBar(b.bar, Text(b.label));
}

// The result fields are filled from the page's context after the version check, so a caller can
// read them on every path but the unopened port.
int RunUpdateJob(CliContext& ctx, UpdateJob& job) {
    auto phase = [&](UpdatePhase p) {
        if (job.onPhase) job.onPhase(p);
    };
    UpdateLinesView lines(ctx.view, stdout);
    ctx.view.Echo(kStatusControl);
    UpdatePage page(lines);
    page.Start();
    // Start leaving the version check disabled is taken as the port not opening, reported with its
    // reason; no log is saved on this path.
    if (!page.VersionCheckEnabled()) {
        ctx.view.Message(Text(IDS_UPP_PORT_OPEN_FAILED), Icon::Stop);
        ExplainPortOpenFailure(ctx);
        return kExitFailure;
    }

    phase(UpdatePhase::VersionCheck);
    page.VersionCheck();
    const UpdateContext& c = page.Context();
    job.reached = c.versionOk;
    job.allowed = page.UpdateAllowed();
    job.cancelled = c.cancel;
    job.adapterBefore = c.displayedAdapterVersion;
    job.found = OneLine(page.WarningText());
    // An empty path stays empty; otherwise the resolved path, or the page's path when FindRealPath
    // finds none.
    job.osFile = c.osPath.empty() ? std::string() : FindRealPath(c.osPath).value_or(c.osPath);  // as on disk
    job.fileVersion = c.displayedFileVersion;
    if (job.reached) Print(ctx, TextF(IDS_CLI_UPDATE_ADAPTER, job.adapterBefore.c_str(), job.found.c_str()));
    if (!job.osFile.empty()) Print(ctx, TextF(IDS_CLI_UPDATE_FILE, job.osFile.c_str(), job.fileVersion.c_str()));
    else Print(ctx, Text(IDS_CLI_UPDATE_NO_FILE));

    // Every later return goes through finish, so the log is saved on success, refusal and cancel
    // alike.
    auto finish = [&](int rc) {
        SaveLog(ctx, job, page.Log());
        return rc;
    };
    // Checked in this order: cancel, a check failure with its reason, no adapter reached, update
    // refused.
    if (job.cancelled) return finish((Print(ctx, Text(IDS_CLI_UPDATE_CANCELLED)), kExitFailure));
    if (!job.reached && !page.CheckFailure().empty())
        return finish((Print(ctx, TextF(IDS_CLI_UPDATE_CHECK_FAILED, page.CheckFailure().c_str())), kExitFailure));
    if (!job.reached) return finish((Print(ctx, Text(IDS_CLI_UPDATE_NO_ADAPTER)), kExitFailure));
    if (!job.allowed) return finish((Print(ctx, Text(IDS_CLI_UPDATE_REFUSED)), kExitFailure));
    Print(ctx, TextF(IDS_CLI_UPDATE_ALLOWED, job.adapterBefore.c_str(), job.fileVersion.c_str()));
    // A check-only run succeeds once the update is allowed, before anything is written to the
    // adapter.
    if (job.checkOnly) return finish(kExitOk);

    phase(UpdatePhase::Update);
    page.RunUpdate();
    // A cancel during the update skips the read-back.
    if (page.Context().cancel) return finish((Print(ctx, Text(IDS_CLI_UPDATE_CANCELLED)), kExitFailure));
    phase(UpdatePhase::ReadBack);
    job.adapterAfter = ReadBack(ctx.app);
    if (job.adapterAfter.empty()) return finish((Print(ctx, Text(IDS_CLI_UPDATE_NO_READBACK)), kExitFailure));
    // Success needs the read-back text to equal the file's version text exactly, e.g. "V1.78"
    // against "V1.78".
    if (job.adapterAfter != job.fileVersion) {
        Print(ctx, TextF(IDS_CLI_UPDATE_FAILED, job.adapterAfter.c_str(), job.fileVersion.c_str()));
        return finish(kExitFailure);
    }
    Print(ctx, TextF(IDS_CLI_UPDATE_OK, job.adapterAfter.c_str()));
    return finish(kExitOk);
}

}  // namespace tv

namespace {
// Null-terminated list of the options that take a value, passed with the command's registration.
constexpr const char* kUpdateValueOptions[] = {"--log", nullptr};
}  // namespace

TV_CLI_COMMAND(update, "update", tv::IDS_CLI_UPDATE_SUMMARY, tv::IDS_CLI_UPDATE_USAGE, tv::RunUpdate, kUpdateValueOptions);
