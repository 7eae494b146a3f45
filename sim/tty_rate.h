// Line rate of a terminal through termios2, so that custom rates (56000) are seen as they are.
// Kept apart from <termios.h>, whose definitions clash with the kernel's.
#pragma once

#include <cstdint>

namespace lorvek::core {

// The output rate set on the terminal (c_ospeed); 0 when it can't be read.
uint32_t ReadTtyBaud(int fd);
// Raw mode (8 data bits, no parity, no echo, no processing, no flow control) at the given rate,
// custom rates included. False with errno set.
bool SetTtyRaw(int fd, uint32_t baud);

}  // namespace lorvek::core
