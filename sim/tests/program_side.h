// The program's end of the line in tests: opens the simulator's slave like the serial library
// does, sets the rate, writes bytes and reads them with time-outs (poll, never spinning).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

inline constexpr uint8_t STX = 0x02, ETX = 0x03, ACK = 0x06, DLE = 0x10, NAK = 0x15;

// Real-time waits of the tests (ms). The adapter's own time-outs shrink with
// TOLVANE_TIME_SCALE; these do not.
inline constexpr int kAnswerWaitMs = 3000;  // for a byte that must come

class ProgramSide {
public:
    explicit ProgramSide(const std::string& path, uint32_t baud = 19200);
    ~ProgramSide();
    ProgramSide(const ProgramSide&) = delete;
    ProgramSide& operator=(const ProgramSide&) = delete;

    bool ok() const { return fd_ >= 0; }
    void SetBaud(uint32_t baud);
    void Send(const std::vector<uint8_t>& bytes);
    void Send(uint8_t byte) { Send(std::vector<uint8_t>{byte}); }
    std::optional<uint8_t> ReadByte(int timeoutMs = kAnswerWaitMs);
    // n bytes, each within timeoutMs; fewer when one does not come.
    std::vector<uint8_t> Read(size_t n, int timeoutMs = kAnswerWaitMs);
    // Everything that comes until the line has been quiet for quietMs.
    std::vector<uint8_t> ReadUntilQuiet(int quietMs);

    // The program's side of a handshaked request: STX, DLE expected, frame. Returns the
    // adapter's answer to the frame (DLE or NAK), or nothing.
    std::optional<uint8_t> Request(const std::vector<uint8_t>& frame);
    // After the adapter's STX: DLE, then a frame of the read-answer kind as the program takes
    // it: 136 positions (DLE pairs collapsed and left out of the running XOR) and the block
    // check, which is right when XOR ^ BCC == 0x13. Returns the positions; check tells.
    std::vector<uint8_t> TakeReadAnswer(bool& checkRight);
    // After the adapter's STX: DLE, then a telegram as the program's receive takes it: each
    // byte stored and XORed, the byte after a DLE XORed but not stored, DLE ETX ends it (so the
    // closing DLE is the last byte stored); then the block check, compared with the XOR.
    std::vector<uint8_t> TakeTelegram(bool& checkRight);

private:
    int fd_ = -1;
};

// 01 "U" letter address32, DLE ETX, BCC, as the program builds a request (DLEs doubled).
std::vector<uint8_t> RequestFrame(uint8_t letter, uint32_t address);
// Payload with DLEs doubled, DLE ETX and the XOR block check.
std::vector<uint8_t> Framed(const std::vector<uint8_t>& payload);
std::vector<uint8_t> CommandFrame(uint8_t code, uint32_t address, const std::vector<uint8_t>& data);
uint16_t Sum16(const std::vector<uint8_t>& bytes, size_t from, size_t to);

}  // namespace simtest
