/*
 * Drives a firmware update of an adapter over a serial port. It runs a start handshake, stages
 * loader and program images, writes the main program block by block, resets the adapter, and can
 * post a short datagram to a local service. Free functions hold the parts that touch no port:
 * block framing, 16-bit sums, completing a version reply and planning which addresses to write.
 * UpdateEngine sends every byte on the port through Send/SendByte and reads every byte through
 * Wait, with DoDataBlock as the request/answer exchange for single blocks, and reports progress
 * and log lines through UpdateOutput. StartUpdateInAdapter and WaitReset bring the adapter into
 * its loader and set ctx_.inLoader, which later staging steps test. State is shared through
 * UpdateContext (cancel flag, family and loader flags, images) and two process-wide flags.
 */
#include "engine.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "osfiles.h"
#include "portlin.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

constexpr uint8_t kStxByte = 0x02;
constexpr uint8_t kAckByte = 0x06;
constexpr uint8_t kDleByte = 0x10;
constexpr uint8_t kNakByte = 0x15;
constexpr uint8_t kBAnswer = 'b';
constexpr uint8_t kHAnnounce = 'h';
constexpr uint8_t kStageRestart = 'S';

// Maps one hex digit to its value; letters are folded to lower case by OR-ing 0x20, so 'B' and 'b'
// both give 11. Non-hex input is not rejected.
constexpr uint8_t HexNibble(char c) {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}
// Turns a 256-digit hex literal into 128 bytes, high nibble first, at compile time; the
// terminating NUL makes the array 257 long.
constexpr std::array<uint8_t, 128> FromHex(const char (&hex)[257]) {
    std::array<uint8_t, 128> out{};
    for (size_t i = 0; i < 128; ++i) out[i] = static_cast<uint8_t>(HexNibble(hex[2 * i]) << 4 | HexNibble(hex[2 * i + 1]));
    return out;
}

// Formats up to the first eight bytes of a reply as hex after a prefix, for the log. Missing bytes
// print as 00, so an empty reply logs eight zero pairs.
std::string Hex8(const char* prefix, const std::string& reply) {
    char line[96];
    uint8_t b[8] = {};
    for (size_t i = 0; i < 8 && i < reply.size(); ++i) b[i] = static_cast<uint8_t>(reply[i]);
    std::snprintf(line, sizeof line, "%s %02X %02X %02X %02X %02X %02X %02X %02X ", prefix, b[0], b[1], b[2], b[3],
                  b[4], b[5], b[6], b[7]);
    return line;
}

// Half-open range test: first is included, end is not, so InRange(0x7FFF, 0x7000, 0x8000) is true
// and InRange(0x8000, 0x7000, 0x8000) is false.
bool InRange(uint32_t a, uint32_t first, uint32_t end) { return a >= first && a < end; }

}  // namespace

// Fixed block sent in the special first step of StageTransfer, together with kSpecialFirstHeader
// and kSpecialFirstBlockSum.
const std::array<uint8_t, 128> kSpecialFirstBlock = FromHex(
    "be87ef87ed83be17af93ea35bf88eb76c9bebc51f4099465a6a38639c3c29537af38ab11c8b72111b5cb1894ab55ad81ad67f0e8cf8ec6ca"
    "d212fe38fb67bd91d5d32084c6eedb2519e2f7575449af77ef58cb62e2e9fd77ea75de41c11a30c4bf35ea18ee98be14aa17761e49e1a0c9"
    "40d433d0bd294ee6e910f0e0ef756913");
// Fixed blocks that WriteMainProgram writes at kPatchAddress1 and kPatchAddress2 before the
// program when the plan asks for patching.
const std::array<uint8_t, 128> kPatchBlock1 = FromHex(
    "09b484f5daf8094830864f61d4809ed7c1c9d0969a95c705fac7367715156b03914ad379cce9161121047e52fba0f0e1abc520b3d2176633"
    "737ed1f0b3c3d8b60eba5532a60cf32ae2c6d1bff1bbc1fee9dba0eed1bba8c8e0c9c8e6f6f8f7e7a6b4f0861732959c26f1bce0f1b94523"
    "6dd799bbcae0932402442c69fdc81ffa");
const std::array<uint8_t, 128> kPatchBlock2 = FromHex(
    "9087d5b5efd5cdbcecf40ebcdbe62aba2685f1024eba20bdf8471fcb02fe991ae5efffb6edbefeb4eedb8bb9484862af3efabfeb939f227d"
    "ecf0abbe2ae78506bfd9bebc5ac94ebe9ff71ebbccee2edcbfcf1cbd8dba1c892cbd6c03f600ba93abdbbdba73fcbaca33bceacf7bedecfe"
    "7cdb665ef48ff1aefedbe0ddceeed7ee");

// Process-wide flag returned by reference so callers can set it. When true, StartUpdateInAdapter
// skips the STX/DLE handshake and WaitReset fails at once.
bool& OldCableMode() {
    static bool flag = false;
    return flag;
}

// Process-wide flag set by DoDataBlock when a block finally failed after at least one NAK.
bool& FlashInconsistent() {
    static bool flag = false;
    return flag;
}

// ---- Pure pieces -------------------------------------------------------------------------------

bool CodeCarriesData(uint8_t code) {
    // Request codes whose frame includes a data block after the address. A reset request carries
    // none.
    return code == kCodeEcho2 || code == kCodeEcho1 || code == kCodeConfig || code == kCodeWrite;
}

// Response codes whose frame includes a data block. A read request gets data back in the answer
// but sends none.
bool ResponseCarriesData(uint8_t code) { return code == kCodeEcho2 || code == kCodeEcho1 || code == kCodeRead; }

