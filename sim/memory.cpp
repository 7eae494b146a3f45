/*
 * Holds the adapter's memory as one 0xFF-filled byte vector behind a mutex: Read pads past the end
 * with 0xFF, Write refuses any range not wholly inside, and WriteClipped trims a write to the part
 * that fits.
 */
#include "memory.h"

#include <algorithm>

namespace lorvek::core {

MemoryModel::MemoryModel(size_t size) : size_(size), bytes_(size, 0xFF) {}

std::vector<uint8_t> MemoryModel::Read(uint32_t address, size_t length) const {
    std::vector<uint8_t> out(length, 0xFF);
    std::lock_guard lock(mutex_);
    if (address < size_) {
        size_t n = std::min(length, size_ - address);
        std::copy_n(bytes_.begin() + address, n, out.begin());
    }
    return out;
}

bool MemoryModel::Write(uint32_t address, const uint8_t* bytes, size_t length) {
    // Compares length with size_ - address rather than computing address + length, so a huge
    // length cannot wrap around; address == size_ with length 0 is accepted.
    if (address > size_ || length > size_ - address) return false;
    std::lock_guard lock(mutex_);
    std::copy_n(bytes, length, bytes_.begin() + address);
    return true;
}

void MemoryModel::WriteClipped(uint32_t address, const uint8_t* bytes, size_t length) {
    if (address >= size_) return;
    Write(address, bytes, std::min(length, size_ - address));
}

}  // namespace lorvek::core
