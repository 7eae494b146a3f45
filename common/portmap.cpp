/*
 * Maps port indexes 0..32 to names and device paths from three sources in fixed order: the
 * TOLVANE_PORTS variable, which when set replaces everything else, then the [Ports] section of the
 * profile, then built-in defaults. PortMapSource checks the same order as PortDevicePath, so the
 * source it shows matches the path that is returned. Each call reloads the profile from disk.
 */
#include "portmap.h"

#include <cstdlib>
#include <strings.h>

#include "inifile.h"

namespace tv {
namespace {

constexpr unsigned kSlots = 33;
constexpr unsigned kFirstLpt = 16;

std::string DefaultPath(unsigned index) {
    // Ranges: 0..3 give ttyS0..3, 4..11 ttyUSB0..7, 12..15 ttyACM0..3, 16..32 lp0..16; index 5 is
    // COM6 at /dev/ttyUSB1.
    if (index < 4) return "/dev/ttyS" + std::to_string(index);
    if (index < 12) return "/dev/ttyUSB" + std::to_string(index - 4);
    if (index < 16) return "/dev/ttyACM" + std::to_string(index - 12);
    return "/dev/lp" + std::to_string(index - kFirstLpt);
}

// Looks the port up in "COM1=/dev/x;COM3=/tmp/y"; names compare case-insensitively.
bool FromEnv(const std::string& map, const std::string& name, std::string& path) {
    size_t pos = 0;
    // The "<=" also visits an empty last item after a trailing ';'; pos then passes the size and
    // the loop ends.
    while (pos <= map.size()) {
        size_t end = map.find(';', pos);
        if (end == std::string::npos) end = map.size();
        std::string item = map.substr(pos, end - pos);
        size_t eq = item.find('=');
        // The '=' must sit at the name's length, so COM1 does not match "COM10=..."; the first
        // matching item wins.
        if (eq != std::string::npos && eq == name.size() &&
            strncasecmp(item.c_str(), name.c_str(), eq) == 0) {
            path = item.substr(eq + 1);
            return true;
        }
        pos = end + 1;
    }
    return false;
}

}  // namespace

std::string PortName(unsigned index) {
    if (index < kFirstLpt) return "COM" + std::to_string(index + 1);
    if (index < kSlots) return "LPT" + std::to_string(index - kFirstLpt + 1);
    return {};
}

const char* PortMapSource(unsigned index) {
    if (index >= kSlots) return "none";
    if (const char* env = std::getenv("TOLVANE_PORTS")) {
        std::string path;
        // An item listed with an empty path counts as "none", matching the "" that PortDevicePath
        // returns for it.
        return FromEnv(env, PortName(index), path) && !path.empty() ? "env" : "none";
    }
    if (IniFile::Load(ConfigFilePath()).Get("Ports", PortName(index))) return "profile";
    return "default";
}

std::string PortDevicePath(unsigned index) {
    if (index >= kSlots) return {};
    std::string name = PortName(index);
    if (const char* env = std::getenv("TOLVANE_PORTS")) {
        std::string path;
        return FromEnv(env, name, path) ? path : std::string();
    }
    if (auto p = IniFile::Load(ConfigFilePath()).Get("Ports", name)) return *p;
    return DefaultPath(index);
}

}  // namespace tv
