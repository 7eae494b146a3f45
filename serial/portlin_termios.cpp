/*
 * Rewrites a termios structure in place to the raw form of a stored frame; no device is touched,
 * so callers apply it and tests can check parity flags that a pty drops.
 */
#include "portlin_termios.h"

namespace portlin::os {

bool SetRawFrame(termios& t, const LineSettings& settings) {
    tcflag_t size = 0;
    switch (settings.dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    // Returning here, before any flag changes, leaves t untouched when the data bits are outside
    // 5..8.
    default: return false;
    }
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Clearing every frame flag first means none survives from an earlier setting, e.g. PARODD is
    // gone when even parity follows odd.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= size | CREAD | CLOCAL;
    if (settings.parity != kParityNone) t.c_cflag |= PARENB;
    if (settings.parity == kParityOdd) t.c_cflag |= PARODD;
    if (settings.stopBits == kStopTwo) t.c_cflag |= CSTOPB;
    // VMIN 0 with VTIME 0 makes read return at once with whatever is queued, possibly nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return true;
}

}  // namespace portlin::os