// Byte sum truncated to 16 bits. For example, bytes FF 02 give 0x0101, and 256 bytes of FF give
// 0xFF00.
uint16_t Sum16(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

// Request frame: code, 24-bit address high byte first, the data block when the code carries data
// and a buffer is given, then the 16-bit sum of all bytes before it, high byte first. For example,
// code C at 0x012345 gives C 01 23 45 [data] SH SL. Address bits above 24 are dropped.
std::vector<uint8_t> BuildBlockRequest(uint8_t code, uint32_t address, const uint8_t* data128) {
    std::vector<uint8_t> frame = {code, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address)};
    if (CodeCarriesData(code) && data128) frame.insert(frame.end(), data128, data128 + kEngineBlock);
    uint16_t sum = Sum16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(sum >> 8));
    frame.push_back(static_cast<uint8_t>(sum));
    return frame;
}

// Turns the four bytes read so far into a complete version text, pulling extra bytes through next
// and failing as soon as next fails. Bytes beyond four are dropped first. A leading digit gets an
// 'S' put in front without reading, so "1.08" becomes "S1.08". Any other leading byte costs one
// more byte. A leading NUL is then dropped in exchange for one further byte, keeping the length at
// five. Replies starting "SS", 'H' or 'h' read one byte more, and for "SS" and 'H' the third
// character is replaced by '.'.
bool CompleteVersionReply(std::string& reply, const std::function<bool(uint8_t&)>& next) {
    auto more = [&](uint8_t& c) { return next(c); };
    uint8_t c = 0;
    if (reply.size() < 4) return false;
    reply.resize(4);
    const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (!isDigit(reply[0])) {
        if (!more(c)) return false;
        reply.push_back(static_cast<char>(c));
    } else {
        reply.insert(reply.begin(), 'S');
    }
    if (reply[0] == '\0') {
        if (!more(c)) return false;
        reply.push_back(static_cast<char>(c));
        reply.erase(reply.begin());
    }
    if (reply[0] == 'S' && reply[1] == 'S') {
        if (!more(c)) return false;
        reply.push_back(static_cast<char>(c));
        reply[2] = '.';
    } else if (reply[0] == 'H') {
        if (!more(c)) return false;
        reply.push_back(static_cast<char>(c));
        reply[2] = '.';
    } else if (reply[0] == 'h') {
        if (!more(c)) return false;
        reply.resize(5);
        reply.push_back(static_cast<char>(c));
    }
    return true;
}

// Addresses never written on the second family: everything below 0x4000 plus the 4 KiB ranges at
// 0x7000 and 0xF000.
bool SecondGenSkips(uint32_t a) {
    return a < 0x4000 || InRange(a, 0x7000, 0x8000) || InRange(a, 0xF000, 0x10000);
}

// Skip rule for staged blocks. Second-family skips apply first. Command 'b' also skips
// 0x1000–0x1FFF, and both 'b' and 'c' skip the 0x7000 and 0xF000 ranges. Other commands skip
// nothing on the first family.
bool StageSkips(uint32_t a, bool secondGen, char command) {
    if (secondGen && SecondGenSkips(a)) return true;
    if (command == 'b' && (InRange(a, 0x1000, 0x2000) || InRange(a, 0x7000, 0x8000) || InRange(a, 0xF000, 0x10000)))
        return true;
    if (command == 'c' && (InRange(a, 0x7000, 0x8000) || InRange(a, 0xF000, 0x10000))) return true;
    return false;
}

// Builds the list of main-program block addresses in ascending order. Model codes 3, 4, 5 and 7
// get a 0x80000 extent and the others 0x40000. Second-family ranges are skipped for all models.
// kLastBlockAddress is left out because WriteMainProgram writes it separately at the end. Patching
// is requested only for adapter version number 172.
MainProgramPlan PlanMainProgram(uint8_t modelCode, int adapterVersionNumber, std::string_view versionReply,
                                bool fpgaCurrent) {
    MainProgramPlan plan;
    const bool wide = modelCode == 3 || modelCode == 4 || modelCode == 5 || modelCode == 7;
    const bool lan = modelCode == 3 || modelCode == 4;
    plan.extent = wide ? 0x80000 : 0x40000;
    plan.patchBlocks = adapterVersionNumber == 172;
    // "1.08" is searched from index 2, past any one- or two-character prefix that
    // CompleteVersionReply added, and only for model codes 3 and 4.
    const bool lan108 = lan && versionReply.size() > 2 && versionReply.find("1.08", 2) != std::string_view::npos;
    for (uint32_t a = 0; a < plan.extent; a += kEngineBlock) {
        if (SecondGenSkips(a) || a == kLastBlockAddress) continue;
        if (lan108 && InRange(a, kLan108First, kLan108End)) continue;
        if (fpgaCurrent && InRange(a, kFpgaFirst, kFpgaEnd)) continue;
        plan.addresses.push_back(a);
    }
    return plan;
}

// ---- Port and waits ----------------------------------------------------------------------------

UpdateEngine::UpdateEngine(UpdateContext& ctx, UpdateOutput& out) : ctx_(ctx), out_(out) {}

// The configured port number is cut to 16 bits before use.
unsigned UpdateEngine::Port() const { return static_cast<unsigned>(static_cast<uint16_t>(App().port)); }

// A configured character timeout of zero or less falls back to kDirectCharTimeout.
uint32_t UpdateEngine::CharTimeout() const {
    return App().charTimeout > 0 ? static_cast<uint32_t>(App().charTimeout) : static_cast<uint32_t>(kDirectCharTimeout);
}

// Longer timeout used for the first byte of a version reply, because the adapter may be resetting.
// It has the same fallback rule as CharTimeout.
uint32_t UpdateEngine::ResetTimeout() const {
    return App().longTimeout > 0 ? static_cast<uint32_t>(App().longTimeout) : static_cast<uint32_t>(kDirectLongTimeout);
}

bool UpdateEngine::ModemLink() const { return App().modemConnected; }

// Reopens the link with 8 data bits and 1 stop bit. It succeeds only when the open call returns 1.
bool UpdateEngine::Reopen(uint32_t baud, char parity) { return App().OpenLinkPort(baud, 8, parity, 1) == 1; }

