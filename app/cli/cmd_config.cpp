// `config`: the adapter's configuration areas: show the current settings, factory reset, hardware
// configuration, memory dump, backup and restore of both areas.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cli.h"
#include "cmd_update.h"
#include "config_access.h"
#include "strings.h"

namespace tv {
namespace {

// Number of factory-text bytes Show prints. Each non-printable byte becomes '.'.
constexpr size_t kFactoryTextShown = 20;

// At most 8 hex digits, so the value fits 32 bits. The end check rejects trailing characters, and
// the first-character check rejects the sign that strtoul would accept. Example: "3000" gives
// 0x3000, "-1" gives nullopt.
std::optional<uint32_t> ParseAddress(const std::string& text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0' || text[0] == '-' || text[0] == '+') return std::nullopt;
    return static_cast<uint32_t>(v);
}

// Splits "--offset HEX" / "--quintra" from the positional arguments.
struct ConfigArgs {
    std::vector<std::string> positional;
    // When set, it is 0 or kLargeFlashOffset. Any other value leaves error set.
    std::optional<uint32_t> offset;
    bool quintra = false;
    // The message for a bad --offset; empty when every offset given was accepted.
    std::string error;
};

// Starts at 1 because args[0] is the subcommand.
ConfigArgs SplitArgs(const std::vector<std::string>& args) {
    ConfigArgs a;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s == "--quintra") {
            a.quintra = true;
        } else if (s == "--offset" || s.rfind("--offset=", 0) == 0) {
            // "--offset" takes the next word, or "" when there is none, which ParseAddress
            // rejects. "--offset=" is 9 characters long, so substr(9) is the value.
            std::string v = s == "--offset" ? (i + 1 < args.size() ? args[++i] : "") : s.substr(9);
            a.offset = ParseAddress(v);
            // A value that parses but is neither 0 nor kLargeFlashOffset is refused too. Once set,
            // the error stays even if a later --offset is valid.
            if (!a.offset || (*a.offset != 0 && *a.offset != kLargeFlashOffset))
                a.error = TextF(IDS_CLI_CONFIG_BAD_OFFSET, v.c_str());
        } else {
            // Every other word counts as positional, including unknown "--" words. Each
            // subcommand's count check then refuses what does not fit.
            a.positional.push_back(s);
        }
    }
    return a;
}

bool OpenPort(CliContext& ctx) {
    // 8 data bits, odd parity, one stop bit, at the link rate; OpenLinkPort returns 1 on success.
    // On failure the view shows the program's message, then ExplainPortOpenFailure adds the
    // device's reason on stderr.
    if (ctx.app.OpenLinkPort(static_cast<uint32_t>(ctx.app.linkBaud), 8, 'O', 1) == 1) return true;
    ctx.view.Message(Text(IDS_CFA_PORT_OPEN_FAILED), "", Icon::Stop, Buttons::Ok);
    ExplainPortOpenFailure(ctx);
    return false;
}

// The flash offset: given, or probed in operating mode (the port open).
std::optional<uint32_t> FlashOffset(CliContext& ctx, const ConfigArgs& a) {
    // A given offset needs no adapter contact. Otherwise the port is opened for the probe and left
    // open for the caller.
    if (a.offset) return a.offset;
    if (!OpenPort(ctx)) return std::nullopt;
    std::optional<uint32_t> offset = ProbeFlashOffset();
    // The probe failure is reported here, so callers only return kExitFailure.
    if (!offset) ctx.view.Message(Text(IDS_CFA_RECEIVE_FAILED), "", Icon::Stop, Buttons::Ok);
    return offset;
}

