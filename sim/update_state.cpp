/*
 * Searches the flash model for a version string after a marker, and builds the stored, masked form
 * of a firmware image.
 */
#include "update_state.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "memory.h"

namespace lorvek::core {

std::string FindMarkedVersion(const MemoryModel& memory, const char* marker, uint32_t from, uint8_t mask) {
    constexpr size_t kVersionLength = 4;
    const size_t markerLength = std::strlen(marker);
    if (from >= memory.Size()) return "";
    std::vector<uint8_t> flash = memory.Read(from, memory.Size() - from);
    // Undoing the mask first lets a plain marker match bytes that are stored masked; a mask of 0
    // leaves them unchanged.
    for (uint8_t& b : flash) b ^= mask;
    auto it = std::search(flash.begin(), flash.end(), marker, marker + markerLength);
    // Gives "" when the marker is missing or fewer than four bytes follow it.
    if (it == flash.end() || flash.end() - it < static_cast<std::ptrdiff_t>(markerLength + kVersionLength)) return "";
    std::string version(it + static_cast<std::ptrdiff_t>(markerLength),
                        it + static_cast<std::ptrdiff_t>(markerLength + kVersionLength));
    // Only the digit, dot, digit, digit form counts, so "LVKV2.04" yields "2.04" and anything else
    // yields "".
    const bool shaped = version[1] == '.' && std::isdigit(static_cast<unsigned char>(version[0])) &&
                        std::isdigit(static_cast<unsigned char>(version[2])) &&
                        std::isdigit(static_cast<unsigned char>(version[3]));
    return shaped ? version : "";
}

}  // namespace lorvek::core

namespace lorvek {

std::vector<uint8_t> StoredFirmware(std::vector<uint8_t> image) {
    // Bytes below kProgramFirst are kept exactly as the image holds them.
    for (size_t a = core::kProgramFirst; a < image.size(); ++a) {
        // Bytes in 0x7000..0x7FFF and 0xF000..0xFFFF stay unmasked as well.
        if ((a >= 0x7000 && a < 0x8000) || (a >= 0xF000 && a < 0x10000)) continue;
        image[a] ^= core::kFlashMask;
    }
    return image;
}

}  // namespace lorvek
