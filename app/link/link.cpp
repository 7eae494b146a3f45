// The cable link: handshaked frames (version request, memory read), the command exchange with an
// additive checksum, the block write, the wake-up sequence, telegrams and the trace list.
#include "link.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "portlin.h"
#include "strings.h"
#include "toolapp.h"
#include "view.h"

namespace tv {
namespace {

// Framed requests and answers
constexpr int kFrameAttempts = 4;            // handshake + request + answer, LinkReadMemory
constexpr uint32_t kAttemptPauseMs = 20;     // before every attempt but the first
constexpr uint32_t kAnswerWaitFactor = 10;   // the answer's STX is awaited 10 x T
constexpr uint32_t kNoAnswerPauseMs = 100;   // after no STX came
constexpr int kFrameCopies = 4;              // copies of one answer taken after a NAK
constexpr uint8_t kPairCheck = kDle ^ kEtx;  // the DLE ETX pair that the running check leaves out
constexpr size_t kHeaderSize = 7;            // 0x01 "U" letter and four address bytes
constexpr size_t kAnswerPositions = kHeaderSize + kBlockSize + 1;  // + the DLE ETX position
constexpr int kVersionRepeats = 4;           // LinkReadVersion: repetitions after the first try
constexpr size_t kVersionRecordBytes = 10;   // 01 "U" "V" c c c c DLE ETX BCC
constexpr uint8_t kVersionLetter = 'V';
constexpr uint8_t kReadLetter = 'R';
constexpr uint8_t kHeader0 = 0x01;
constexpr uint8_t kHeader1 = 'U';

// Command exchange
constexpr int kCommandAttempts = 4;
constexpr uint32_t kCommandAnswerWaitMs = 20000;
constexpr int kAnnounceFollowBytes = 5;      // after "h"
constexpr uint32_t kAnnounceByteWaitMs = 100;
constexpr uint32_t kAfterAckPauseMs = 20;
constexpr uint32_t kFailedAttemptPauseMs = 200;
constexpr uint32_t kDrainByteWaitMs = 1000;

// Block write
constexpr int kWriteSends = 4;

// Wake-up
constexpr int kWakeChars = 3;
constexpr uint32_t kWakePauseMs = 300;       // after the first two "*"
constexpr uint32_t kWakeLastPauseMs = 100;   // after the third
constexpr int kWakeDles = 3;
constexpr uint32_t kWakeDlePauseMs = 200;
constexpr uint32_t kCtrlPauseMs = 100;
constexpr uint32_t kCtrlLastPauseMs = 10;
constexpr uint32_t kWakeBaud = 19200;
constexpr uint32_t kWakeFallbackBaud = 9600;
// ComSetCtrl line values: bit 2 DTR off, bit 1 RTS off.
constexpr unsigned kLinesBothOn = 0, kLinesRtsOff = 1, kLinesDtrOff = 2, kLinesBothOff = 3;

// Telegrams
constexpr int kTelegramAttempts = 4;
constexpr uint32_t kTelegramAttemptPauseMs = 250;
constexpr uint32_t kTelegramRetryPauseMs = 500;
constexpr uint32_t kTelegramOtherBytePauseMs = 3000;
constexpr size_t kSideTelegramCapacity = 4096;  // a telegram taken while sending one
constexpr uint32_t kTelegramRates[] = {19200, 38400, 57600};

unsigned Port() { return static_cast<uint16_t>(App().port); }
uint32_t T() { return static_cast<uint32_t>(std::max<int32_t>(App().charTimeout, 0)); }
void Send(uint8_t b) { ComTxC(Port(), b); }
bool Wait(uint8_t& b, uint32_t ms) { return ComWaitC(Port(), &b, ms) == 1; }

// A frame in the handshaked framing: the payload with every DLE doubled, DLE, ETX; bcc is the
// XOR of all of it.
struct Framed {
    std::vector<uint8_t> bytes;
    uint8_t bcc = 0;
};

Framed Frame(const uint8_t* payload, size_t length) {
    Framed f;
    f.bytes.reserve(length * 2 + 2);
    for (size_t i = 0; i < length; ++i) {
        f.bytes.push_back(payload[i]);
        if (payload[i] == kDle) f.bytes.push_back(kDle);
    }
    f.bytes.push_back(kDle);
    f.bytes.push_back(kEtx);
    f.bcc = static_cast<uint8_t>(LinkChecksum(f.bytes.data(), f.bytes.size(), 1));
    return f;
}

std::array<uint8_t, kHeaderSize> RequestHeader(uint8_t letter, uint32_t address) {
    return {kHeader0, kHeader1, letter, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
            static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
}

// Trace texts of one way of taking the adapter's framed answer.
struct AnswerTexts {
    const char* missingByte;
    const char* missingBcc;
    const char* badBcc;
    const char* badHeader;
    const char* ok;
};
constexpr AnswerTexts kAnswerTexts{"GM:Keine Daten empfangen", "GM:Keine CS empfangen", "GM:CS falsch => NAK",
                                   "GM:Protokoll/Adresse falsch", "GM:lesen OK"};
// After the PC yielded to the adapter's own STX.
constexpr AnswerTexts kYieldTexts{"GM:Empfang Daten fehlt", "GM:Empfang Checksumme fehlt",
                                  "GM:Checksumme nicht korrekt", "GM:Protokoll falsch (Adr)", "GM:LESEN OK"};

// Takes the adapter's read answer for address: waits for its STX (unless it has come already),
// answers DLE, receives the 136 positions and the BCC; a wrong BCC is answered with NAK and the
// adapter's repeated copy is taken. 1 with the data in out, 0 when the attempt failed.
int TakeReadAnswer(uint32_t address, uint8_t* out, TraceList* trace, const AnswerTexts& texts, bool stxCame) {
    const uint32_t t = T();
    for (int copy = 0; copy < kFrameCopies; ++copy) {
        uint8_t b = 0;
        if (!stxCame) {
            if (!Wait(b, kAnswerWaitFactor * t)) {
                LinkTrace(trace, "GM:Kein Zeiochen(STX) empfangen");
                ComDelay(kNoAnswerPauseMs);
                return 0;
            }
            if (b != kStx) {
                LinkTrace(trace, "GM:Kein STX empfangen");
                return 0;
            }
        }
        stxCame = false;
        Send(kDle);

        std::array<uint8_t, kAnswerPositions> pos{};
        uint8_t check = 0;
        for (uint8_t& p : pos) {
            if (!Wait(b, t)) {
                LinkTrace(trace, texts.missingByte);
                continue;
            }
            p = b;
            if (b != kDle) {
                check ^= b;
                continue;
            }
            // DLE DLE stands for one DLE, DLE ETX ends the frame; such pairs stay out of the check.
            if (!Wait(b, t)) {
                LinkTrace(trace, texts.missingByte);
                continue;
            }
            p = b;
        }
        uint8_t bcc = 0;
        if (!Wait(bcc, t)) {
            LinkTrace(trace, texts.missingBcc);
            return 0;
        }
        if ((check ^ bcc) != kPairCheck) {
            Send(kNak);
            LinkTrace(trace, texts.badBcc);
            continue;  // the adapter repeats its frame
        }
        Send(kDle);
        const auto header = RequestHeader(kReadLetter, address);
        if (!std::equal(header.begin(), header.end(), pos.begin()) || pos.back() != kEtx) {
            LinkTrace(trace, texts.badHeader);
            return 0;
        }
        LinkTrace(trace, texts.ok);
        std::memcpy(out, pos.data() + kHeaderSize, kBlockSize);
        return 1;
    }
    return 0;
}

// Reads and discards bytes until none comes within the wait or a NAK comes.
void Drain() {
    uint8_t b = 0;
    while (Wait(b, kDrainByteWaitMs) && b != kNak) {
    }
}

bool HasData(int code) { return code == 2 || code == 8 || code == 16 || code == 32 || code == 128; }
bool HasAnswerFrame(int code) { return code == 8 || code == 16 || code == 64; }

// Takes the answer frame of commands 8, 16 and 64 after the ACK: command byte, three address
// bytes, 128 data bytes (only when the command byte is 8, 16 or 64), the 16-bit sum. Answers ACK
// or NAK. 1 when a frame with data came and its sum matched.
int TakeCommandAnswer(uint8_t* buffer) {
    const uint32_t t = T();
    std::array<uint8_t, 4 + kBlockSize> frame{};
    uint32_t sum = 0;
    uint8_t b = 0;
    size_t n = 4;
    for (size_t i = 0; i < n; ++i) {
        if (!Wait(b, t)) {
            Send(kNak);
            return 0;
        }
        frame[i] = b;
        sum += b;
        if (i == 0 && HasAnswerFrame(b)) n = frame.size();
    }
    uint8_t hi = 0, lo = 0;
    if (!Wait(hi, t) || !Wait(lo, t) || static_cast<uint32_t>((hi << 8) | lo) != (sum & 0xFFFF)) {
        Send(kNak);
        return 0;
    }
    Send(kAck);
    ComDelay(kAfterAckPauseMs);
    if (n != frame.size()) return 0;  // a well-formed answer without data carries nothing to return
    std::memcpy(buffer, frame.data() + 4, kBlockSize);
    return 1;
}

// Receives a telegram after its STX came: answers DLE, stores the bytes (a doubled DLE once, the
// closing DLE as the last byte), checks the block check and answers DLE or NAK. With
// `takeOverlap` a telegram that fails its block check but begins with DLE, ETX and has STX at
// position 3 (the adapter restarted while it sent it) is taken and answered with DLE.
int TakeTelegram(uint8_t* buffer, size_t capacity, size_t* length, bool takeOverlap = false) {
    const uint32_t t = T();
    Send(kDle);
    size_t n = 0;
    uint8_t check = 0, b = 0;
    for (;;) {
        if (!Wait(b, t)) return 0;
        check ^= b;
        if (n >= capacity) {  // longer than the caller can take
            Send(kNak);
            return 0;
        }
        buffer[n++] = b;
        if (b != kDle) continue;
        if (!Wait(b, t)) return 0;
        check ^= b;
        if (b == kEtx) break;
    }
    if (length) *length = n;
    uint8_t bcc = 0;
    if (!Wait(bcc, t)) return 0;
    if (bcc != check) {
        const bool overlap = n > 3 && buffer[0] == kDle && buffer[1] == kEtx && buffer[3] == kStx;
        if (takeOverlap && overlap) {
            Send(kDle);
            return 1;
        }
        Send(kNak);
        return 0;
    }
    Send(kDle);
    return 1;
}

void SendWakeChars() {
    for (int i = 0; i < kWakeChars; ++i) {
        Send(kWake);
        ComDelay(i + 1 < kWakeChars ? kWakePauseMs : kWakeLastPauseMs);
    }
}

// Re-opens the link port with new settings, pacing off.
void Reopen(uint32_t baud, char parity) {
    App().OpenLinkPort(baud, 8, parity, 1);
    ComSetTXCWait(Port(), 0);
}

// STX, then DLE and one more byte (discarded): the adapter is in the protocol.
bool StxAnsweredWithDle() {
    Send(kStx);
    uint8_t b = 0;
    if (!Wait(b, T()) || b != kDle) return false;
    Wait(b, T());
    return true;
}

void Status(View* status, const std::string& text) {
    if (status) {
        status->SetText("status", text);
        status->Pump();
    }
}

}  // namespace

bool& LinkNakSeen() {
    static bool seen = false;
    return seen;
}

uint32_t LinkChecksum(const uint8_t* bytes, size_t length, int mode) {
    uint32_t v = 0;
    for (size_t i = 0; i < length; ++i) v = mode == 1 ? (v ^ bytes[i]) : (v + bytes[i]);
    return v;
}

namespace {
struct TraceClock {
    bool started = false;
    uint32_t last = 0;
};
TraceClock& Clock() {
    static TraceClock c;
    return c;
}
}  // namespace

void LinkTraceReset() { Clock() = {}; }

void LinkTrace(TraceList* list, const std::string& text) {
    if (!list) return;
    TraceClock& c = Clock();
    const uint32_t now = ComClock();
    if (!c.started) {
        c.started = true;
        c.last = now;
    }
    const long elapsed = static_cast<long>(now - c.last);
    c.last = now;
    if (elapsed == 0) {
        list->push_back(text);
        return;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "[%05ld] ", elapsed);
    list->push_back(prefix + text);
}

int LinkReadMemory(uint32_t address, uint8_t* out128, TraceList* trace) {
    if (!out128) return 0;
    const auto header = RequestHeader(kReadLetter, address);
    const Framed request = Frame(header.data(), header.size());
    const uint32_t t = T();
    for (int attempt = 0; attempt < kFrameAttempts; ++attempt) {
        if (attempt > 0) ComDelay(kAttemptPauseMs);
        ComClr(Port());
        Send(kStx);
        uint8_t b = 0;
        if (!Wait(b, t)) {
            LinkTrace(trace, "GM:Kein Zeichen(DLE/STX) empfangen");
            continue;
        }
        if (b == kStx) {  // the adapter wants to send at the same moment: the PC yields
            if (TakeReadAnswer(address, out128, trace, kYieldTexts, true)) return 1;
            continue;
        }
        if (b != kDle) {
            LinkTrace(trace, "GM:Kein DLE/STX empfangen");
            continue;
        }
        if (!ComTxBlock(Port(), request.bytes.data(), static_cast<int>(request.bytes.size())))
            LinkTrace(trace, "GM:TxBlock fehler");
        Send(request.bcc);
        if (!Wait(b, t)) {
            LinkTrace(trace, "GM:Kein Zeichen(ACK) empfangen");
            continue;
        }
        if (b != kDle) {
            LinkTrace(trace, "GM:Kein DLE empfangen");
            continue;
        }
        if (TakeReadAnswer(address, out128, trace, kAnswerTexts, false)) return 1;
    }
    return 0;
}

int LinkReadVersion(uint8_t* record) {
    if (!record) return 0;
    const auto header = RequestHeader(kVersionLetter, 0);
    const Framed request = Frame(header.data(), header.size());
    const uint32_t t = T();
    for (int round = 0; round <= kVersionRepeats; ++round) {
        ComSetTXCWait(Port(), round == 0 ? 0 : App().pacing);
        ComClr(Port());
        Send(kStx);
        uint8_t b = 0;
        if (!Wait(b, t) || b == kNak || b == kAnnounceH) continue;
        if (b != kDle) return 0;
        ComTxBlock(Port(), request.bytes.data(), static_cast<int>(request.bytes.size()));
        Send(request.bcc);
        if (!Wait(b, t)) return 0;
        if (b == kNak || b == kAnnounceH) continue;
        if (b != kDle) return 0;
        if (!Wait(b, t) || b != kStx) return 0;
        Send(kDle);

        uint8_t rec[kVersionRecordBytes + 1] = {};
        size_t n = 0;
        while (n < kVersionRecordBytes && Wait(rec[n], t)) ++n;
        if (n == kVersionRecordBytes && rec[2] == kAnnounceH && Wait(rec[n], t)) ++n;
        const size_t expected = kVersionRecordBytes + (rec[2] == kAnnounceH ? 1 : 0);
        // A short record is refused like a wrong check: its tail would be stale bytes.
        if (n != expected || LinkChecksum(rec, n, 1) != 0) {
            Send(kNak);
            return 0;
        }
        Send(kDle);
        rec[n == kVersionRecordBytes ? 7 : 8] = 0;
        std::memcpy(record, rec, sizeof rec);
        return 1;
    }
    return 0;
}

int LinkCommand(int code, uint32_t address, uint8_t* buffer128) {
    if (!buffer128 && code != 4) return 0;
    std::vector<uint8_t> frame{static_cast<uint8_t>(code), static_cast<uint8_t>(address >> 16),
                               static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    if (HasData(code)) frame.insert(frame.end(), buffer128, buffer128 + kBlockSize);
    const uint32_t sum = LinkChecksum(frame.data(), frame.size(), 0);
    frame.push_back(static_cast<uint8_t>(sum >> 8));
    frame.push_back(static_cast<uint8_t>(sum));

    bool nakSeen = false;
    for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
        ComClr(Port());
        ComTxBlock(Port(), frame.data(), static_cast<int>(frame.size()));
        uint8_t b = 0;
        if (!Wait(b, kCommandAnswerWaitMs)) {
            if (code == 4) return 1;
            continue;
        }
        if (b == kAck || (code == 32 && b != kNak)) {
            if (!HasAnswerFrame(code)) return 1;
            if (TakeCommandAnswer(buffer128)) return 1;
        } else if (b == kNak) {
            LinkNakSeen() = true;
            nakSeen = true;
        } else if (b == kAnnounceH) {
            uint8_t ignored = 0;
            for (int i = 0; i < kAnnounceFollowBytes; ++i) Wait(ignored, kAnnounceByteWaitMs);
            Send(kAnswerB);
        }
        ComDelay(kFailedAttemptPauseMs);
        ComClr(Port());
        Drain();
    }
    return nakSeen ? 1 : 0;
}

int LinkWriteBlock(uint32_t address, const uint8_t* data128) {
    if (!data128) return 0;
    const uint32_t sum = LinkChecksum(data128, kBlockSize, 0);
    for (int send = 0; send < kWriteSends; ++send) {
        Send(static_cast<uint8_t>(address >> 16));
        Send(static_cast<uint8_t>(address >> 8));
        Send(static_cast<uint8_t>(address));
        if (ComTxBlock(Port(), data128, static_cast<int>(kBlockSize))) {
            Send(static_cast<uint8_t>(sum >> 8));
            Send(static_cast<uint8_t>(sum));
        }
        uint8_t b = 0;
        if (!Wait(b, T())) break;  // no answer at all: the block counts as not written
        if (b == kAck) return 1;
    }
    App().CloseLinkPort();
    return 0;
}

int LinkWake() {
    ComClr(Port());
    SendWakeChars();

    Reopen(kWakeBaud, 'O');
    if (StxAnsweredWithDle()) return 1;

    Reopen(kWakeBaud, 'E');
    SendWakeChars();
    Reopen(kWakeBaud, 'O');
    if (StxAnsweredWithDle()) return 1;

    Reopen(kWakeFallbackBaud, 'E');
    ComClr(Port());
    for (int i = 0; i < kWakeDles; ++i) Send(kDle);
    ComDelay(kWakeDlePauseMs);
    const unsigned port = Port();
    ComSetCtrl(port, kLinesBothOff);
    Send(kStx);
    ComDelay(kCtrlPauseMs);
    ComSetCtrl(port, kLinesRtsOff);
    Send(kStx);
    ComDelay(kCtrlPauseMs);
    ComSetCtrl(port, kLinesDtrOff);
    Send(kStx);
    ComDelay(kCtrlPauseMs);
    ComSetCtrl(port, kLinesBothOn);
    Send(kStx);
    ComDelay(kCtrlLastPauseMs);
    ComSetCtrl(port, kLinesBothOff);
    return 0;
}

int SendTelegram(const uint8_t* payload, size_t length, View* status) {
    if (!payload && length) return 0;
    const Framed framed = Frame(payload, length);
    std::vector<uint8_t> block = framed.bytes;
    block.push_back(framed.bcc);
    const uint32_t t = T();
    for (int attempt = 0; attempt < kTelegramAttempts; ++attempt) {
        const uint32_t rate = kTelegramRates[std::min<size_t>(attempt, std::size(kTelegramRates) - 1)];
        Status(status, TextF(IDS_LINK_PROBE, static_cast<int>(rate / 1000), static_cast<int>(rate / 100 % 10)));
        ComDelay(kTelegramAttemptPauseMs);
        ComClr(Port());
        Send(kStx);
        uint8_t b = 0;
        if (!Wait(b, t)) {
            Status(status, Text(IDS_LINK_NOTHING));
            ComDelay(kTelegramRetryPauseMs);
            continue;
        }
        if (b == kDle) {
            ComTxBlock(Port(), block.data(), static_cast<int>(block.size()));
            const bool answered = Wait(b, t);
            if (answered && b == kDle) {
                Status(status, Text(IDS_LINK_TS_ADAPTER));
                return 1;
            }
            if (!answered) Status(status, Text(IDS_LINK_NOTHING));
            ComDelay(kTelegramRetryPauseMs);
        } else if (b == kStx) {  // the adapter wants to send: take its telegram first
            std::vector<uint8_t> side(kSideTelegramCapacity);
            size_t n = 0;
            TakeTelegram(side.data(), side.size(), &n);
        } else if (b != kNak) {
            ComDelay(kTelegramOtherBytePauseMs);
        }
    }
    return 0;
}

int ReceiveTelegram(uint8_t* buffer, size_t capacity, size_t* length, uint32_t firstByteTimeoutMs,
                    bool takeOverlap) {
    if (length) *length = 0;
    if (!buffer) return 0;
    uint8_t b = 0;
    if (!Wait(b, firstByteTimeoutMs) || b != kStx) return 0;
    return TakeTelegram(buffer, capacity, length, takeOverlap);
}

}  // namespace tv
