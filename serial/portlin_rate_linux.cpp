// termios2 / BOTHER: any rate the driver can make.
#include "portlin_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace portlin::os {

bool SetCustomRate(int fd, uint32_t rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    ioctl(fd, TCSETS2, &t);  // judged by what the driver reports below
    return ReadOutputRate(fd) == rate;
}

uint32_t ReadOutputRate(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

}  // namespace portlin::os
