// Frame codec of the adapter's line protocol: the handshaked frame (payload with DLE doubling,
// DLE ETX, XOR block check), the command exchange frame (code, address24, data, sum16) and the
// block write frame (address24, data, sum16 of the data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lorvek::core {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kWakeChar = '*';
inline constexpr uint8_t kFrameStart = 0x01;  // first byte of a request or answer frame
inline constexpr uint8_t kFrameU = 'U';
inline constexpr uint8_t kLetterVersion = 'V';
inline constexpr uint8_t kLetterRead = 'R';
inline constexpr uint8_t kLetterSecondGen = 'h';  // version record of the second generation

inline constexpr size_t kBlockSize = 128;
// Longest payload a received frame may carry (after removing the doubling).
inline constexpr size_t kMaxFramePayload = 4096;

uint8_t Xor8(const uint8_t* bytes, size_t length);
uint16_t Sum16(const uint8_t* bytes, size_t length);

// payload with every DLE doubled, then DLE, ETX and the XOR of all bytes before the check.
std::vector<uint8_t> EncodeFrame(const std::vector<uint8_t>& payload);

// Takes the bytes of a handshaked frame one at a time (after the DLE that invited it).
class FrameDecoder {
public:
    enum class Status {
        More,       // the frame goes on
        Good,       // complete, block check right
        BadCheck,   // complete, block check wrong
        Malformed,  // complete, but DLE was followed by another byte than DLE or ETX
        TooLong,    // more than kMaxFramePayload bytes; stop reading
    };
    Status Push(uint8_t byte);
    const std::vector<uint8_t>& Payload() const { return payload_; }
    void Reset();

private:
    std::vector<uint8_t> payload_;
    uint8_t check_ = 0;
    bool afterDle_ = false;
    bool awaitingCheck_ = false;
    bool malformed_ = false;
};

// Command exchange: codes and frame layout.
inline constexpr uint8_t kCmdParameters = 2;
inline constexpr uint8_t kCmdEnd = 4;
inline constexpr uint8_t kCmdTest8 = 8;
inline constexpr uint8_t kCmdTest16 = 16;
inline constexpr uint8_t kCmdBaud = 32;
inline constexpr uint8_t kCmdRead = 64;
inline constexpr uint8_t kCmdWrite = 128;

bool IsCommandCode(uint8_t code);
bool CommandHasData(uint8_t code);      // 2, 8, 16, 32, 128
size_t CommandFrameLength(uint8_t code);  // 6 or 134

// code, address (24 bits, high byte first), data (empty or 128 bytes), sum16 of all of it.
// Also the layout of the answer frame of codes 8, 16 and 64.
std::vector<uint8_t> EncodeCommand(uint8_t code, uint32_t address, const std::vector<uint8_t>& data);

inline constexpr size_t kBlockWriteLength = 3 + kBlockSize + 2;
// address (24 bits), 128 data bytes, sum16 of the data only.
std::vector<uint8_t> EncodeBlockWrite(uint32_t address, const std::vector<uint8_t>& data);

inline uint32_t Address24(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline uint32_t Address32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | Address24(p + 1);
}
inline uint16_t Word16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace lorvek::core
