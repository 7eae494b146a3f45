/*
 * Maps memory reads onto the flash according to the large-flash setting. Also carries out the
 * power-loss fault, which the loader triggers before storing a configuration-area block: the fault
 * tears the block, keeps the line dark and restarts the adapter in its starting mode.
 */
#include "config_side.h"

#include "adapter.h"
#include "sim_time.h"
#include "update_state.h"

namespace lorvek::core {

namespace {
constexpr uint32_t kDarkMs = 20000;  // quiet time before it starts: twice the program's wait for a block answer
}

bool IsConfigAreaAddress(uint32_t a) {
    return (a >= kArea1First && a < kArea1End) || (a >= kArea2First && a < kArea2End);
}

std::vector<uint8_t> ReadFlashView(Adapter& adapter, uint32_t readAddress, size_t length) {
    if (!adapter.config().largeFlash) return adapter.memory().Read(FlashIndex(readAddress), length);
    // Large flash: bytes past the end of the flash stay 0xFF. Example: 0x300000 lies beyond
    // 0x100000 + 0x200000 and reads 0xFF.
    std::vector<uint8_t> out(length, 0xFF);
    for (size_t i = 0; i < length; ++i) {
        const uint32_t a = readAddress + static_cast<uint32_t>(i);
        if (a < kFlashWindow) {
            out[i] = adapter.memory().Read(a, 1)[0];
        } else if (a < kLargeFlashBase) {
            out[i] = static_cast<uint8_t>(a) ^ kOtherMemoryPattern;
        } else if (a - kLargeFlashBase < kLargeFlashSize) {
            out[i] = adapter.memory().Read(a - kLargeFlashBase, 1)[0];
        }
    }
    return out;
}

bool ConfigWritePowerLoss(Adapter& adapter, uint32_t address, const std::vector<uint8_t>& plain) {
    ConfigFaults& faults = adapter.controls().configFaults;
    if (!IsConfigAreaAddress(address) || faults.powerLossAtWrite <= 0) return false;
    // Only configuration-area writes are counted. Reaching the chosen number disarms the fault, so
    // the loss happens once.
    if (++faults.writesSeen != faults.powerLossAtWrite) return false;
    faults.powerLossAtWrite = 0;
    // Half of the block is stored: a 128-byte block writes 64 bytes.
    adapter.memory().Write(address, plain.data(), plain.size() / 2);
    adapter.line().Drain(ScaledUs(kDarkMs));
    adapter.SwitchMode(MakeStartingMode());
    return true;
}

}  // namespace lorvek::core