int Show(CliContext& ctx) {
    if (!OpenPort(ctx)) return kExitFailure;
    const std::optional<CurrentSettings> s = ReadCurrentSettings(ctx.view);
    if (!s) return kExitFailure;
    uint8_t factory[kAccessBlock];
    // Reads the factory block of the active area, at the area's read base plus the flash offset
    // plus the factory block's offset.
    const uint32_t base = s->area == ConfigArea::Area1 ? kConfigArea1Read : kConfigArea2Read;
    const uint32_t at = base + s->flashOffset + cfg::kFactoryBlock;
    if (!ReadMemoryBlock(at, factory)) {
        ctx.view.Message(Text(IDS_CFA_MEMORY_READ_FAILED), "", Icon::Stop, Buttons::Ok);
        return kExitFailure;
    }
    // The block starts at kFactoryBlock, so field positions are taken relative to it.
    const uint8_t type = factory[cfg::kTypeByte - cfg::kFactoryBlock];
    std::string text;
    for (size_t i = 0; i < kFactoryTextShown; ++i) {
        const char c = static_cast<char>(factory[cfg::kFactoryText - cfg::kFactoryBlock + i]);
        // Bytes from 0x80 up are negative as char and fail the first test, so they print as '.'
        // too.
        text.push_back(c >= 0x20 && c < 0x7F ? c : '.');
    }
    // A zero id means the type byte names no known hardware; the unknown-type text is printed
    // instead.
    const int typeName = HardwareTypeNameId(type);
    // The view is finished before the plain lines go to stdout.
    ctx.view.Finish();
    std::fputs(TextF(IDS_CLI_CONFIG_CURRENT, static_cast<int>(s->area), s->counter1, s->counter2).c_str(), stdout);
    std::fputs(TextF(IDS_CLI_CONFIG_OFFSET, static_cast<unsigned long>(s->flashOffset)).c_str(), stdout);
    std::fputs(TextF(IDS_CLI_CONFIG_BAUD, static_cast<unsigned>(s->baudIndex),
                     s->baudIndex == kBaudIndexAutomatic ? Text(IDS_CLI_CONFIG_BAUD_AUTO) : "")
                   .c_str(),
               stdout);
    std::fputs(TextF(IDS_CLI_CONFIG_TYPE, type, typeName ? Text(typeName) : Text(IDS_CLI_CONFIG_UNKNOWN_TYPE)).c_str(),
               stdout);
    std::fputs(TextF(IDS_CLI_CONFIG_FACTORY_TEXT, text.c_str()).c_str(), stdout);
    std::fflush(stdout);
    return kExitOk;
}

int Backup(CliContext& ctx, const ConfigArgs& a) {
    // Takes exactly one positional word: the output file.
    if (a.positional.size() != 1) return UsageError(ctx);
    const std::optional<uint32_t> offset = FlashOffset(ctx, a);
    // OpenPort runs after FlashOffset in both cases, because with a given offset FlashOffset never
    // opened the port.
    if (!offset || !OpenPort(ctx)) return kExitFailure;
    AreaPair areas;
    AccessFailure failure;
    if (!ReadAreasOperating(*offset, areas, &failure)) {
        ctx.view.Message(AreaReadFailureText(failure), "", Icon::Stop, Buttons::Ok);
        return kExitFailure;
    }
    const std::vector<uint8_t> bytes = areas.Bytes();
    // Returns the path actually written, empty on failure. The success line prints that path, not
    // the argument.
    const std::string path = WriteFileAtomically(a.positional[0], bytes.data(), bytes.size());
    if (path.empty()) {
        ctx.view.Message(TextF(IDS_CFA_DUMP_WRITE_FAILED, a.positional[0].c_str()), "", Icon::Stop, Buttons::Ok);
        return kExitFailure;
    }
    ctx.view.Finish();
    std::fputs(TextF(IDS_CLI_CONFIG_BACKUP_WRITTEN, path.c_str()).c_str(), stdout);
    return kExitOk;
}

int Restore(CliContext& ctx, const ConfigArgs& a) {
    if (a.positional.size() != 1) return UsageError(ctx);
    const std::string& path = a.positional[0];
    // Never more than one byte beyond the size a backup has.
    std::vector<uint8_t> bytes;
    {
        std::ifstream f(path, std::ios::binary);
        // An unreadable file is a usage error (exit 2) with the system's reason.
        if (!f) return UsageError(ctx, TextF(IDS_CLI_CONFIG_FILE_UNREADABLE, path.c_str(), std::strerror(errno)));
        // Asking for one byte more than a backup holds keeps the read bounded. An oversized file
        // then still comes back longer than a valid backup, for CheckBackup to refuse.
        bytes.resize(kBackupFileSize + 1);
        f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // gcount shrinks the buffer to what was read, so a short file keeps its short length.
        bytes.resize(static_cast<size_t>(f.gcount()));
    }
    std::string why;
    const std::optional<AreaPair> backup = CheckBackup(bytes, &why);
    // A malformed backup is refused before any contact with the adapter.
    if (!backup) return UsageError(ctx, TextF(IDS_CLI_CONFIG_BAD_BACKUP, path.c_str(), why.c_str()));
    const std::optional<uint32_t> offset = FlashOffset(ctx, a);
    if (!offset) return kExitFailure;
    return RestoreAreas(ctx.view, *backup, *offset, path) ? kExitOk : kExitFailure;
}

