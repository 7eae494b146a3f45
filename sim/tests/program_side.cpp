/*
 * Plays the program's end of the serial line in tests. The slave is opened non-blocking, and every
 * read waits in poll inside ReadByte, which the other readers build on. Request, TakeReadAnswer
 * and TakeTelegram each carry out one step of the handshake. They must be called in the order the
 * adapter expects, since each assumes the byte before it was already taken. Framed, RequestFrame
 * and CommandFrame build the frames the tests send.
 */
#include "program_side.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "tty_rate.h"

namespace simtest {

ProgramSide::ProgramSide(const std::string& path, uint32_t baud) {
    // With O_NONBLOCK, read and write return at once, so all waiting happens in poll. The rate is
    // set only when open succeeded, and ok() reports a failed open.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) SetBaud(baud);
}

ProgramSide::~ProgramSide() {
    if (fd_ >= 0) close(fd_);
}

void ProgramSide::SetBaud(uint32_t baud) { lorvek::core::SetTtyRaw(fd_, baud); }

// After a short or failing write, this waits up to kAnswerWaitMs for the line to take more; if
// poll times out or fails, Send returns with the rest unsent.
void ProgramSide::Send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, kAnswerWaitMs) <= 0) return;
        }
    }
}

std::optional<uint8_t> ProgramSide::ReadByte(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    uint8_t b;
    if (read(fd_, &b, 1) != 1) return std::nullopt;
    return b;
}

std::vector<uint8_t> ProgramSide::Read(size_t n, int timeoutMs) {
    std::vector<uint8_t> out;
    while (out.size() < n) {
        auto b = ReadByte(timeoutMs);
        if (!b) break;
        out.push_back(*b);
    }
    return out;
}

std::vector<uint8_t> ProgramSide::ReadUntilQuiet(int quietMs) {
    std::vector<uint8_t> out;
    while (auto b = ReadByte(quietMs)) out.push_back(*b);
    return out;
}

std::optional<uint8_t> ProgramSide::Request(const std::vector<uint8_t>& frame) {
    Send(STX);
    auto b = ReadByte();
    // Anything but DLE goes back to the caller before the frame is sent, whether it is NAK, a
    // colliding STX or nothing.
    if (b != DLE) return b;
    Send(frame);
    return ReadByte();
}

std::vector<uint8_t> ProgramSide::TakeReadAnswer(bool& checkRight) {
    constexpr size_t kPositions = 136;
    Send(DLE);
    std::vector<uint8_t> positions;
    uint8_t check = 0;
    for (size_t i = 0; i < kPositions; ++i) {
        auto b = ReadByte();
        if (!b) break;
        if (*b == DLE) {
            auto second = ReadByte();
            if (!second) break;
            positions.push_back(*second);
        } else {
            check ^= *b;
            positions.push_back(*b);
        }
    }
    auto bcc = ReadByte();
    // The line's check is the XOR of every byte sent. Doubled DLEs cancel (0x10 ^ 0x10 = 0), and
    // the closing DLE ETX adds 0x10 ^ 0x03 = 0x13. With both bytes of each pair left out of the
    // running XOR, XOR ^ BCC is therefore 0x13 for a right frame.
    checkRight = positions.size() == kPositions && bcc && (check ^ *bcc) == 0x13;
    return positions;
}

std::vector<uint8_t> ProgramSide::TakeTelegram(bool& checkRight) {
    constexpr size_t kLimit = 8192;
    Send(DLE);
    std::vector<uint8_t> stored;
    uint8_t check = 0;
    checkRight = false;
    while (stored.size() < kLimit) {
        auto b = ReadByte();
        if (!b) return stored;
        check ^= *b;
        stored.push_back(*b);
        if (*b != DLE) continue;
        auto next = ReadByte();
        if (!next) return stored;
        check ^= *next;
        // Only DLE ETX ends the loop. On DLE DLE the first DLE is stored and the second only
        // XORed, so a doubled DLE is stored once.
        if (*next == ETX) break;
    }
    auto bcc = ReadByte();
    checkRight = bcc && *bcc == check;
    return stored;
}

std::vector<uint8_t> Framed(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    for (uint8_t b : payload) {
        out.push_back(b);
        if (b == DLE) out.push_back(DLE);
    }
    out.push_back(DLE);
    out.push_back(ETX);
    uint8_t x = 0;
    for (uint8_t b : out) x ^= b;
    out.push_back(x);
    return out;
}

std::vector<uint8_t> RequestFrame(uint8_t letter, uint32_t address) {
    return Framed({0x01, 'U', letter, static_cast<uint8_t>(address >> 24),
                   static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                   static_cast<uint8_t>(address)});
}

// The sum over [from, to) is cut to 16 bits: 300 bytes of 0xFF sum to 76500 and give 0x2AD4.
uint16_t Sum16(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    uint32_t sum = 0;
    for (size_t i = from; i < to; ++i) sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

// Only the low 24 bits of the address are sent, high byte first. Code 0x01, address 0x123456 and
// no data give 01 12 34 56 00 9D.
std::vector<uint8_t> CommandFrame(uint8_t code, uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    out.reserve(6 + data.size());
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(address >> 16));
    out.push_back(static_cast<uint8_t>(address >> 8));
    out.push_back(static_cast<uint8_t>(address));
    for (uint8_t b : data) out.push_back(b);
    uint16_t sum = Sum16(out, 0, out.size());
    out.push_back(static_cast<uint8_t>(sum >> 8));
    out.push_back(static_cast<uint8_t>(sum));
    return out;
}

}  // namespace simtest
