// The termios form of a port's line settings (POSIX), kept apart so that tests can check the
// frame flags that a pseudo-terminal does not keep (parity).
#pragma once

#include <termios.h>

#include "portlin_settings.h"

namespace portlin::os {

// Raw bytes both ways (no translation, echo, signals or flow control of any kind), reads that
// return at once, and the frame: data bits, parity (PARENB, with PARODD for odd), CSTOPB for two
// stop bits. The rate is left alone. False for data bits other than 5..8.
bool SetRawFrame(termios& t, const LineSettings& settings);

}  // namespace portlin::os
