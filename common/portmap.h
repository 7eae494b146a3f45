// Port index -> device path map shared by Portlin and the program (which shows it in "ports").
#pragma once

#include <string>

namespace tv {

// "COM1".."COM16" for 0..15, "LPT1".."LPT17" for 16..32, "" above.
std::string PortName(unsigned index);

// Device path of a port index: TOLVANE_PORTS when set (the whole map; unlisted = ""), else the
// profile section [Ports], else the defaults. "" means the port does not exist.
std::string PortDevicePath(unsigned index);

// Where the path came from, for display: "env", "profile", "default" or "none".
const char* PortMapSource(unsigned index);

}  // namespace tv
