// The adapter's memory: one FF-filled image from address 0 (thread-safe). Reads beyond the
// image give FF, like erased flash; writes must lie wholly inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace lorvek::core {

// Address of the 128-byte block that holds the type byte of a second-generation adapter, and
// the byte's offset in it.
inline constexpr uint32_t kTypeBlockAddress = 0x3180;
inline constexpr uint32_t kTypeByteOffset = 34;

class MemoryModel {
public:
    explicit MemoryModel(size_t size);
    size_t Size() const { return size_; }
    std::vector<uint8_t> Read(uint32_t address, size_t length) const;
    bool Write(uint32_t address, const uint8_t* bytes, size_t length);  // false: outside, nothing written
    void WriteClipped(uint32_t address, const uint8_t* bytes, size_t length);  // the part inside

private:
    const size_t size_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
};

}  // namespace lorvek::core