void UpdateEngine::ClosePort() { App().CloseLinkPort(); }

// Every pause goes through here, so pausedMs_ totals the time spent deliberately waiting.
void UpdateEngine::Delay(uint32_t ms) {
    pausedMs_ += ms;
    ComDelay(ms);
}

bool UpdateEngine::Send(const uint8_t* bytes, size_t length) {
    return ComTxBlock(Port(), bytes, static_cast<int>(length)) == 1;
}

bool UpdateEngine::SendByte(uint8_t b) { return ComTxC(Port(), b) == 1; }

void UpdateEngine::ClearPort() { ComClr(Port()); }

// Waits up to timeoutMs for one byte. The wait is split into slices of at most kWaitTickMs so the
// UI can be pumped and cancel checked between slices. With trace on, a remaining-seconds text is
// shown for waits longer than the threshold, and each received byte is logged in hex. It returns
// false on timeout, on cancel, or when the port is no longer initialised.
bool UpdateEngine::Wait(uint8_t& c, uint32_t timeoutMs, std::string_view bar, bool trace) {
    const uint32_t threshold = ModemLink() ? kLongWaitThresholdModemMs : kLongWaitThresholdMs;
    if (trace && timeoutMs > threshold) out_.StatusText(bar, TextF(IDS_UPD_WAIT_ANSWER, static_cast<int>(timeoutMs / 1000)));
    uint32_t start = ComClock();
    uint32_t nextTick = kWaitTickMs;
    for (;;) {
        uint32_t now = ComClock();
        if (now < start) start = now;  // the clock wrapped: measure from here
        const uint32_t elapsed = now - start;
        if (elapsed > timeoutMs) return false;
        if (elapsed >= nextTick) {
            while (nextTick <= elapsed) nextTick += kWaitTickMs;
            if (trace)
                out_.StatusText(bar, TextF(IDS_UPD_WAIT_ANSWER, static_cast<int>((timeoutMs - elapsed) / 1000 + 1)));
            out_.Pump();
            if (out_.CheckCancel()) return false;
        }
        // The slice ends at the next tick or just past the timeout, whichever is sooner. For
        // example, a 3000 ms timeout with 2900 ms elapsed waits at most 101 ms.
        const uint32_t wait = std::min(timeoutMs - elapsed + 1, nextTick - elapsed);
        uint8_t b = 0;
        if (ComWaitC(Port(), &b, wait) == 1) {
            c = b;
            if (trace) {
                out_.Pump();
                char line[8];
                std::snprintf(line, sizeof line, "< %02X", b);
                out_.Log(line);
            }
            return true;
        }
        if (!IsComInit(Port())) return false;  // the port went away: nothing will come
    }
}

bool UpdateEngine::WaitForChar(uint8_t& c, uint32_t timeoutMs, std::string_view bar) {
    return Wait(c, timeoutMs, bar, true);
}

// Silent read used inside frames. It always reports to the overall bar and never logs the byte.
bool UpdateEngine::ReadChar(uint8_t& c, uint32_t timeoutMs) { return Wait(c, timeoutMs, upd::kOverallBar, false); }

// ---- DoDataBlock -------------------------------------------------------------------------------

void UpdateEngine::Recover() {
    // Resynchronises after a bad exchange: it pauses, drops buffered input, then reads and
    // discards bytes until a NAK arrives or the line stays quiet for kRecoveryCharMs.
    Delay(kRecoveryPauseMs);
    ClearPort();
    uint8_t c = 0;
    while (ReadChar(c, kRecoveryCharMs) && c != kNakByte) {
    }
}

