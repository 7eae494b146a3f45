// `ports`: the port map with each port's state.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "portlin.h"
#include "portmap.h"
#include "strings.h"

namespace tv {
namespace {

// The probe opens a port as the interface page checks it.
constexpr uint32_t kProbeBaud = 19200;
// The probe uses 8 data bits, odd parity and 1 stop bit at kProbeBaud.
constexpr uint8_t kProbeDataBits = 8;
constexpr uint8_t kProbeParity = 'O';
constexpr uint8_t kProbeStopBits = 1;

// Pads a UTF-8 text to `width` characters.
std::string Pad(const std::string& s, size_t width) {
    size_t chars = 0;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "Gerät" is 6 bytes but 5
    // characters.
    for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Text at or over the width still gets one space, so columns never run together.
    return chars >= width ? s + " " : s + std::string(width - chars, ' ');
}

std::string SourceText(const char* source) {
    if (std::strcmp(source, "env") == 0) return Text(IDS_CLI_SOURCE_ENV);
    if (std::strcmp(source, "profile") == 0) return Text(IDS_CLI_SOURCE_PROFILE);
    if (std::strcmp(source, "default") == 0) return Text(IDS_CLI_SOURCE_DEFAULT);
    return "-";
}

std::string StateText(unsigned index, const std::string& path) {
    if (path.empty()) return Text(IDS_CLI_PORT_UNMAPPED);
    struct stat st;
    // Only a missing path or directory counts as missing here. Other stat failures, such as
    // EACCES, go on to the probe.
    if (stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return Text(IDS_CLI_PORT_MISSING);
    if (ComOpen(index, kProbeBaud, kProbeDataBits, kProbeParity, kProbeStopBits)) {
        ComClose(index);
        return Text(IDS_CLI_PORT_OPENS);
    }
    // errno is copied at once, before the Text and strerror calls below can change it.
    const int err = errno;
    switch (ClassifyError(err)) {
    case SysError::AccessDenied: return Text(IDS_CLI_PORT_DENIED);
    case SysError::Missing: return Text(IDS_CLI_PORT_MISSING);
    default: return TextF(IDS_CLI_PORT_FAILED, std::strerror(err));
    }
}

int RunPorts(CliContext& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) return UsageError(ctx, TextF(IDS_CLI_ARGS_UNEXPECTED, ctx.command.name));
    struct Row {
        std::string name, path, source;
        unsigned index;
    };
    std::vector<Row> rows;
    // The device column starts at the header's byte length and grows to the longest path; each row
    // adds two spaces.
    size_t pathWidth = std::strlen(Text(IDS_CLI_PORTS_HEAD_DEVICE));
    for (unsigned i = 0; i < PORTLIN_SLOTS; ++i) {
        std::string path = PortDevicePath(i);
        const char* source = PortMapSource(i);
        // Slots from PORTLIN_FIRST_LPT upward are parallel ports, and are listed only when mapped
        // or present.
        if (i >= PORTLIN_FIRST_LPT) {
            // Parallel ports only when mapped explicitly or when the default device is there.
            struct stat st;
            bool mapped = std::strcmp(source, "env") == 0 || std::strcmp(source, "profile") == 0;
            bool present = std::strcmp(source, "default") == 0 && stat(path.c_str(), &st) == 0;
            if (!mapped && !present) continue;
        }
        // An unmapped port shows "-". The loop below turns "-" back into an empty path, so
        // StateText reports it as unmapped.
        rows.push_back({PortName(i), path.empty() ? "-" : path, SourceText(source), i});
        pathWidth = std::max(pathWidth, rows.back().path.size());
    }
    ctx.view.Finish();
    std::printf("%s%s%s%s\n", Pad(Text(IDS_CLI_PORTS_HEAD_PORT), 7).c_str(),
                Pad(Text(IDS_CLI_PORTS_HEAD_DEVICE), pathWidth + 2).c_str(), Pad(Text(IDS_CLI_PORTS_HEAD_SOURCE), 17).c_str(),
                Text(IDS_CLI_PORTS_HEAD_STATE));
    for (const Row& r : rows) {
        std::string state = StateText(r.index, r.path == "-" ? std::string() : r.path);
        std::printf("%s%s%s%s\n", Pad(r.name, 7).c_str(), Pad(r.path, pathWidth + 2).c_str(), Pad(r.source, 17).c_str(),
                    state.c_str());
    }
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace
}  // namespace tv

TV_CLI_COMMAND(ports, "ports", tv::IDS_CLI_PORTS_SUMMARY, tv::IDS_CLI_PORTS_USAGE, tv::RunPorts);
