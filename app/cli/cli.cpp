/*
 * Keeps the process-wide list of commands and the helpers that commands share. Each static
 * registrar inserts its command before main runs, and the list stays sorted by name. The helpers
 * print a usage error, parse a COM port name, and turn a failed serial-port open into a one-line
 * reason by opening the mapped device again. Registry hands out a function-local static, so the
 * list exists before the first registrar in any translation unit uses it.
 */
#include "cli.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "portlin.h"
#include "portmap.h"
#include "strings.h"

namespace tv {
namespace {

// The vector is built on first use. This keeps registration during static initialisation
// independent of the order in which translation units are initialised.
std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}

// Checks the effective group, then the supplementary groups. getgroups returns -1 on failure, and
// max(n, 0) turns that into an empty range, so the search finds nothing.
bool InGroup(gid_t gid) {
    if (getegid() == gid) return true;
    gid_t groups[NGROUPS_MAX];
    const int n = getgroups(NGROUPS_MAX, groups);
    return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// Permission denied on a device: the group to join when the device lets its group read and write
// it and the process is not in that group (never the root group).
std::string DeniedText(const std::string& name, const std::string& path, const struct stat& st) {
    // The group needs both the read and the write bit. A group-readable-only device, or a zeroed
    // st left by a failed stat, gets the plain denied text.
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupMayUse || st.st_gid == 0 || InGroup(st.st_gid)) return TextF(IDS_CLI_PORT_DEVICE_DENIED, name.c_str(), path.c_str());
    // When the group database has no entry for the id, the numeric id is printed instead of a
    // name.
    const group* g = getgrgid(st.st_gid);
    const std::string group = g ? g->gr_name : std::to_string(st.st_gid);
    return TextF(IDS_CLI_PORT_DEVICE_GROUP, name.c_str(), path.c_str(), group.c_str(), group.c_str(), group.c_str());
}

}  // namespace

void RegisterCommand(const CliCommand& command) {
    auto& all = Registry();
    // Inserting at lower_bound keeps the vector sorted. A duplicate name goes before the existing
    // entry, so FindCommand, which scans from the front, returns the later registration.
    auto at = std::lower_bound(all.begin(), all.end(), command, [](const CliCommand& a, const CliCommand& b) {
        return std::string_view(a.name) < std::string_view(b.name);
    });
    all.insert(at, command);
}

const std::vector<CliCommand>& Commands() { return Registry(); }

// Linear scan comparing the string_view with each const char* name; nullptr when no command
// matches.
const CliCommand* FindCommand(std::string_view name) {
    for (const CliCommand& c : Registry())
        if (name == c.name) return &c;
    return nullptr;
}

int UsageError(CliContext& ctx, const std::string& message) {
    // The view is finished before this function writes to stderr directly.
    ctx.view.Finish();
    if (!message.empty()) std::fputs(message.c_str(), stderr);
    std::fputs(Text(IDS_CLI_USAGE), stderr);
    std::fputs(Text(ctx.command.usage), stderr);
    return kExitUsage;
}

std::optional<int16_t> ParseComPort(std::string_view text) {
    // Only "COM" plus one or two digits fits in 4 or 5 characters. Example: "com12" passes the
    // case-insensitive prefix test, n = 12, and the result is 11. "COM0" and "COM17" fail the
    // range check, while "COM01" gives 0.
    if (text.size() < 4 || text.size() > 5) return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return std::nullopt;
    int n = 0;
    for (char c : text.substr(3)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 16) return std::nullopt;
    return static_cast<int16_t>(n - 1);
}

std::string PortOpenFailureText(int16_t port, int cause) {
    // A negative index (no port selected) and the LPT indexes from PORTLIN_FIRST_LPT on get no
    // text.
    if (port < 0 || port >= PORTLIN_FIRST_LPT) return {};
    const std::string name = PortName(static_cast<unsigned>(port));
    const std::string path = PortDevicePath(static_cast<unsigned>(port));
    // An empty path means the port map has no device for this name.
    if (path.empty()) return TextF(IDS_CLI_PORT_NOT_MAPPED, name.c_str());
    struct stat st {};
    // A stat error becomes the reason, and the device is not opened. st then stays zeroed.
    int err = stat(path.c_str(), &st) == 0 ? 0 : errno;
    if (!err) {
        // Opens read/write without taking a controlling terminal and without blocking. It then
        // tries an exclusive lock without waiting, and EWOULDBLOCK means another process holds the
        // lock.
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
        } else {
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) err = errno;
            close(fd);  // drops the lock
        }
    }
    // If the device stats, opens and locks now, the caller's errno from its earlier failed open
    // decides. With cause 0 as well, the result is empty.
    if (!err) err = cause;
    switch (err) {
    case 0: return {};
    case ENOENT: case ENOTDIR: case ENODEV: case ENXIO:
        return TextF(IDS_CLI_PORT_DEVICE_MISSING, name.c_str(), path.c_str());
    case EBUSY: case EWOULDBLOCK:
        return TextF(IDS_CLI_PORT_DEVICE_BUSY, name.c_str(), path.c_str());
    case EACCES: case EPERM:
        return DeniedText(name, path, st);
    default:
        return TextF(IDS_CLI_PORT_DEVICE_ERROR, name.c_str(), path.c_str(), std::strerror(err));
    }
}

void ExplainPortOpenFailure(CliContext& ctx, int cause) {
    const std::string text = PortOpenFailureText(ctx.app.port, cause);
    // An empty text leaves the view unfinished and prints nothing.
    if (text.empty()) return;
    ctx.view.Finish();
    std::fputs(text.c_str(), stderr);
    // Flushed so the reason appears right after the program's own failure message.
    std::fflush(stderr);
}

}  // namespace tv