// One request/answer exchange for a single block, tried up to kBlockAttempts times. The answer is
// an ACK, optionally followed by a response frame laid out like the request (code, three address
// bytes, data for data codes, 16-bit sum over all of them). Write, config and reset finish on the
// ACK. Echo and read requests must get a frame with data, which is copied back into buffer only
// after the sum matched and an ACK was sent. Cancel ends the exchange with false. A reset that
// gets no answer at all counts as success.
bool UpdateEngine::DoDataBlock(uint8_t code, uint32_t address, uint8_t* buffer) {
    // buffer may be null only for a reset request.
    if (!buffer && code != kCodeReset) return false;
    if (!buffer && CodeCarriesData(code)) return false;
    const bool expectsFrame = ResponseCarriesData(code);
    const uint32_t answerMs = ModemLink() ? kBlockAnswerModemMs : kBlockAnswerMs;
    bool nakSeen = false;
    std::array<uint8_t, kEngineBlock> data{};
    for (int attempt = 0; attempt < kBlockAttempts; ++attempt) {
        out_.Log("vor ComClr");
        ClearPort();
        const std::vector<uint8_t> frame = BuildBlockRequest(code, address, buffer);
        out_.Log("vor ComTxBlock");
        Send(frame.data(), frame.size());

        uint8_t c = 0;
        if (!WaitForChar(c, answerMs, upd::kOverallBar)) {
            if (ctx_.cancel) return false;
            if (code == kCodeReset) return true;
            out_.Log("ACK fehlt");
            continue;
        }
        uint8_t responseCode = 0;
        if (c == kCodeRead && expectsFrame) {
            // A read answer may start directly with its code byte instead of an ACK; that byte is
            // then taken as the response code.
            responseCode = c;  // the answer frame without a preceding ACK
        } else if (c != kAckByte && !(code == kCodeConfig && c != kNakByte)) {
            out_.Log("Zeichen NICHT ACK");
            if (c == kNakByte) {
                out_.Log("NAK empfangen");
                nakSeen = true;
            }
            // 'h' announces a loader restart: its following bytes are skipped and 'b' is sent back
            // before the block is retried.
            if (c == kHAnnounce) {
                out_.Log("Loaderneustart");
                uint8_t skip = 0;
                for (int i = 0; i < kLoaderRestartChars; ++i) ReadChar(skip, kLoaderRestartCharMs);
                SendByte(kBAnswer);
            }
            out_.Log("ucCode!=Konfig");
            Recover();
            if (ctx_.cancel) return false;
            continue;
        } else {
            if (c != kAckByte) out_.Log("Zeichen NICHT ACK");
            if (code == kCodeWrite || code == kCodeConfig || code == kCodeReset) {
                out_.Log("DoDataBlock OK");
                return true;
            }
            if (!ReadChar(responseCode, CharTimeout())) {
                out_.Log("Code Empfangen Fehler");
                SendByte(kNakByte);
                Recover();
                if (ctx_.cancel) return false;
                continue;
            }
        }

        // The rest of the response frame.
        const char* failure = nullptr;
        // The sum starts with the response code because the sender's sum covers the whole frame
        // before the checksum.
        uint32_t sum = responseCode;
        static const char* const kAddressFailures[3] = {"Adr0 Empfangen Fehler", "Adr1 Empfangen Fehler",
                                                        "Adr2 Empfangen Fehler"};
        for (int i = 0; i < 3 && !failure; ++i) {
            uint8_t b = 0;
            if (!ReadChar(b, CharTimeout())) failure = kAddressFailures[i];
            // The byte is added even on a failed read, but the failure text already stops the
            // exchange, so that sum is never compared.
            sum += b;
        }
        const bool withData = ResponseCarriesData(responseCode);
        for (size_t i = 0; withData && i < kEngineBlock && !failure; ++i) {
            if (!ReadChar(data[i], CharTimeout())) failure = "Daten Empfangen Fehler";
            sum += data[i];
        }
        uint8_t csh = 0, csl = 0;
        if (!failure && !ReadChar(csh, CharTimeout())) failure = "CSH Empfangen Fehler";
        if (!failure && !ReadChar(csl, CharTimeout())) failure = "CSL Empfangen Fehler";
        // Only the low 16 bits of the running sum are compared, matching Sum16 on the sender side.
        if (!failure && static_cast<uint16_t>(csh << 8 | csl) != static_cast<uint16_t>(sum))
            failure = "CS != BerechneteCS";
        // A data request answered by a frame without data has not been answered.
        if (!failure && expectsFrame && !withData) failure = "Code Empfangen Fehler";
        if (!failure) {
            SendByte(kAckByte);
            Delay(kBlockAckPauseMs);
            out_.Log("DoDataBlockOK");
            if (expectsFrame) std::copy(data.begin(), data.end(), buffer);
            return true;
        }
        out_.Log(failure);
        SendByte(kNakByte);
        Recover();
        if (ctx_.cancel) return false;
    }
    out_.Log("MACANZRetry !");
    // Running out of attempts after a NAK means the adapter may hold a partly taken block, so
    // FlashInconsistent is raised for callers to see.
    if (nakSeen) {
        out_.Log("NAK => Block nicht übernommen");
        FlashInconsistent() = true;
    }
    return false;
}

// Configuration data is XOR-ed with kConfigMask into a copy before being sent, so data128 is left
// unchanged; it must hold a full block.
bool UpdateEngine::WriteConfigBlock(uint32_t address, const uint8_t* data128) {
    std::array<uint8_t, kEngineBlock> masked;
    for (size_t i = 0; i < kEngineBlock; ++i) masked[i] = data128[i] ^ kConfigMask;
    return DoDataBlock(kCodeWrite, address, masked.data());
}

// The block is copied first because DoDataBlock takes a writable buffer, and the source here is
// read-only.
bool UpdateEngine::WriteProgramBlock(uint32_t address, const uint8_t* data128) {
    std::array<uint8_t, kEngineBlock> block;
    std::copy_n(data128, kEngineBlock, block.begin());
    return DoDataBlock(kCodeWrite, address, block.data());
}

// Sends a configuration area as a run of blocks, each framed as three address bytes, the data, and
// a 16-bit sum over the data only, with no code byte. Each block gets up to attempts sends until
// an ACK arrives. Another byte counts as WrongAnswer, silence as NoAnswer, and cancel stops at
// once. On the first block that is not done, the outcome is returned, and firstBlock tells whether
// it was the block at offset zero. With attempts of zero or less, the result is NoAnswer on the
// first block.
UpdateEngine::FirstGenAreaResult UpdateEngine::SendFirstGenArea(uint32_t first, const uint8_t* data, int attempts,
                                                                 std::string_view bar) {
    FirstGenAreaResult result;
    for (uint32_t off = 0; off < kConfigAreaSize; off += kEngineBlock) {
        const uint32_t a = first + off;
        std::array<uint8_t, 3 + kEngineBlock + 2> frame;
        frame[0] = static_cast<uint8_t>(a >> 16);
        frame[1] = static_cast<uint8_t>(a >> 8);
        frame[2] = static_cast<uint8_t>(a);
        std::copy_n(data + off, kEngineBlock, frame.begin() + 3);
        const uint16_t sum = Sum16(data + off, kEngineBlock);
        frame[3 + kEngineBlock] = static_cast<uint8_t>(sum >> 8);
        frame[4 + kEngineBlock] = static_cast<uint8_t>(sum);
        out_.StatusText(bar, TextF(IDS_UPD_MAIN_BLOCK, static_cast<unsigned long>(a)));
        FirstGenAreaResult::Outcome outcome = FirstGenAreaResult::NoAnswer;
        for (int attempt = 0; attempt < attempts && outcome != FirstGenAreaResult::Done; ++attempt) {
            // Stale input from a failed try is dropped before resending; the first try keeps
            // whatever is already buffered.
            if (attempt > 0) ClearPort();
            Send(frame.data(), frame.size());
            uint8_t c = 0;
            if (WaitForChar(c, CharTimeout(), bar))
                outcome = c == kAckByte ? FirstGenAreaResult::Done : FirstGenAreaResult::WrongAnswer;
            else
                outcome = FirstGenAreaResult::NoAnswer;
            if (ctx_.cancel) outcome = FirstGenAreaResult::Cancelled;
            if (outcome == FirstGenAreaResult::Cancelled) break;
        }
        if (outcome != FirstGenAreaResult::Done) {
            result.outcome = outcome;
            result.firstBlock = off == 0;
            return result;
        }
    }
    return result;
}

