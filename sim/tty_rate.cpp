/*
 * Reads and sets a terminal's line rate with the termios2 ioctls, where BOTHER plus c_ispeed and
 * c_ospeed carry any integer rate rather than a fixed rate code.
 */
#include "tty_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace lorvek::core {

uint32_t ReadTtyBaud(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

bool SetTtyRaw(int fd, uint32_t baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Clears the output rate code and its input copy shifted by IBSHIFT, so BOTHER does not mix
    // with an old code.
    t.c_cflag &= ~(CSIZE | PARENB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    // A read blocks until at least one byte arrives, with no timeout.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace lorvek::core
