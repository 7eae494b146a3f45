// Rates without a termios speed constant (56000), through termios2 (Linux). Kept apart because
// <asm/termbits.h> and <termios.h> cannot be included together.
#pragma once

#include <cstdint>

namespace portlin::os {

// Sets input and output rate to rate. True when the driver reports running at exactly that rate
// afterwards (a refusal of another field, as pseudo-terminals refuse parity, doesn't count).
bool SetCustomRate(int fd, uint32_t rate);

// The output rate the driver reports, in baud; 0 if it can't be read.
uint32_t ReadOutputRate(int fd);

}  // namespace portlin::os