// ---- Start handshake and version replies -------------------------------------------------------

std::string PortErrorText() {
    // Chooses the status text from the last system error: no error means no cable, access denied
    // means the port is busy, and anything else means the port is missing.
    switch (LastSystemError()) {
        case SysError::None: return Text(IDS_UPD_NO_CABLE);
        case SysError::AccessDenied: return Text(IDS_UPD_PORT_BUSY);
        default: return Text(IDS_UPD_PORT_MISSING);
    }
}

// Brings the adapter into update mode. When already in the loader it succeeds at once. Otherwise,
// unless the old cable mode is set, it sends STX and waits for DLE. It then sends the restart
// telegram with an XOR check byte appended and expects a second DLE. Silence or a wrong byte uses
// one of kStartAttempts, while a missing second DLE counts against kRestartTelegramAttempts
// instead.
bool UpdateEngine::StartUpdateInAdapter() {
    if (ctx_.inLoader) return true;
    const auto bar = upd::kResetBar;
    out_.StatusId(bar, IDS_UPD_COM_EXISTS);
    bool anyChar = false;
    if (!OldCableMode()) {
        int telegramFailures = 0;
        for (int attempt = 0; attempt < kStartAttempts;) {
            ClearPort();
            SendByte(kStxByte);
            out_.StatusId(bar, IDS_UPD_WAIT_DEVICE);
            uint8_t c = 0;
            if (!WaitForChar(c, CharTimeout(), bar)) {
                if (ctx_.cancel) return false;
                out_.StatusId(bar, IDS_UPD_NO_CHAR);
                ++attempt;
                continue;
            }
            anyChar = true;
            out_.StatusId(bar, IDS_UPD_CHAR_RECEIVED);
            if (c != kDleByte) {
                ++attempt;  // NAK or another character: one attempt used
                continue;
            }
            out_.StatusId(bar, IDS_UPD_DLE_RECEIVED);
            std::array<uint8_t, kRestartTelegram.size() + 1> telegram{};
            uint8_t bcc = 0;
            for (size_t i = 0; i < kRestartTelegram.size(); ++i) {
                telegram[i] = kRestartTelegram[i];
                // The appended check byte is the XOR of all telegram bytes, so XOR-ing the whole
                // sent telegram gives zero.
                bcc ^= kRestartTelegram[i];
            }
            telegram.back() = bcc;
            Send(telegram.data(), telegram.size());
            out_.StatusId(bar, IDS_UPD_REQUEST_SENT);
            if (WaitForChar(c, CharTimeout(), bar) && c == kDleByte) {
                out_.StatusId(bar, IDS_UPD_CHAR_RECEIVED);
                out_.FillBar(bar);
                // Adapters reporting version number 130 get a pause and a service notification
                // after a successful start.
                if (VersionNumber(ctx_.rawAdapterVersion) == 130) {
                    Delay(kService130PauseMs);
                    NotifyService(kNotifyV130);
                }
                return true;
            }
            if (ctx_.cancel) return false;
            if (++telegramFailures >= kRestartTelegramAttempts) {
                out_.StatusText(bar, PortErrorText());
                out_.StatusId(bar, IDS_UPD_NO_CHAR);
                return false;
            }
        }
        // Some answer came but never the expected DLE, so probing for a loader would not help; the
        // method fails.
        if (anyChar) {
            out_.StatusId(bar, IDS_UPD_WRONG_CHAR);
            return false;
        }
    }
    // Nothing answered the STX: the adapter may sit in its loader, sending by itself.
    static constexpr uint32_t kProbeRates[2] = {9600, 19200};
    // Each probe rate is tried kLoaderProbeAttempts times with even parity. The first received
    // byte is pushed back into the port so that the next reader, such as WaitVersionReply, still
    // sees it.
    for (uint32_t rate : kProbeRates) {
        for (int i = 0; i < kLoaderProbeAttempts; ++i) {
            if (!Reopen(rate, 'E')) continue;
            uint8_t c = 0;
            if (WaitForChar(c, CharTimeout(), bar)) {
                ComUngetC(Port(), c);
                out_.StatusId(bar, IDS_UPD_CHAR_RECEIVED);
                return true;
            }
            if (ctx_.cancel) return false;
        }
    }
    return false;
}

// Reads a version reply: four bytes, the first with the long reset timeout and the others with the
// character timeout, then completes it through CompleteVersionReply. The bar is reset first and
// filled only on success; the reply is cleared even when the read fails.
bool UpdateEngine::WaitVersionReply(std::string& reply, std::string_view bar) {
    out_.ResetBar(bar);
    out_.StatusText(bar, "");
    reply.clear();
    for (int i = 0; i < 4; ++i) {
        uint8_t c = 0;
        if (!WaitForChar(c, i == 0 ? ResetTimeout() : CharTimeout(), bar)) {
            out_.StatusId(bar, IDS_UPD_NO_CHAR);
            return false;
        }
        reply.push_back(static_cast<char>(c));
    }
    const bool complete = CompleteVersionReply(reply, [&](uint8_t& c) { return WaitForChar(c, CharTimeout(), bar); });
    if (!complete) {
        out_.StatusId(bar, IDS_UPD_NO_CHAR);
        return false;
    }
    out_.FillBar(bar);
    return true;
}

