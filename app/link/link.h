// The cable link: the byte protocol spoken with an adapter on the selected port of the
// application object, through Portlin. All operations block the calling thread; results are
// 1 success, 0 failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

class View;

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kWake = '*';
inline constexpr uint8_t kAnswerB = 'b';
inline constexpr uint8_t kAnnounceH = 'h';

inline constexpr size_t kBlockSize = 128;

// Ordered trace lines "[%05ld] %s".
using TraceList = std::vector<std::string>;

int LinkWake();
// record: at least 11 bytes; gets the bytes from the first 0x01 on, a zero in place of the DLE.
int LinkReadVersion(uint8_t* record);
int LinkReadMemory(uint32_t address, uint8_t* out128, TraceList* trace);
// buffer may be null only for code 4; codes 8, 16 and 64 write the answer data into it.
int LinkCommand(int code, uint32_t address, uint8_t* buffer128);
int LinkWriteBlock(uint32_t address, const uint8_t* data128);
// mode 1: XOR; any other mode: unsigned sum.
uint32_t LinkChecksum(const uint8_t* bytes, size_t length, int mode);
void LinkTrace(TraceList* list, const std::string& text);
// Starts a new run of the trace clock: the next line counts from itself again.
void LinkTraceReset();

// Telegrams. status: the status window's view (texts go to its control "status"), or null.
int SendTelegram(const uint8_t* payload, size_t length, View* status);
// Receives one telegram into buffer (at most capacity bytes; more is an error), length out: the
// bytes with doubled DLEs stored once and the closing DLE as the last byte. With takeOverlap a
// telegram that fails its block check but begins with DLE, ETX and has STX at position 3 (the
// adapter's restart overlapping its answer) is taken (result 1) and answered with DLE.
int ReceiveTelegram(uint8_t* buffer, size_t capacity, size_t* length, uint32_t firstByteTimeoutMs,
                    bool takeOverlap = false);

// Set when an adapter answers a LinkCommand with NAK; the production station reads and clears it.
bool& LinkNakSeen();

}  // namespace tv
