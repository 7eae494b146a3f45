// tolvane-cli: the command-line front end. Starts the application object with the console view,
// runs one registered command and shuts down as the desktop program does.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "strings.h"

namespace tv {
namespace {

constexpr int32_t kMaxBaud = 4000000;

void PrintHelp(std::FILE* f) {
    std::fputs(Text(IDS_CLI_USAGE), f);
    std::fputs(Text(IDS_CLI_OPTIONS), f);
    std::fputs(Text(IDS_CLI_COMMANDS), f);
    for (const CliCommand& c : Commands()) std::fprintf(f, "  %-14s %s\n", c.name, Text(c.summary));
    std::fputs(Text(IDS_CLI_EXIT_CODES), f);
}

struct Parsed {
    CliOptions options;
    std::string command;
    std::vector<std::string> args;
    std::string error;  // a usage error, already formatted
};

std::optional<int32_t> ParseBaud(const std::string& s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > kMaxBaud) return std::nullopt;
    return static_cast<int32_t>(v);
}

// Common options anywhere; program options ("-serv", "-c- ZR", "-BS=...") only go into the raw
// command line; the first other word is the command, the rest its arguments.
Parsed Parse(int argc, char** argv) {
    Parsed p;
    auto positional = [&p](const std::string& a) {
        if (p.command.empty()) p.command = a;
        else p.args.push_back(a);
    };
    for (int i = 1; i < argc && p.error.empty(); ++i) {
        const std::string a = argv[i];
        if (a.rfind("-BS=", 0) == 0) break;  // the folder runs to the end of the command line
        if (a == "--") {
            while (++i < argc) positional(argv[i]);
            break;
        }
        // An option with a value: "--port COM3" or "--port=COM3".
        auto value = [&](const char* name) -> std::optional<std::string> {
            const std::string n = name;
            if (a == n) {
                if (i + 1 < argc) return std::string(argv[++i]);
                p.error = TextF(IDS_CLI_MISSING_VALUE, name);
                return std::nullopt;
            }
            if (a.rfind(n + "=", 0) == 0) return a.substr(n.size() + 1);
            return std::nullopt;
        };
        if (a == "--yes") p.options.yes = true;
        else if (a == "--no") p.options.no = true;
        else if (a == "--direct") p.options.direct = true;
        else if (a == "--tele") p.options.tele = true;
        else if (a == "--verbose") p.options.verbose = true;
        else if (a == "--help") p.options.help = true;
        else if (a == "--port" || a.rfind("--port=", 0) == 0) {
            if (auto v = value("--port")) {
                p.options.port = ParseComPort(*v);
                if (!p.options.port) p.error = TextF(IDS_CLI_BAD_PORT, v->c_str());
            }
        } else if (a == "--baud" || a.rfind("--baud=", 0) == 0) {
            if (auto v = value("--baud")) {
                p.options.baud = ParseBaud(*v);
                if (!p.options.baud) p.error = TextF(IDS_CLI_BAD_BAUD, v->c_str());
            }
        } else if (a.rfind("--", 0) == 0) {
            if (p.command.empty()) p.error = TextF(IDS_CLI_UNKNOWN_OPTION, a.c_str());
            else p.args.push_back(a);  // the command's own option
        } else if (a == "-c-" && i + 1 < argc && std::string(argv[i + 1]) == "ZR") {
            ++i;  // the two-word option "-c- ZR"
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            // a program option: found through HasOption
        } else {
            positional(a);
        }
    }
    if (p.error.empty()) {
        if (p.options.yes && p.options.no) p.error = TextF(IDS_CLI_CONFLICT, "--yes", "--no");
        else if (p.options.direct && p.options.tele) p.error = TextF(IDS_CLI_CONFLICT, "--direct", "--tele");
    }
    return p;
}

int Run(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ToolApp& app = App();
    ConsoleView view;
    app.view = &view;
    app.loadLogo = false;  // no window to show it in
    app.StartUp(argc, argv);

    Parsed p = Parse(argc, argv);
    const CliCommand* command = p.command.empty() ? nullptr : FindCommand(p.command);
    if (p.error.empty() && !p.command.empty() && !command) p.error = TextF(IDS_CLI_UNKNOWN_COMMAND, p.command.c_str());
    if (!p.error.empty()) {
        view.Finish();
        std::fputs(p.error.c_str(), stderr);
        std::fputs(Text(IDS_CLI_USAGE), stderr);
        return kExitUsage;
    }
    if (p.options.help) {
        if (command) std::fputs(Text(command->usage), stdout);
        else PrintHelp(stdout);
        return kExitOk;
    }
    if (!command) {
        std::fputs(Text(IDS_CLI_NO_COMMAND), stderr);
        PrintHelp(stderr);
        return kExitUsage;
    }

    if (p.options.yes) view.SetAutoAnswer(ConsoleView::AutoAnswer::Yes);
    if (p.options.no) view.SetAutoAnswer(ConsoleView::AutoAnswer::No);
    if (p.options.direct) view.PresetChoice(Text(IDS_ACCESS_CAPTION), 0);
    if (p.options.tele) view.PresetChoice(Text(IDS_ACCESS_CAPTION), 1);
    view.SetVerbose(p.options.verbose);
    view.CatchInterrupt();

    // --port and --baud hold for this run; a command that chooses another port or rate keeps it.
    const int16_t storedPort = app.port;
    const int32_t storedBaud = app.linkBaud;
    if (p.options.port) app.port = *p.options.port;
    if (p.options.baud) app.linkBaud = *p.options.baud;

    CliContext ctx{app, view, p.options, *command};
    int rc = command->run(ctx, p.args);

    if (p.options.port && app.port == *p.options.port) app.port = storedPort;
    if (p.options.baud && app.linkBaud == *p.options.baud) app.linkBaud = storedBaud;
    view.Finish();
    if (view.Unanswered() > 0) rc = kExitUsage;
    app.ShutDown();
    app.view = nullptr;
    return rc;
}

}  // namespace
}  // namespace tv

int main(int argc, char** argv) { return tv::Run(argc, argv); }