bool UpdateEngine::WaitReset(std::string& reply) {
    reply.clear();
    if (OldCableMode()) return false;
    // The reset reply is awaited at 19200 baud with odd parity; an open failure logs the empty
    // reply as eight zero bytes.
    if (!Reopen(19200, 'O')) {
        out_.Log(Hex8("WaitResetERR", reply));
        return false;
    }
    ClearPort();
    if (!WaitVersionReply(reply, upd::kResetBar)) {
        out_.Log(Hex8("WaitResetERR", reply));
        ClosePort();
        return false;
    }
    out_.Log(Hex8("WaitResetOK", reply));
    // A version reply after the reset means the adapter is in its loader and belongs to the second
    // family; later stages rely on both flags.
    ctx_.inLoader = true;
    ctx_.secondGenFamily = true;
    if (!reply.empty() && reply[0] == 'h' && reply.size() > 1) {
        ctx_.resetAt10000 = true;
        // In an 'h' reply, bit 0x08 of the second byte selects bus mode.
        if (static_cast<uint8_t>(reply[1]) & 0x08) ctx_.busMode = true;
    }
    return true;
}

// ---- Stage transfer ----------------------------------------------------------------------------

void UpdateEngine::SendStageHeader(const std::vector<uint8_t>& header) {
    // Inside the loader the header is framed by pauses on both sides. Outside it, the header is
    // sent without pauses.
    if (ctx_.inLoader) Delay(kStageHeaderPauseMs);
    Send(header.data(), header.size());
    if (ctx_.inLoader) Delay(kStageHeaderPauseMs);
}

// Sends source in blocks up to extent, skipping what StageSkips excludes. Each frame carries the
// address (two or three bytes), the data, and the sum (one or two bytes; a one-byte sum is the low
// byte of Sum16). For example, address 0x12380 with three-byte addressing starts 01 23 80. Each
// block gets kStageBlockAttempts tries and needs an ACK. On the last sent block an 'S' also counts
// as an ACK, which is why the last address is found first.
bool UpdateEngine::StageBlocks(const std::vector<uint8_t>& source, uint32_t extent, bool threeByteAddress,
                               bool oneByteSum, char command, const std::vector<uint8_t>& header, int statusId,
                               std::string_view bar, bool secondGen) {
    if (source.size() < extent) return false;  // never send bytes the image does not have
    uint32_t last = 0;
    bool any = false;
    for (uint32_t a = 0; a < extent; a += kEngineBlock)
        if (!StageSkips(a, secondGen, command)) last = a, any = true;
    if (!any) return true;
    // First-family adapters whose version text sorts below "V1.76" in its first five characters
    // get an extra pause after every acknowledged block.
    const bool firstGenPause = !ctx_.secondGenFamily && ctx_.rawAdapterVersion.compare(0, 5, "V1.76") < 0;
    std::vector<uint8_t> block;
    block.reserve(3 + kEngineBlock + 2);
    for (uint32_t a = 0; a < extent; a += kEngineBlock) {
        if (StageSkips(a, secondGen, command)) continue;
        out_.StatusText(bar, TextF(statusId, static_cast<unsigned long>(a)));
        block.clear();
        if (threeByteAddress) block.push_back(static_cast<uint8_t>(a >> 16));
        block.push_back(static_cast<uint8_t>(a >> 8));
        block.push_back(static_cast<uint8_t>(a));
        block.insert(block.end(), source.begin() + a, source.begin() + a + kEngineBlock);
        const uint16_t sum = Sum16(source.data() + a, kEngineBlock);
        if (!oneByteSum) block.push_back(static_cast<uint8_t>(sum >> 8));
        block.push_back(static_cast<uint8_t>(sum));
        bool acknowledged = false;
        for (int attempt = 0; attempt < kStageBlockAttempts && !acknowledged; ++attempt) {
            Send(block.data(), block.size());
            uint8_t c = 0;
            if (!WaitForChar(c, CharTimeout(), bar)) {
                if (ctx_.cancel) return false;
                out_.StatusId(bar, IDS_UPD_NO_CHAR);
                // In the loader, silence on the very first block may mean the adapter restarted. A
                // version reply is then read, and if none comes the stage header is sent again
                // before the retry.
                if (ctx_.inLoader && a == 0) {
                    std::string reply;
                    if (!WaitVersionReply(reply, bar)) {
                        if (ctx_.cancel) return false;
                        SendStageHeader(header);
                    }
                }
                continue;
            }
            if (c == kAckByte || (c == kStageRestart && a == last)) {
                out_.StatusId(bar, IDS_UPD_CHAR_RECEIVED);
                acknowledged = true;
            } else if (c == kStageRestart) {
                Delay(kStageRestartPauseMs);
                ClearPort();
                SendStageHeader(header);
            } else {
                out_.StatusId(bar, IDS_UPD_WRONG_CHAR);
            }
        }
        if (!acknowledged) return false;
        if (firstGenPause) Delay(kFirstGenBlockPauseMs);
    }
    return true;
}

