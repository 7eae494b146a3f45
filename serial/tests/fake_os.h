// A recording stand-in for Portlin's operating-system layer (portlin_os.h): linked with the
// portable core instead of the POSIX backend, it keeps every device call as a line of text, so
// that what a pseudo-terminal cannot show (modem lines, parity, stop bits) can be checked.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

namespace fake_os {

// What the fake devices do; Reset() restores these defaults.
struct Behaviour {
    int openError = 0;           // errno of OpenDevice; 0 = opens
    bool settingsRefused = false;  // ApplyLineSettings fails with EINVAL
    bool noModemLines = false;     // SetControlLine fails, as on a pseudo-terminal
};

// Calls since the last Reset or Take, one line each:
//   "open 3"                       OpenDevice(index 3)
//   "prepare"                      PrepareDevice
//   "settings 19200 8 1 0"         ApplyLineSettings: baud, data bits, parity, stop bits as stored
//   "DTR on" / "RTS off"           SetControlLine
//   "close" "purge" "clear" "break on" "break off" "write 5" "flush"
std::vector<std::string> Take();
void Reset();
Behaviour& Behave();

}  // namespace fake_os
