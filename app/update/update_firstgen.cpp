// CheckFirstGenConfig: the configuration of a first-generation cable after its update.
#include <algorithm>
#include <cstring>

#include "config_record.h"
#include "link.h"
#include "strings.h"
#include "toolapp.h"
#include "update_sequence.h"

namespace tv {
namespace {

constexpr char kAdapterNameText[] = "Adapter Name";  // 12 characters and its NUL
// Bytes 0x180..0x1A9 of the old record survive a rebuild, provided the old record is long enough
// to hold them.
constexpr size_t kFennicCopyFrom = 0x180, kFennicCopyLength = 42;

// Precondition: at + length lies within r. The bytes are copied raw, with no terminator added.
void Put(std::vector<uint8_t>& r, size_t at, const void* bytes, size_t length) {
    std::memcpy(r.data() + at, bytes, length);
}

}  // namespace

// Running 16-bit byte sum of record[from, from + length), starting at cfg::kChecksumStart and
// wrapping on overflow, stored low byte first at record[at] and record[at + 1]. With length 0 the
// start value itself is stored. The pair is rewritten after every byte, so if `at` lies inside the
// range, the sum reads the partial value written there.
void FennicChecksum(std::vector<uint8_t>& record, size_t from, size_t length, size_t at) {
    uint16_t word = cfg::kChecksumStart;
    record[at] = static_cast<uint8_t>(word);
    record[at + 1] = static_cast<uint8_t>(word >> 8);
    for (size_t i = from; i < from + length; ++i) {
        word = static_cast<uint16_t>(word + record[i]);
        record[at] = static_cast<uint8_t>(word);
        record[at + 1] = static_cast<uint8_t>(word >> 8);
    }
}

// Builds a fresh configuration record. It starts all 0xFF, then gets the tail copied from the old
// record and fixed defaults at fixed offsets. Next comes a factory-variant byte chosen by
// blocksEqual. Last come two checksums, over 0x000..0x17F and 0x180..0x1FF.
std::vector<uint8_t> BuildFennicRecord(const std::vector<uint8_t>& old, bool blocksEqual) {
    std::vector<uint8_t> r(kConfigRecordSize, 0xFF);
    // An old record shorter than 0x1AA bytes skips the copy, leaving that span 0xFF.
    if (old.size() >= kFennicCopyFrom + kFennicCopyLength)
        std::copy_n(old.begin() + kFennicCopyFrom, kFennicCopyLength, r.begin() + kFennicCopyFrom);
    // sizeof includes the NUL, so 13 bytes are written from 0x002.
    Put(r, 0x002, kAdapterNameText, sizeof kAdapterNameText);
    // Each text field is zeroed over its whole span before its text goes in, so the rest of the
    // field is NUL rather than 0xFF.
    std::fill(r.begin() + 0x010, r.begin() + 0x028, 0);
    Put(r, 0x010, "ADMIN", 5);
    std::fill(r.begin() + 0x028, r.begin() + 0x0A0, 0);
    std::fill(r.begin() + 0x0A0, r.begin() + 0x0F0, 0);
    static constexpr uint8_t kCall[8] = {0x00, 0x03, 0x3C, 0x00, 0x3C, 0x00, 0x00, 0x00};
    Put(r, 0x0A0, kCall, sizeof kCall);
    Put(r, 0x0A8, "AT&FE0L1M1Q0V1&C1S0=1", 21);
    std::fill(r.begin() + 0x0F0, r.begin() + 0x118, 0);
    Put(r, 0x0F0, "ATX3DT", 6);
    std::fill(r.begin() + 0x118, r.begin() + 0x12C, 0);
    static constexpr uint8_t kEscape[6] = {0xAB, 0xAB, 0xAB, 'A', 'T', 'H'};
    Put(r, 0x118, kEscape, sizeof kEscape);
    static constexpr uint8_t kSerial[8] = {0x10, 0x27, 0x40, 0x1F, 0x02, 0xFF, 0x00, 0x01};
    Put(r, 0x12C, kSerial, sizeof kSerial);
    static constexpr uint8_t kTiming[4] = {0x88, 0x13, 0xA0, 0x0F};
    Put(r, 0x134, kTiming, sizeof kTiming);
    BusParamBlock{}.Serialize(r.data() + cfg::kBusParams);
    r[0x156] = 0xFF;
    r[0x157] = 0xFF;
    r[0x158] = 0x00;
    r[0x159] = 0x00;
    r[0x15A] = r[0x15B] = r[0x15C] = 0xFF;
    r[0x200] = 0x00;
    Put(r, 0x20C, "0   ", 4);
    // A rebuilt record starts its write counter again at zero.
    r[cfg::kWriteCounter] = 0;
    r[cfg::kWriteCounter + 1] = 0;
    // Without a factory variant the record would fail its own validity test at the next update
    // and be rebuilt again, losing what was set in between.
    if (r[0x1A0] != 0xEE && r[0x1A0] != 0xFE) {
        // Reached when the byte at 0x1A0 is neither 0xEE nor 0xFE, which includes every old record
        // too short to be copied. A valid copied variant byte is kept as it was.
        std::fill(r.begin() + 0x1A0, r.begin() + 0x1A8, 0xFF);
        r[0x1A0] = blocksEqual ? 0xFE : 0xEE;
    }
    // The checksums come last because they cover the bytes set above; the first range ends where
    // the copied tail begins.
    FennicChecksum(r, 0x000, 0x180, cfg::kChecksum1);
    FennicChecksum(r, 0x180, 0x80, cfg::kChecksum2);
    return r;
}

// The test used before rebuilding requires at least 0x200 bytes, the name text at 0x002 without
// its NUL, and a variant byte 0xEE or 0xFE at 0x1A0. The checksums are not verified.
bool FennicRecordValid(const std::vector<uint8_t>& record) {
    if (record.size() < 0x200) return false;
    if (std::memcmp(record.data() + 0x002, kAdapterNameText, sizeof kAdapterNameText - 1) != 0) return false;
    return record[0x1A0] == 0xEE || record[0x1A0] == 0xFE;
}

// Turns a failed area send into a log text and a status. WrongAnswer picks the "Fehlerhafte" texts
// and any other failure the "Kein" texts; area 1 picks the "1" variants and any other area number
// the "2" variants.
bool UpdateSequence::SendFirstGenArea(uint32_t first, const std::vector<uint8_t>& bytes, int area) {
    using Result = UpdateEngine::FirstGenAreaResult;
    const Result sent = engine_.SendFirstGenArea(first, bytes.data(), kFirstGenBlockTries, upd::kFinalResetBar);
    if (sent.outcome == Result::Done) return true;
    const bool wrong = sent.outcome == Result::WrongAnswer;
    out_.Log(wrong ? (area == 1 ? "Fehlerhafte Zeichen1" : "Fehlerhafte Zeichen2")
                   : (area == 1 ? "Kein Zeichen1" : "Kein Zeichen2"));
    out_.StatusId(wrong ? IDS_UPD_WRONG_CHARS : IDS_UPD_NO_CHARS);
    return false;
}

// Reads the configuration record from the running firmware and, unless it is already valid,
// rebuilds it and writes it back as two areas. Returns true when nothing needed doing or both
// areas were sent. Every failure logs, sets a status and returns false. Reads are offset by
// ctx_.flashOffset, so the version check must have set it.
bool UpdateSequence::CheckFirstGenConfig() {
    // The -NOCFG option skips the whole check and counts as success.
    if (App().HasOption("-NOCFG")) return true;
    engine_.SendByte('p');  // the loader starts the firmware
    engine_.Delay(kFirmwareStartPauseMs);
    std::vector<uint8_t> old(0x200, 0xFF);
    std::vector<uint8_t> second(kEngineBlock, 0xFF);
    TraceList trace;
    // Trace lines gathered by the reads are moved to the log before any failure text, so the log
    // stays in order.
    auto flushTrace = [&] {
        for (const auto& line : trace) out_.Log(line);
        trace.clear();
    };
    const uint32_t base = ctx_.flashOffset;
    for (uint32_t a = kFirstGenConfigRead; a < kFirstGenConfigReadEnd; a += kEngineBlock) {
        // Each block lands at its distance from kFirstGenConfigRead inside old. A failure on the
        // first block logs text 10; a failure on any later block logs text 11.
        if (!LinkReadMemory(base + a, old.data() + (a - kFirstGenConfigRead), &trace)) {
            flushTrace();
            out_.Log(a == kFirstGenConfigRead ? "Speicher nicht lesbar10" : "Speicher nicht lesbar11");
            out_.StatusId(IDS_UPD_MEMORY_UNREADABLE);
            return false;
        }
    }
    if (!LinkReadMemory(base + kFirstGenSecondRead, second.data(), &trace)) {
        flushTrace();
        out_.Log("Speicher nicht lesbar12");
        out_.StatusId(IDS_UPD_MEMORY_UNREADABLE);
        return false;
    }
    flushTrace();
    // -TUNING forces a rebuild even of a valid record. When the record is kept, the port is only
    // reopened at 19200 baud with odd parity.
    if (FennicRecordValid(old) && !App().HasOption("-TUNING")) {
        out_.StatusId(IDS_UPD_CONFIG_UNCHANGED);
        engine_.Reopen(19200, 'O');
        return true;
    }
    // Compares the second read's kEngineBlock bytes with the start of the old record; the result
    // only chooses the variant byte.
    const bool blocksEqual = std::equal(second.begin(), second.end(), old.begin());
    const std::vector<uint8_t> record = BuildFennicRecord(old, blocksEqual);

    // Cleared before the update start because the 'p' above left the loader for the firmware.
    ctx_.inLoader = false;
    if (!engine_.StartUpdateInAdapter()) {
        out_.StatusId(IDS_UPD_RESET_NOT_SENT);
        return false;
    }
    std::string reply;
    bool replied = false;
    // Up to kFirstGenVersionAttempts waits, with a pause before each one except the first. A
    // cancel stops the retries, and the check then ends as if no reply had come.
    for (int i = 0; i < kFirstGenVersionAttempts && !replied && !ctx_.cancel; ++i) {
        if (i > 0) engine_.Delay(kFirstGenVersionPauseMs);
        replied = engine_.WaitVersionReply(reply, upd::kFinalResetBar);
    }
    if (!replied) {
        out_.Log("Version nicht bekommen2");
        out_.StatusId(IDS_UPD_VERSION_NOT_GOT);
        return false;
    }
    static constexpr uint8_t kAreaHeader[2] = {'b', 0x40};
    // Both areas are preceded by the same two-byte header; the second area waits for a fresh
    // version reply first.
    engine_.Send(kAreaHeader, sizeof kAreaHeader);
    if (!SendFirstGenArea(kFirstGenArea1, record, 1)) return false;
    if (!engine_.WaitVersionReply(reply, upd::kFinalResetBar)) {
        out_.Log("Version nicht empfangen2");
        out_.StatusId(IDS_UPD_VERSION_NOT_RECEIVED);
        return false;
    }
    engine_.Send(kAreaHeader, sizeof kAreaHeader);
    if (!SendFirstGenArea(kFirstGenArea2, record, 2)) return false;

    // Three countdown texts, each followed by one kFirstGenResetStepMs pause and a pump of the
    // view. No cancel is checked during the countdown.
    for (int id : {IDS_UPD_CONFIG_WAIT_15, IDS_UPD_CONFIG_WAIT_10, IDS_UPD_CONFIG_WAIT_5}) {
        out_.StatusId(id);
        engine_.Delay(kFirstGenResetStepMs);
        out_.Pump();
    }
    return true;
}

}  // namespace tv