// Sends one staging pass. It may first run the special fixed first step, then may replace the
// special loader on the second family. It then waits for a version reply and chooses header,
// extent, source and framing from the stage, family and command. The reply decides the checksum
// width: a reply starting with 'L' gets one-byte sums.
bool UpdateEngine::StageTransfer(bool secondStage, char command, std::string_view burnBar, std::string_view transferBar) {
    std::string reply;
    if (ctx_.specialFirstStep) {
        if (!WaitVersionReply(reply, burnBar)) return false;
        // The fixed first step is 'b', kSpecialFirstHeader, kSpecialFirstBlock and its sum high
        // byte first. The pause that follows is split so the UI keeps being pumped, and the
        // handshake is then repeated.
        std::vector<uint8_t> first = {kBAnswer};
        first.insert(first.end(), kSpecialFirstHeader.begin(), kSpecialFirstHeader.end());
        first.insert(first.end(), kSpecialFirstBlock.begin(), kSpecialFirstBlock.end());
        first.push_back(static_cast<uint8_t>(kSpecialFirstBlockSum >> 8));
        first.push_back(static_cast<uint8_t>(kSpecialFirstBlockSum & 0xFF));
        Send(first.data(), first.size());
        for (int i = 0; i < kSpecialFirstStepPauses; ++i) {
            Delay(kSpecialFirstStepPauseMs);
            out_.Pump();
        }
        if (!StartUpdateInAdapter()) return false;
    }
    if (ctx_.secondGenFamily && ctx_.replaceSpecialLoader) {
        if (!WaitVersionReply(reply, burnBar)) return false;
        out_.StatusText(burnBar, "");
        const std::vector<uint8_t> header = {kBAnswer, 0x07, 0x3F};
        SendStageHeader(header);
        if (!StageBlocks(ctx_.specialLoaderImage, 0x40000, true, false, 'b', header, IDS_UPD_SPECIAL_LOADER_BLOCK,
                         transferBar, true))
            return false;
    }
    bool replied = false;
    for (int i = 0; i < kStageVersionAttempts && !replied; ++i) {
        if (i > 0) Delay(kStageVersionPauseMs);
        replied = WaitVersionReply(reply, burnBar);
        if (ctx_.cancel) return false;
    }
    if (!replied) return false;
    // A legacy version reply rejects a first stage on the first family.
    if (IsLegacyVersion(reply.substr(0, 5)) && !secondStage && !ctx_.secondGenFamily) return false;
    const bool oneByteSum = !reply.empty() && reply[0] == 'L';

    std::vector<uint8_t> header;
    uint32_t extent = 0;
    // Header and extent by case: second family uses {'b', 07, 5F} over 0x40000. A second stage
    // with 'b' or 'c' uses {cmd, 03, FF} over 0x20000. Any other second stage uses {cmd, 01, 90}
    // over 51200 bytes. A first stage uses {cmd, 01, 7F} over 0xC000. For example, a first stage
    // with 'L' sends the loader image in two-byte-address blocks up to 0xC000.
    if (secondStage && ctx_.secondGenFamily) {
        header = {kBAnswer, 0x07, 0x5F};
        extent = 0x40000;
    } else if (secondStage && (command == 'b' || command == 'c')) {
        header = {static_cast<uint8_t>(command), 0x03, 0xFF};
        extent = 0x20000;
    } else if (secondStage) {
        header = {static_cast<uint8_t>(command), 0x01, 0x90};
        extent = 51200;
    } else {
        header = {static_cast<uint8_t>(command), 0x01, 0x7F};
        extent = 0xC000;
    }
    // Source: the main program, under the loader's text for stage "L"; the loader image for a
    // first stage other than "b" / "c".
    const std::vector<uint8_t>* source = &ctx_.mainProgramImage;
    int statusId = IDS_UPD_MAIN_BLOCK;
    if (secondStage && command == 'L') {
        statusId = IDS_UPD_LOADER_BLOCK;
    } else if (!secondStage && command != 'b' && command != 'c') {
        source = &ctx_.loaderImage;
        statusId = IDS_UPD_SPECIAL_LOADER_BLOCK;
    }
    // Three-byte addresses go with 'b' and 'c' headers, which include every second-family header,
    // because their extents exceed 16 bits.
    const bool threeByteAddress = header[0] == 'b' || header[0] == 'c';
    SendStageHeader(header);
    if (!StageBlocks(*source, extent, threeByteAddress, oneByteSum, static_cast<char>(header[0]), header, statusId,
                     transferBar, ctx_.secondGenFamily))
        return false;
    out_.FillBar(transferBar);
    return true;
}

// ---- Main program ------------------------------------------------------------------------------

bool UpdateEngine::WriteMainProgram(std::string_view bar, std::string_view versionReply) {
    // When the special loader is being replaced, the FPGA range is treated as current and left out
    // of the plan.
    if (ctx_.replaceSpecialLoader) ctx_.fpgaCurrent = true;
    const MainProgramPlan plan =
        PlanMainProgram(ctx_.modelCode, VersionNumber(ctx_.rawAdapterVersion), versionReply, ctx_.fpgaCurrent);
    out_.SetBarRange(bar, 0, static_cast<int>(plan.extent), 64);
    const std::vector<uint8_t>& source = ctx_.replaceSpecialLoader ? ctx_.specialLoaderImage : ctx_.mainProgramImage;
    // The image must cover both the plan's extent and the closing block, since blocks are read
    // straight out of it by address.
    if (source.size() < plan.extent || source.size() < kLastBlockAddress + kEngineBlock) {
        out_.Log("Image zu kurz");
        return false;
    }
    if (plan.patchBlocks) {
        if (!WriteProgramBlock(kPatchAddress1, kPatchBlock1.data())) return false;
        if (!WriteProgramBlock(kPatchAddress2, kPatchBlock2.data())) return false;
    }
    for (uint32_t a : plan.addresses) {
        out_.StatusText(bar, TextF(IDS_UPD_MAIN_BLOCK, static_cast<unsigned long>(a)));
        if (!WriteProgramBlock(a, source.data() + a)) {
            // The closing block goes out also now, so that the adapter sees the program as incomplete.
            const bool cancelled = ctx_.cancel;
            ctx_.cancel = false;
            WriteProgramBlock(kLastBlockAddress, source.data() + kLastBlockAddress);
            ctx_.cancel = cancelled;
            return false;
        }
        out_.Pump();
    }
    // The closing block is written last, after every planned block succeeded.
    if (!WriteProgramBlock(kLastBlockAddress, source.data() + kLastBlockAddress)) return false;
    out_.FillBar(bar);
    return true;
}

// ---- Baud-rate probe ---------------------------------------------------------------------------

bool UpdateEngine::SendBaudCommand(uint32_t baud) {
    // Config block carrying 'b' followed by the baud rate, high byte first. For example, 115200
    // (0x0001C200) gives 62 00 01 C2 00, with the rest zero.
    std::array<uint8_t, kEngineBlock> block{};
    block[0] = kBAnswer;
    block[1] = static_cast<uint8_t>(baud >> 24);
    block[2] = static_cast<uint8_t>(baud >> 16);
    block[3] = static_cast<uint8_t>(baud >> 8);
    block[4] = static_cast<uint8_t>(baud);
    return DoDataBlock(kCodeConfig, 0, block.data());
}

