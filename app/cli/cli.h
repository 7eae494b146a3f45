// tolvane-cli: the command registry and what a command gets to work with.
//
// A command lives in a file app/cli/cmd_<name>.cpp of its own (the build picks up every such file)
// and registers itself:
//
//   namespace {
//   int RunVersion(tv::CliContext& ctx, const std::vector<std::string>& args) { ...; return tv::kExitOk; }
//   }
//   TV_CLI_COMMAND(version, "version", IDS_CLI_VERSION_SUMMARY, IDS_CLI_VERSION_USAGE, RunVersion);
//
// summary and usage are string-table numbers (the texts live in the module's .inc files like every
// user-visible text). main has started the application object (settings, language) with the
// console view before a command runs and shuts it down (saving the settings) afterwards.
// args: the arguments after the command name without the common options and without the
// program options ("-serv", "-TUNING", "-BS=..."); ask for those with ctx.app.HasOption. Only the
// program options make up ctx.app.commandLine: an argument such as a file name never acts as one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_view.h"
#include "toolapp.h"

namespace tv {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;  // bad call, or a question nobody could answer

// The common options (parsed by main).
struct CliOptions {
    bool yes = false, no = false;        // --yes / --no
    bool direct = false, tele = false;   // --direct / --tele: the answer of the access dialog
    bool verbose = false;                // --verbose
    bool help = false;                   // --help
    std::optional<int16_t> port;         // --port COMn, as index (0 = COM1)
    std::optional<int32_t> baud;         // --baud N
};

struct CliCommand;

struct CliContext {
    ToolApp& app;
    ConsoleView& view;
    const CliOptions& options;
    const CliCommand& command;
};

struct CliCommand {
    const char* name;  // as typed on the command line
    int summary;       // string number: one line for --help
    int usage;         // string number: the command's usage text (`tolvane-cli <name> --help`)
    int (*run)(CliContext& ctx, const std::vector<std::string>& args);  // exit status
    // The command's own options that take the next word as their value ("--log FILE"), null
    // terminated; null for none. Such a value stays an argument even when it starts with '-'.
    const char* const* valueOptions = nullptr;
};

// Registered commands, sorted by name.
void RegisterCommand(const CliCommand& command);
const std::vector<CliCommand>& Commands();
const CliCommand* FindCommand(std::string_view name);

// Prints message (if any) and the command's usage to stderr; returns kExitUsage.
int UsageError(CliContext& ctx, const std::string& message = {});

// "COM1".."COM16" (any case) -> 0..15.
std::optional<int16_t> ParseComPort(std::string_view text);

// Why the serial port `port` (0 = COM1) does not open, as one line for the user: its name, its
// device and the reason (not mapped, missing, busy, permission denied; for a device whose group
// may use it, the group to join). Found by opening the device as Portlin does (read/write,
// exclusive lock) and closing it again; `cause` (the errno of the failed open) explains a device
// that opens now. Empty when there is nothing to say.
std::string PortOpenFailureText(int16_t port, int cause = 0);

// Prints PortOpenFailureText of the selected port on standard error; for the line after the
// program's own "Öffnen des COM-Ports fehlgeschlagen.".
void ExplainPortOpenFailure(CliContext& ctx, int cause = 0);

struct CliRegistrar {
    explicit CliRegistrar(const CliCommand& command) { RegisterCommand(command); }
};

}  // namespace tv

// An optional sixth argument names the command's value options (CliCommand::valueOptions).
#define TV_CLI_COMMAND(ident, name, summary, usage, run, ...) \
    static const ::tv::CliRegistrar tv_cli_command_##ident({name, summary, usage, run, __VA_ARGS__})
