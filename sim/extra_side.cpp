/*
 * Serves the extra request letters and keeps the menu state that display requests drive.
 * ServeExtra chooses the service by the third payload byte and checks the request's length. It
 * then builds out.reply under the ExtraState mutex, or returns false for a letter it does not
 * serve. A display request presses a key on the simulated menu and answers with both lines of the
 * resulting screen, padded to the display's width. The file also builds an answer frame that
 * overlaps the frame end, and it parses and validates the error block given as text.
 */
#include "extra_side.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "adapter.h"
#include "codec.h"
#include "sim_time.h"

namespace lorvek::core {

namespace {

constexpr uint8_t kLetterSettings = 'F';
constexpr uint8_t kLetterDisplay = 'D';
constexpr uint8_t kLetterErrors = 'C';
constexpr uint8_t kLetterFpga = 'A';
constexpr uint8_t kLetterTest = 'T';

constexpr uint8_t kSettingsRead = 0x3F;   // "?"
constexpr uint8_t kSettingsWrite = 0x57;  // "W"
// A settings write copies positions 5 to 20 inclusive from the request. Stored bytes outside that
// range keep their values.
constexpr size_t kFirstStored = 5, kLastStored = 20;  // positions a write stores

constexpr size_t kShortRequest = 7;       // display key, error read
constexpr size_t kKeyPosition = 5;
constexpr size_t kFpgaRequest = 9;
constexpr size_t kTestRequestMin = 6, kTestRequestMax = 7;
constexpr uint8_t kLedTest = 0x00, kRamTest = 0x01;

constexpr size_t kEntryLength = 8;

// Factory state: teleservice inactive, no wait, Hemlin and A20 off, bus mode automatic, DP,
// Quintra, bridges and the switches off, language Deutsch.
constexpr std::array<uint8_t, kSettingsBlockSize> kDefaultSettings = {
    0x01, 0x55, 0x46, 0x3F, 0x00, 0x55, 0xFF, 0x00, 0x00, 0x55, 0x55,
    0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr size_t kBusModePosition = 11, kLanguagePosition = 13;

// ---- Menu ----------------------------------------------------------------------------------------

enum class Key { Up, Down, Right, Left, Ok, Esc, Dis, Unknown };

struct KeyCode {
    uint8_t small, large;
    Key key;
};
constexpr KeyCode kKeyCodes[] = {
    {0x04, 0x08, Key::Up}, {0x10, 0x10, Key::Down}, {0x08, 0x04, Key::Right}, {0x20, 0x02, Key::Left},
    {0x02, 0x20, Key::Ok}, {0x40, 0x40, Key::Esc},  {0x00, 0x00, Key::Dis},
};

// A code that matches no entry gives Unknown, which PressKey ignores.
Key KeyOf(uint8_t code, bool large) {
    for (const KeyCode& k : kKeyCodes) {
        if ((large ? k.large : k.small) == code) return k.key;
    }
    return Key::Unknown;
}

enum Screen { kStatus, kSettingsMenu, kErrors, kReception, kGreeting, kScreens };
enum SubScreen { kBusMode, kLanguage, kSubScreens };

// A negative s.sub means a main screen. Otherwise it is a sub-screen of the settings menu. Up and
// Down wrap around: Up on the status screen (0) gives (0 + 5 - 1) % 5 = 4, the last screen.
void PressKey(ExtraState& s, Key key) {
    const bool inSub = s.sub >= 0;
    switch (key) {
    case Key::Down:
        if (inSub) s.sub = (s.sub + 1) % kSubScreens;
        else s.screen = (s.screen + 1) % kScreens;
        break;
    case Key::Up:
        if (inSub) s.sub = (s.sub + kSubScreens - 1) % kSubScreens;
        else s.screen = (s.screen + kScreens - 1) % kScreens;
        break;
    case Key::Ok:
        // Ok only opens the settings menu, at its bus-mode entry. Elsewhere, and inside a
        // sub-screen, it does nothing.
        if (!inSub && s.screen == kSettingsMenu) s.sub = kBusMode;
        break;
    case Key::Esc:
        // Esc leaves a sub-screen for the settings menu. From any main screen it returns to the
        // status screen.
        if (inSub) s.sub = -1;
        else s.screen = kStatus;
        break;
    default:
        break;
    }
}

std::string Hex2(uint8_t v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

// The two lines of the current screen in the display's codes, for the small or the large display.
std::pair<std::string, std::string> Lines(const ExtraState& s, bool large, const std::string& version) {
    // The sub-screens are checked first, because the settings screen stays selected while one is
    // open.
    if (s.sub == kBusMode) {
        const char* mode;
        // Any bus-mode byte not listed here shows as automatic, including one stored by a settings
        // write.
        switch (s.settings[kBusModePosition]) {
        case 0xAA: mode = "MPI"; break;
        case 0x55: mode = large ? "PPI direkt" : "PPI"; break;
        case 0x88: mode = large ? "PPI Multimaster" : "PPI MM"; break;
        default: mode = large ? "Automatisch" : "Auto"; break;
        }
        return {large ? "Busmodus" : "Busmode", mode};
    }
    if (s.sub == kLanguage) {
        return {large ? "Sprachauswahl" : "Sprache", s.settings[kLanguagePosition] == 0x01 ? "English" : "Deutsch"};
    }
    // The status screen is the default case, which also covers any out-of-range screen value.
    switch (s.screen) {
    case kSettingsMenu:
        return large ? std::pair<std::string, std::string>{"Einstellungen", "OK \xEF" "ffnet"}
                     : std::pair<std::string, std::string>{"Einstel-", "lungen"};
    case kErrors:
        if (large) return {"Fehlercode", "Bus " + Hex2(s.errors.bus) + "h Det " + Hex2(s.errors.detail) + "h"};
        return {"Fehler", "Bus " + Hex2(s.errors.bus) + "h"};
    case kReception:
        return large ? std::pair<std::string, std::string>{"Empfangspegel", "\x01\x02\x03 gut \x04\x05"}
                     : std::pair<std::string, std::string>{"Empfang", "\x01\x02\x03 \x04\x05"};
    case kGreeting:
        // Grüße aus Köln / Bärenstraße 5
        return large ? std::pair<std::string, std::string>{"Gr\xF5\xE2" "e aus K\xEF" "ln", "B\xE1renstra\xE2" "e 5"}
                     : std::pair<std::string, std::string>{"Gr\xF5\xE2" "e", "B\xE1r K\xEF" "ln"};
    default:
        if (large) return {"Lorvek-Adapter", "Version " + version};
        return {"Lorvek", "V " + version};
    }
}

// ---- Answers -------------------------------------------------------------------------------------

std::vector<uint8_t> Header(uint8_t letter) { return {kFrameStart, kFrameU, letter}; }

// Most significant byte first.
void PutDword(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

ExtraState::ExtraState() : settings(kDefaultSettings) {}

// Each line is cut, or padded with zero codes, to 8 or 16 characters, so the codes are always 16
// or 32 bytes. Example: a 5-character line on the small display gives its 5 codes and 3 zeros.
std::vector<uint8_t> DisplayCodes(const ExtraState& state, const Config& config, const std::string& version) {
    const size_t width = config.largeDisplay ? 16 : 8;
    auto [first, second] = Lines(state, config.largeDisplay, version);
    std::vector<uint8_t> codes;
    codes.reserve(2 * width);
    for (const std::string* line : {&first, &second}) {
        for (size_t i = 0; i < width; ++i) codes.push_back(i < line->size() ? static_cast<uint8_t>((*line)[i]) : 0x00);
    }
    return codes;
}

bool ServeExtra(Adapter& adapter, const std::vector<uint8_t>& p, FrameReply& out) {
    ExtraState& x = adapter.controls().extra;
    const uint8_t letter = p[2];
    switch (letter) {
    case kLetterSettings: {
        // A request of the wrong size or code is refused with NAK, but it still returns true
        // because the letter is served here.
        out.accept = p.size() == kSettingsBlockSize && (p[3] == kSettingsRead || p[3] == kSettingsWrite);
        if (!out.accept) return true;
        std::lock_guard lock(x.mutex);
        if (p[3] == kSettingsWrite) {
            std::copy(p.begin() + kFirstStored, p.begin() + kLastStored + 1, x.settings.begin() + kFirstStored);
        }
        out.reply.assign(x.settings.begin(), x.settings.end());
        // The reply is the stored block, except that its fourth byte echoes the request's read or
        // write code.
        out.reply[3] = p[3];
        return true;
    }
    case kLetterDisplay: {
        out.accept = p.size() == kShortRequest;
        if (!out.accept) return true;
        // The version is copied under the firmware mutex, and that mutex is released before the
        // extra state is locked, so the two locks are never held together.
        std::string version;
        {
            std::lock_guard lock(adapter.controls().firmware.mutex);
            version = adapter.controls().firmware.version;
        }
        std::lock_guard lock(x.mutex);
        // The key code is read with the large or small code set, depending on the configured
        // display. The reply shows the screen after the key press.
        PressKey(x, KeyOf(p[kKeyPosition], adapter.config().largeDisplay));
        out.reply = Header(letter);
        std::vector<uint8_t> codes = DisplayCodes(x, adapter.config(), version);
        out.reply.insert(out.reply.end(), codes.begin(), codes.end());
        return true;
    }
    case kLetterErrors: {
        out.accept = p.size() == kShortRequest;
        if (!out.accept) return true;
        std::lock_guard lock(x.mutex);
        const ErrorBlock& e = x.errors;
        out.reply = Header(letter);
        // Layout: modem, bus and detail bytes, the four parameters, each entry as 8 characters,
        // and a closing zero byte.
        out.reply.insert(out.reply.end(), {e.modem, e.bus, e.detail});
        out.reply.insert(out.reply.end(), e.params.begin(), e.params.end());
        for (const std::string& entry : e.entries) {
            std::string padded = entry;
            // Shorter entries are padded with spaces, and longer ones are cut to 8 characters.
            padded.resize(kEntryLength, ' ');
            out.reply.insert(out.reply.end(), padded.begin(), padded.end());
        }
        out.reply.push_back(0x00);
        return true;
    }
    case kLetterFpga: {
        out.accept = p.size() == kFpgaRequest;
        if (!out.accept) return true;
        std::lock_guard lock(x.mutex);
        out.reply = Header(letter);
        PutDword(out.reply, x.fpgaDword);
        out.reply.push_back(x.fpgaByte);
        return true;
    }
    case kLetterTest: {
        out.accept = p.size() >= kTestRequestMin && p.size() <= kTestRequestMax &&
                     (p[3] == kLedTest || p[3] == kRamTest);
        if (!out.accept) return true;
        out.reply = Header(letter);
        // Echoes the fifth and sixth request bytes twice. Both exist, because the accepted request
        // has at least six bytes.
        out.reply.insert(out.reply.end(), {p[4], p[5], p[4], p[5]});
        return true;
    }
    default:
        return false;
    }
}

// The payload is DLE, ETX, the check byte that the real answer frame would end with, and STX.
// EncodeFrame doubles that DLE like any other. The frame's own check is then spoiled with the
// corrupt mask, so the program has to refuse it.
std::vector<uint8_t> OverlapFrame(const std::vector<uint8_t>& answer) {
    const uint8_t cutCheck = EncodeFrame(answer).back();
    std::vector<uint8_t> frame = EncodeFrame({kDle, kEtx, cutCheck, kStx});
    frame.back() ^= kCorruptCheckMask;
    return frame;
}

// Sends STX, waits for the program's DLE and sends the overlap frame. It then reads at most two
// answer bytes: a DLE or a missing byte ends it, a NAK is passed over, and any other byte is
// pushed back for the next exchange.
void SendOverlappedAnswer(Adapter& adapter, const std::vector<uint8_t>& answer) {
    Line& line = adapter.line();
    if (!line.SendByte(kStx) || !adapter.AwaitDle(NowUs() + adapter.AnswerTimeoutUs())) return;
    if (!line.Send(OverlapFrame(answer))) return;
    // The program refuses the check (NAK) and then takes the telegram after all (DLE).
    for (int i = 0; i < 2; ++i) {
        uint8_t b;
        if (line.ReadByte(b, adapter.AnswerTimeoutUs()) != Line::Read::Byte || b == kDle) return;
        if (b != kNak) {
            line.Unread(b);
            return;
        }
    }
}

}  // namespace lorvek::core

namespace lorvek {

// Accepts at most kMaxErrorEntries entries, each 1 to 8 printable ASCII characters (0x20 to 0x7E).
bool ValidErrorBlock(const ErrorBlock& block) {
    if (block.entries.size() > kMaxErrorEntries) return false;
    for (const std::string& entry : block.entries) {
        if (entry.empty() || entry.size() > 8) return false;
        for (char c : entry) {
            if (c < 0x20 || c > 0x7E) return false;
        }
    }
    return true;
}

bool ParseErrorBlock(const std::string& text, ErrorBlock& out, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Splits at every comma and keeps empty fields. Example: "1,,3" gives three fields, and the
    // empty second one fails as not a number.
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    constexpr size_t kNumbers = 7;
    if (fields.size() < kNumbers) return fail("expected MODEM,BUS,DETAIL,P6,P7,P8,P9[,ENTRY...]");
    uint8_t numbers[kNumbers];
    for (size_t i = 0; i < kNumbers; ++i) {
        const std::string& f = fields[i];
        // The 0x prefix selects hex only when a character follows it. A bare "0x" is taken as
        // decimal and rejected by the digit check.
        const bool hex = f.size() > 2 && f[0] == '0' && (f[1] == 'x' || f[1] == 'X');
        const std::string digits = hex ? f.substr(2) : f;
        if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
            return fail("not a number: \"" + f + "\"");
        errno = 0;
        unsigned long v = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
        // errno catches overflow in strtoul. Example: "256" and "0x100" both fail, while "0xff"
        // gives 255.
        if (errno || v > 0xFF) return fail("not 0-255: \"" + f + "\"");
        numbers[i] = static_cast<uint8_t>(v);
    }
    ErrorBlock block;
    block.modem = numbers[0];
    block.bus = numbers[1];
    block.detail = numbers[2];
    for (size_t i = 0; i < 4; ++i) block.params[i] = numbers[3 + i];
    // Every field after the seventh becomes an entry as written, with no trimming, so spaces count
    // toward the 8 characters.
    block.entries.assign(fields.begin() + kNumbers, fields.end());
    if (!ValidErrorBlock(block)) {
        return fail("entries: at most " + std::to_string(kMaxErrorEntries) + ", each 1-8 printable characters");
    }
    // out is replaced only when every check has passed. On failure it keeps its earlier value.
    out = std::move(block);
    return true;
}

}  // namespace lorvek
