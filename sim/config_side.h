// The configuration side of the adapter: how memory reads see the flash, and the faults of the
// configuration areas.
//
// Memory reads (the memory read telegram and loader command 40) at 0x80000 and above see the
// flash through a window. Small flash: the window starts at 0x80000 and is mirrored every 1 MiB
// (0x80000 + x and 0x180000 + x are both flash x; flash offset 0). Large flash: the flash is at
// 0x100000 + x (flash offset 0x80000) up to 2 MiB, and 0x80000..0xFFFFF is other memory with a
// fixed pattern, so the blocks at 0x80000 and 0x180000 differ. Below 0x80000 reads see the flash
// directly in both. Writes (loader command 80) always address the flash from 0: the configuration
// areas at 0x3000 and 0x7000.
//
// Power loss during a configuration-area write: at the n-th loader write into 0x3000..0x3FFF or
// 0x7000..0x7FFF (counted from when it is set) the power goes while the block is written: its
// first half reaches the flash, the second does not. The adapter stays dark until the program's
// retries are over and then starts its firmware (which is untouched) as after a reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace lorvek::core {

class Adapter;

inline constexpr uint32_t kArea1First = 0x3000, kArea1End = 0x4000;
inline constexpr uint32_t kFlashWindow = 0x80000;        // reads at and above see the flash window
inline constexpr uint32_t kLargeFlashBase = 0x100000;    // large flash: flash 0 reads here
inline constexpr uint32_t kLargeFlashSize = 0x200000;
inline constexpr uint8_t kOtherMemoryPattern = 0x5A;     // large flash: 0x80000..0xFFFFF reads (address ^ this)

struct ConfigFaults {
    std::atomic<int> powerLossAtWrite{0};  // 0: off; else the n-th configuration-area write
    std::atomic<int> writesSeen{0};        // configuration-area writes since it was set
};

bool IsConfigAreaAddress(uint32_t writeAddress);

// `length` bytes as a memory read at `readAddress` sees them.
std::vector<uint8_t> ReadFlashView(Adapter& adapter, uint32_t readAddress, size_t length);

// Called by the loader for a flash write of the plain bytes before they are stored. True when the
// power went at this write: the torn block is in the flash and the adapter is dark (the caller
// stores and answers nothing).
bool ConfigWritePowerLoss(Adapter& adapter, uint32_t address, const std::vector<uint8_t>& plain);

}  // namespace lorvek::core