int RunConfig(CliContext& ctx, const std::vector<std::string>& args) {
    if (args.empty()) return UsageError(ctx);
    // Only indexes 0..15 (COM1..COM16) are accepted here.
    if (ctx.app.port < 0 || ctx.app.port > 15) return UsageError(ctx, Text(IDS_CLI_NO_PORT));
    const ConfigArgs a = SplitArgs(args);
    // A bad --offset is reported before the subcommand is even looked at.
    if (!a.error.empty()) return UsageError(ctx, a.error);
    const std::string& sub = args[0];
    const size_t n = a.positional.size();
    NameStageBars(ctx.view);

    if (sub == "show") {
        // show reads the offset from the adapter itself, so it refuses --offset and --quintra.
        if (n != 0 || a.quintra || a.offset) return UsageError(ctx);
        return Show(ctx);
    }
    if (sub == "factory-reset") {
        if (n != 0) return UsageError(ctx);
        // A Quintra cable is unpowered until its own question is answered: its flash is measured
        // in loader mode.
        if (a.quintra) return FactoryReset(ctx.view, FactoryResetKind::QuintraOff, a.offset) ? kExitOk : kExitFailure;
        // Asked before the port is opened; a no answer ends with failure and nothing sent.
        if (!ctx.view.AskYesNo(Text(IDS_CFA_FENNIC_QUESTION))) return kExitFailure;
        const std::optional<uint32_t> offset = FlashOffset(ctx, a);
        if (!offset) return kExitFailure;
        return FactoryReset(ctx.view, FactoryResetKind::Default, *offset) ? kExitOk : kExitFailure;
    }
    if (sub == "hwconfig") {
        // hwconfig takes the configuration text as its only positional word.
        if (n != 1 || a.quintra) return UsageError(ctx);
        // The command checks the text first: a wrong text is a usage error, and nothing is sent.
        if (!HardwareConfig::Parse(a.positional[0]))
            return UsageError(ctx, TextF(IDS_CLI_CONFIG_BAD_HW, a.positional[0].c_str()));
        const std::optional<uint32_t> offset = FlashOffset(ctx, a);
        // The port is opened even when FlashOffset already opened it for the probe.
        if (!offset || !OpenPort(ctx)) return kExitFailure;
        return TransferHardwareConfig(ctx.view, a.positional[0], *offset) ? kExitOk : kExitFailure;
    }
    if (sub == "dump") {
        // Takes a first address, an end address and an optional output file, and nothing about the
        // offset or Quintra.
        if (n < 2 || n > 3 || a.quintra || a.offset) return UsageError(ctx);
        const std::optional<uint32_t> first = ParseAddress(a.positional[0]), end = ParseAddress(a.positional[1]);
        if (!first) return UsageError(ctx, TextF(IDS_CLI_CONFIG_BAD_ADDRESS, a.positional[0].c_str()));
        // The end address must be greater than the first: "3000 3000" is refused.
        if (!end || *end <= *first) return UsageError(ctx, TextF(IDS_CLI_CONFIG_BAD_ADDRESS, a.positional[1].c_str()));
        // Without a file argument, kDumpFileName in the program's folder is used.
        const std::string path = n == 3 ? a.positional[2] : ctx.app.ProgramFilePath(kDumpFileName, false);
        DumpResult result;
        if (!DumpMemoryRange(ctx.view, *first, *end, path, &result)) return kExitFailure;
        ctx.view.Finish();
        // Prints result.path, the file actually written.
        std::fputs(TextF(IDS_CLI_CONFIG_DUMP_WRITTEN, result.path.c_str()).c_str(), stdout);
        return kExitOk;
    }
    if (sub == "backup") {
        // The positional count for backup and restore is checked inside Backup and Restore.
        if (a.quintra) return UsageError(ctx);
        return Backup(ctx, a);
    }
    if (sub == "restore") {
        if (a.quintra) return UsageError(ctx);
        return Restore(ctx, a);
    }
    // Every other word names an unknown subcommand, and the usage error says which.
    return UsageError(ctx, TextF(IDS_CLI_CONFIG_UNKNOWN_SUB, sub.c_str()));
}

}  // namespace
}  // namespace tv

namespace {
// Lets main keep the word after "--offset" as its value even when it starts with '-'; the list
// ends with nullptr.
constexpr const char* kConfigValueOptions[] = {"--offset", nullptr};
}  // namespace

TV_CLI_COMMAND(config, "config", tv::IDS_CLI_CONFIG_SUMMARY, tv::IDS_CLI_CONFIG_USAGE, tv::RunConfig, kConfigValueOptions);
