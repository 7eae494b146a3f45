// `search`: the interface page's port search on the console.
#include "cmd_search.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interface_page.h"
#include "strings.h"

namespace tv {
namespace {

// Row number of a row control ("status3" -> 3), 0 for other controls.
int RowOf(std::string_view control, std::string_view prefix) {
    // The prefix must be followed by at least one character, all digits: "status3" gives 3, while
    // "status" and "status3a" give 0.
    if (control.substr(0, prefix.size()) != prefix || control.size() == prefix.size()) return 0;
    int row = 0;
    for (char c : control.substr(prefix.size())) {
        if (c < '0' || c > '9') return 0;
        row = row * 10 + (c - '0');
    }
    // Row 0 and rows above iface::kRows also give 0, so those controls are forwarded like any
    // other.
    return row >= 1 && row <= iface::kRows ? row : 0;
}

// Prints each row's status text as its own line; the rows' progress bars are left out, every
// other call goes to the console view.
class SearchLinesView : public ForwardingView {
public:
    SearchLinesView(ConsoleView& inner, std::FILE* out) : ForwardingView(inner), inner_(inner), out_(out) {}

    void SetText(std::string_view control, std::string_view text) override {
        if (int row = RowOf(control, "status")) {
            if (text.empty()) return;
            inner_.Finish();
            const std::string port = TextF(IDS_LINK_PORT_NAME, row);
            // %.*s prints the string_view by length, since its data need not end in a terminator.
            std::fprintf(out_, "%-6s %.*s\n", port.c_str(), static_cast<int>(text.size()), text.data());
            std::fflush(out_);
            return;
        }
        inner_.SetText(control, text);
    }
    void ProgressRange(std::string_view bar, int low, int high, int step) override {
        // Row bars are dropped; any other bar goes to the console view.
        if (!RowOf(bar, "progress")) inner_.ProgressRange(bar, low, high, step);
    }
    void ProgressPos(std::string_view bar, int pos) override {
        if (!RowOf(bar, "progress")) inner_.ProgressPos(bar, pos);
    }
    void ProgressStep(std::string_view bar) override {
        if (!RowOf(bar, "progress")) inner_.ProgressStep(bar);
    }

private:
    ConsoleView& inner_;
    std::FILE* out_;
};

int RunSearch(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) return UsageError(ctx, TextF(IDS_CLI_ARGS_UNEXPECTED, ctx.command.name));
    if (!SearchAndReport(ctx)) return kExitFailure;
    AdapterIdentity id;
    std::string failure;
    // A port found by the search is not enough for success; the adapter must also be identified.
    if (IdentifyAndReport(ctx, &id, &failure)) return kExitOk;
    // Found by the search, but not named: say which part worked and which did not.
    const std::string port = TextF(IDS_LINK_PORT_NAME, ctx.app.port + 1);
    std::fputs(TextF(IDS_CLI_NOT_IDENTIFIED, port.c_str(), failure.c_str()).c_str(), stderr);
    return kExitFailure;
}

}  // namespace

int SearchAndReport(CliContext& ctx) {
    SearchLinesView lines(ctx.view, stdout);
    View* const previous = ctx.app.view;
    // The view is swapped only for the duration of Search and restored before anything is
    // reported.
    ctx.app.view = &lines;  // the access dialog, when it comes, goes through the same view
    InterfacePage page(lines);
    const int found = page.Search();
    ctx.app.view = previous;
    ctx.view.Finish();
    if (!found) {
        std::fputs(Text(IDS_CLI_NOT_FOUND), stdout);
        return 0;
    }
    const std::string port = TextF(IDS_LINK_PORT_NAME, ctx.app.port + 1);
    // wakeUpFound selects the message; the baud is passed as long for the format.
    std::fputs(TextF(ctx.app.wakeUpFound ? IDS_CLI_FOUND_WAKEUP : IDS_CLI_FOUND_AT, port.c_str(),
                     static_cast<long>(ctx.app.linkBaud))
                   .c_str(),
               stdout);
    std::fflush(stdout);
    return 1;
}

int IdentifyAndReport(CliContext& ctx, AdapterIdentity* id, std::string* failure) {
    ToolApp& app = ctx.app;
    auto fail = [&](int text) {
        ctx.view.Message(Text(text), Icon::Stop);
        if (failure) *failure = Text(text);
        return 0;
    };
    // Reopens at the baud the search found, with 8 data bits, odd parity and 1 stop bit.
    if (!app.OpenLinkPort(static_cast<uint32_t>(app.linkBaud), 8, 'O', 1)) {
        // errno is saved before fail(), whose message output may change it, and is then handed to
        // ExplainPortOpenFailure.
        const int cause = errno;
        fail(IDS_CLI_OPEN_FAILED);
        ExplainPortOpenFailure(ctx, cause);
        return 0;
    }
    TraceList trace;
    bool versionRead = false;
    // A trace is collected only with --verbose. It is printed after the port is closed.
    const int ok = ReadIdentity(id, ctx.options.verbose ? &trace : nullptr, &versionRead);
    app.CloseLinkPort();
    ctx.view.Finish();
    for (const std::string& line : trace) std::printf("%s\n", line.c_str());
    // versionRead tells the stages apart: the version was read but memory was not, or the version
    // read itself failed.
    if (!ok) return fail(versionRead ? IDS_CLI_MEMORY_FAILED : IDS_CLI_VERSION_FAILED);
    // Prints FoundMessage twice, once with false and once with true, on separate lines.
    std::printf("%s\n%s\n", FoundMessage(*id, false).c_str(), FoundMessage(*id, true).c_str());
    std::fflush(stdout);
    return 1;
}

}  // namespace tv

TV_CLI_COMMAND(search, "search", tv::IDS_CLI_SEARCH_SUMMARY, tv::IDS_CLI_SEARCH_USAGE, tv::RunSearch);