// Runs kEchoPasses rounds of two echo requests, one with bytes i and one with bytes 128+i (modulo
// 256). A round fails if either exchange fails or the block comes back changed.
bool UpdateEngine::EchoPasses() {
    std::array<uint8_t, kEngineBlock> pattern1, pattern2, buffer;
    for (size_t i = 0; i < kEngineBlock; ++i) {
        pattern1[i] = static_cast<uint8_t>(i);
        pattern2[i] = static_cast<uint8_t>(128 + i);
    }
    for (int pass = 0; pass < kEchoPasses; ++pass) {
        buffer = pattern1;
        if (!DoDataBlock(kCodeEcho1, 0, buffer.data()) || buffer != pattern1) return false;
        buffer = pattern2;
        if (!DoDataBlock(kCodeEcho2, 0, buffer.data()) || buffer != pattern2) return false;
    }
    return true;
}

// Finds the fastest rate at which echo tests pass. Loader mode, the remote character timeout, USB,
// modem links and model codes 3 and 4 get 19200 without probing. Otherwise it returns 0 when even
// the 19200 test fails or the handshake fails. It tries 115200 next, then 57600 and 38400 only
// while the result is still 19200, stopping at the first that passes.
uint32_t UpdateEngine::ProbeUpdateBaud() {
    const bool lan = ctx_.modelCode == 3 || ctx_.modelCode == 4;
    const bool usb = hooks.isUsbPort && hooks.isUsbPort();
    if (ctx_.inLoader || CharTimeout() == static_cast<uint32_t>(kRemoteCharTimeout) || usb || ModemLink() || lan)
        return 19200;
    uint32_t result = 0;
    std::string reply;
    auto tryRate = [&](uint32_t rate) {
        out_.StatusText(TextF(IDS_UPD_BAUD_CHECK, static_cast<long>(rate)));
        if (!EchoPasses()) return false;
        out_.StatusText(TextF(IDS_UPD_BAUD_OK, static_cast<long>(rate)));
        return true;
    };
    if (Reopen(19200, 'O') && StartUpdateInAdapter() && WaitVersionReply(reply, upd::kResetBar)) {
        SendByte(kBAnswer);
        Delay(kAfterBPauseMs);
        if (tryRate(19200)) {
            result = 19200;
            // 115200: the command may be answered at the new rate already.
            if (!SendBaudCommand(115200) && Reopen(115200, 'O')) SendBaudCommand(115200);
            if (Reopen(115200, 'O')) {
                Delay(kBaudSwitchPauseMs);
                if (tryRate(115200)) result = 115200;
            }
            static constexpr uint32_t kLowerRates[2] = {57600, 38400};
            for (uint32_t rate : kLowerRates) {
                if (result != 19200 || ctx_.cancel) break;
                // Each lower rate starts from a fresh version reply at 19200, because a failed
                // rate leaves the adapter in an unknown state.
                if (!Reopen(19200, 'O') || !WaitVersionReply(reply, upd::kResetBar)) continue;
                SendByte(kBAnswer);
                Delay(kAfterBPauseMs);
                SendBaudCommand(rate);
                if (!Reopen(rate, 'O')) continue;
                if (tryRate(rate)) result = rate;
            }
        }
    }
    // The adapter starts the update at 19200 again.
    DoDataBlock(kCodeReset, 0, nullptr);
    Reopen(19200, 'O');
    WaitVersionReply(reply, upd::kFinalResetBar);
    ClosePort();
    Delay(kProbeEndPauseMs);
    ClearPort();
    return result;
}

// ---- Countdown and the service notification ----------------------------------------------------

void UpdateEngine::Countdown(std::string_view text, int seconds) {
    // The text is copied into a string so that c_str gives a NUL-terminated label, which a
    // string_view does not guarantee.
    const std::string label(text);
    // One status line per second, counting down from seconds to 1; zero or negative seconds only
    // clear the line.
    for (int s = seconds; s > 0; --s) {
        out_.StatusLine(TextF(IDS_UPD_COUNTDOWN, label.c_str(), s));
        out_.Pump();
        Delay(1000);
    }
    out_.StatusLine("");
}

// Socket path under XDG_RUNTIME_DIR, or /tmp when it is unset or empty, with exactly one slash
// before the title.
std::string ServiceSocketPath(std::string_view windowTitle) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/') path += '/';
    path += windowTitle;
    return path;
}

// Twelve-byte message of three 32-bit words, each little-endian: kServiceMessage, the code, then
// zero. For example, code 0x0102 puts 02 01 00 00 in bytes 4 to 7.
std::array<uint8_t, 12> ServiceDatagram(uint16_t code) {
    std::array<uint8_t, 12> d{};
    const uint32_t words[3] = {kServiceMessage, code, 0};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i) d[static_cast<size_t>(w * 4 + i)] = static_cast<uint8_t>(words[w] >> (8 * i));
    return d;
}

bool NotifyService(uint16_t code) {
    std::string path;
    // The first of two fixed names whose path exists and is a socket is used; if neither is,
    // nothing is sent.
    for (const char* title : {"Ostric", "Vantric"}) {
        struct stat st {};
        const std::string candidate = ServiceSocketPath(title);
        if (::stat(candidate.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its NUL must fit in sun_path, otherwise the notification is dropped.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The update-off code is framed by fixed pauses before and after sending.
    if (code == kNotifyUpdateOff) ComDelay(kServiceBeforeMs);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool posted = false;
    if (fd >= 0) {
        const auto d = ServiceDatagram(code);
        // Sent without blocking; only a send that takes all twelve bytes counts as posted.
        posted = ::sendto(fd, d.data(), d.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) ==
                 static_cast<ssize_t>(d.size());
        ::close(fd);
    }
    if (code == kNotifyUpdateOff) ComDelay(kServiceAfterMs);
    return posted;
}

}  // namespace tv
