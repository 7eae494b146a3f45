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

// A usage error, formatted once the language is loaded.
struct UsageProblem {
    int text = 0;  // string number; 0 = none
    std::string a = {}, b = {};
    std::string Format() const { return TextF(text, a.c_str(), b.c_str()); }
};

struct Parsed {
    CliOptions options;
    std::string command;
    std::vector<std::string> args;
    std::vector<std::string> programOptions;  // the words of the raw command line ToolApp looks options up in
    UsageProblem error;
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

// Whether name is one of the command's options that take the next word as their value.
bool TakesValue(const CliCommand* command, const std::string& name) {
    if (!command) return false;
    for (const char* const* v = command->valueOptions; v && *v; ++v)
        if (name == *v) return true;
    return false;
}

// Common options anywhere; program options ("-serv", "-c- ZR", "-BS=...") only go into the raw
// command line, and nothing else does: a command's arguments and option values never act as
// program options. The first other word is the command, the rest its arguments.
Parsed Parse(int argc, char** argv) {
    Parsed p;
    const CliCommand* command = nullptr;
    auto positional = [&](const std::string& a) {
        if (p.command.empty()) {
            p.command = a;
            command = FindCommand(a);
        } else {
            p.args.push_back(a);
        }
    };
    for (int i = 1; i < argc && !p.error.text; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-BS=", 0) == 0) {
            // The folder runs to the end of the command line.
            while (i < argc) p.programOptions.push_back(argv[i++]);
            break;
        }
        if (a == "--") {
            while (++i < argc) positional(argv[i]);
            break;
        }
        // An option with a value: "--port COM3" or "--port=COM3".
        auto value = [&](const char* name) -> std::optional<std::string> {
            const std::string n = name;
            if (a == n) {
                if (i + 1 < argc) return std::string(argv[++i]);
                p.error = {IDS_CLI_MISSING_VALUE, name};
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
                if (!p.options.port) p.error = {IDS_CLI_BAD_PORT, *v};
            }
        } else if (a == "--baud" || a.rfind("--baud=", 0) == 0) {
            if (auto v = value("--baud")) {
                p.options.baud = ParseBaud(*v);
                if (!p.options.baud) p.error = {IDS_CLI_BAD_BAUD, *v};
            }
        } else if (a.rfind("--", 0) == 0) {
            if (p.command.empty()) {
                p.error = {IDS_CLI_UNKNOWN_OPTION, a};
            } else {
                p.args.push_back(a);  // the command's own option, with its value when it takes one
                if (TakesValue(command, a) && i + 1 < argc) p.args.push_back(argv[++i]);
            }
        } else if (a == "-c-" && i + 1 < argc && std::string(argv[i + 1]) == "ZR") {
            p.programOptions.push_back(a);  // the two-word option "-c- ZR"
            p.programOptions.push_back(argv[++i]);
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            p.programOptions.push_back(a);  // found through HasOption
        } else {
            positional(a);
        }
    }
    if (!p.error.text) {
        if (p.options.yes && p.options.no) p.error = {IDS_CLI_CONFLICT, "--yes", "--no"};
        else if (p.options.direct && p.options.tele) p.error = {IDS_CLI_CONFLICT, "--direct", "--tele"};
    }
    return p;
}

int Run(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ToolApp& app = App();
    ConsoleView view;
    app.view = &view;
    app.loadLogo = false;  // no window to show it in
    Parsed p = Parse(argc, argv);
    // The raw command line holds the program options only.
    std::vector<char*> programArgv = {argv[0]};
    for (std::string& word : p.programOptions) programArgv.push_back(word.data());
    programArgv.push_back(nullptr);
    app.StartUp(static_cast<int>(programArgv.size() - 1), programArgv.data());

    const CliCommand* command = p.command.empty() ? nullptr : FindCommand(p.command);
    if (!p.error.text && !p.command.empty() && !command) p.error = {IDS_CLI_UNKNOWN_COMMAND, p.command};
    if (p.error.text) {
        view.Finish();
        std::fputs(p.error.Format().c_str(), stderr);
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
