// What the adapter keeps across an update: its firmware (version, whether it starts), the record of
// an update session, and the update faults that tests set. Shared by the loader modes.
//
// Flash model: one image from address 0. The loader combines every data byte of a flash write
// (command 0x80) with kFlashMask before it stores it, wherever it goes: configuration data arrive
// masked and land plain, a firmware image arrives as the file holds it and lands masked (which is
// what the FPGA check's read-back XOR kFlashMask compares with the file). Memory reads (telegram and loader) at 0x80000 and above see the flash through a
// mirrored 1 MiB window (0x80000 + x and 0x180000 + x are both flash x: a small flash, flash
// offset 0); below 0x80000 they read the flash directly. A large flash (Config::largeFlash) is
// read elsewhere: sim/config_side.h.
//
// Firmware: valid while no update has begun to rewrite the program area (0x4000 and up, outside
// configuration area 2 at 0x7000..0x7FFF). The first program write of an update makes it invalid;
// the write of the closing block 0x3FF80 makes it valid again when no program write of the update
// was refused. Its version is the text after the marker "LVKV" in the written image (first
// occurrence, found through the mask). A special loader written as a program ("LVKS" + version
// in the program area) runs at the next reset: it stores its version at 0x2FF8 and leaves the
// adapter in its boot loader.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lorvek_sim.h"

namespace lorvek::core {

class MemoryModel;

inline constexpr uint8_t kFlashMask = kFlashWriteMask;
inline constexpr uint32_t kProgramFirst = 0x4000;
inline constexpr uint32_t kClosingBlock = 0x3FF80;
inline constexpr uint32_t kArea2First = 0x7000, kArea2End = 0x8000;
inline constexpr uint32_t kSpecialLoaderVersionAddress = 0x2FF8;
inline constexpr char kFirmwareMarker[] = "LVKV";
inline constexpr char kSpecialLoaderMarker[] = "LVKS";
inline constexpr uint32_t kNoAddress = 0xFFFFFFFF;
// Writes at or above this address are not flash: the loader takes them as patches (recorded).
inline constexpr uint32_t kPatchSpace = 0x800000;

// Faults and knobs of the update side (set by tests at any time).
struct UpdateControls {
    std::atomic<int> powerLossAtWrite{0};        // the n-th program write of an update is lost with the power
    std::atomic<uint32_t> maxStableBaud{115200}; // echo tests above this rate come back damaged
    std::atomic<bool> refuseBaud{false};         // the baud command is refused with NAK
    std::atomic<bool> readsDirect{false};        // reads answered with the frame at once, without ACK
    std::atomic<uint32_t> refuseWriteAddress{kNoAddress};  // writes there refused with NAK ...
    std::atomic<int> refuseWriteCount{0};                   // ... this many times
    std::atomic<uint32_t> stageAnswerAddress{kNoAddress};  // a stage block there is answered ...
    std::atomic<uint8_t> stageAnswer{'S'};                  // ... with this character ...
    std::atomic<int> stageAnswerCount{0};                   // ... this many times
};

// Firmware and update record (guarded by mutex; the adapter thread writes, tests read).
struct FirmwareState {
    mutable std::mutex mutex;
    std::string version;          // four characters
    bool valid = true;
    bool updating = false;        // a program write happened since the last closing block
    std::set<uint32_t> refusedBlocks;  // program blocks of this update refused and not written since
    int programWrites = 0;        // program writes of this update
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patchWrites;  // writes outside the flash, as received
    std::vector<StageInfo> stages;
    std::vector<uint32_t> writeLog;   // address of every write request the loader took, in order
    bool specialFirstBlock = false;
    std::vector<uint8_t> specialFirstBytes;  // header, block and check as received
};

// Flash index of a read address: 0x80000 and up through the mirrored 1 MiB window.
inline uint32_t FlashIndex(uint32_t readAddress) {
    return readAddress >= 0x80000 ? (readAddress - 0x80000) % 0x100000 : readAddress;
}

// The version text after a marker in the flash (each byte XORed with `mask` first), or "" when
// there is none.
std::string FindMarkedVersion(const MemoryModel& memory, const char* marker, uint32_t from = 0, uint8_t mask = 0);

}  // namespace lorvek::core
