/*
 * Computes the protocol's checks and builds its frames. EncodeFrame and FrameDecoder::Push mirror
 * each other: the encoder doubles each DLE and ends with DLE ETX and the XOR of every byte it
 * emitted. The decoder folds each received byte into the same XOR, the doubling and the trailer
 * included, and compares the result with the final byte.
 */
#include "codec.h"

namespace lorvek::core {

uint8_t Xor8(const uint8_t* bytes, size_t length) {
    uint8_t x = 0;
    for (size_t i = 0; i < length; ++i) x ^= bytes[i];
    return x;
}

uint16_t Sum16(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += bytes[i];
    // Summed in 32 bits and then truncated, so the result wraps modulo 65536. Example: 300 bytes
    // of 0xFF sum to 76500, which is returned as 0x2AD4.
    return static_cast<uint16_t>(sum);
}

std::vector<uint8_t> EncodeFrame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    out.reserve(payload.size() * 2 + 3);
    for (uint8_t b : payload) {
        out.push_back(b);
        if (b == kDle) out.push_back(kDle);
    }
    out.push_back(kDle);
    out.push_back(kEtx);
    // The check covers the doubled bytes and the trailer. Example: payload {10} becomes 10 10 10
    // 03, whose XOR is 13, so the whole frame is 10 10 10 03 13.
    out.push_back(Xor8(out.data(), out.size()));
    return out;
}

void FrameDecoder::Reset() { *this = FrameDecoder(); }

FrameDecoder::Status FrameDecoder::Push(uint8_t byte) {
    if (awaitingCheck_) {
        if (malformed_) return Status::Malformed;
        return byte == check_ ? Status::Good : Status::BadCheck;
    }
    check_ ^= byte;
    if (afterDle_) {
        afterDle_ = false;
        if (byte == kEtx) {
            awaitingCheck_ = true;
            return Status::More;
        }
        // A bad DLE pair is remembered and decoding goes on to the end of the frame. The stray
        // byte is stored as payload.
        if (byte != kDle) malformed_ = true;
    } else if (byte == kDle) {
        afterDle_ = true;
        return Status::More;
    }
    // The limit counts payload bytes after undoubling. A payload of 4096 DLEs arrives as 8192
    // bytes and still passes, and only the 4097th payload byte gives TooLong.
    if (payload_.size() >= kMaxFramePayload) return Status::TooLong;
    payload_.push_back(byte);
    return Status::More;
}

bool IsCommandCode(uint8_t code) {
    switch (code) {
    case kCmdParameters: case kCmdEnd: case kCmdTest8: case kCmdTest16:
    case kCmdBaud: case kCmdRead: case kCmdWrite:
        return true;
    default:
        return false;
    }
}

bool CommandHasData(uint8_t code) {
    return code == kCmdParameters || code == kCmdTest8 || code == kCmdTest16 || code == kCmdBaud ||
           code == kCmdWrite;
}

// Example: codes 4 and 64 carry no data, giving 1+3+2 = 6 bytes. The data codes add one 128-byte
// block, giving 134.
size_t CommandFrameLength(uint8_t code) { return 1 + 3 + (CommandHasData(code) ? kBlockSize : 0) + 2; }

static void PutAddress24(std::vector<uint8_t>& out, uint32_t address) {
    out.push_back(static_cast<uint8_t>(address >> 16));
    out.push_back(static_cast<uint8_t>(address >> 8));
    out.push_back(static_cast<uint8_t>(address));
}

static void PutWord16(std::vector<uint8_t>& out, uint16_t w) {
    out.push_back(static_cast<uint8_t>(w >> 8));
    out.push_back(static_cast<uint8_t>(w));
}

std::vector<uint8_t> EncodeCommand(uint8_t code, uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out{code};
    PutAddress24(out, address);
    out.insert(out.end(), data.begin(), data.end());
    PutWord16(out, Sum16(out.data(), out.size()));
    return out;
}

std::vector<uint8_t> EncodeBlockWrite(uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    PutAddress24(out, address);
    out.insert(out.end(), data.begin(), data.end());
    // Unlike EncodeCommand, this sum leaves out the address.
    PutWord16(out, Sum16(data.data(), data.size()));
    return out;
}

}  // namespace lorvek::core
