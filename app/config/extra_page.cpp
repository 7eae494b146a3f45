// The "&Extra" page: the teleservice-function block, the remote display, the error codes, the
// reset, the boot setting, the factory functions and the hardware tests.
#include "extra_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "config_access.h"
#include "engine.h"
#include "link.h"
#include "portlin.h"
#include "strings.h"
#include "toolapp.h"
#include "update_context.h"

namespace tv {
namespace {

// Telegrams
constexpr uint8_t kHead0 = 0x01;
// Requests begin with 01 55 and a letter, and the answers to settings requests are checked for the
// same three bytes.
constexpr uint8_t kHeadU = 0x55;
constexpr uint8_t kLetterSettings = 0x46;  // "F"
constexpr uint8_t kLetterKey = 0x44;       // "D"
constexpr uint8_t kLetterErrors = 0x43;    // "C"
constexpr uint8_t kLetterFpga = 0x41;      // "A"
constexpr uint8_t kLetterLedRam = 0x54;    // "T"
// Position 3 of the settings telegram tells a read request from a write.
constexpr uint8_t kSettingsReadCode = 0x3F;
constexpr uint8_t kSettingsWriteCode = 0x57;
// Letter 0x21 with four zero bytes; Reset sends it in its own framed handshake, and the others
// send it with SendTelegram.
constexpr std::array<uint8_t, 7> kRestart = {kHead0, kHeadU, 0x21, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<uint8_t, 7> kErrorRead = {kHead0, kHeadU, kLetterErrors, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<uint8_t, 9> kFpgaTestRequest = {kHead0, kHeadU, kLetterFpga, 0x01, 0x00, 0x00, 0x00, 0x10, 0x03};
// The kind goes into position 3 of the "T" request and selects the LED or the RAM test.
constexpr uint8_t kLedTestKind = 0x00, kRamTestKind = 0x01;

// The teleservice-function block
constexpr size_t kPosTeleservice = 5, kPosWait = 7, kPosHemlin = 9, kPosA20 = 10, kPosBus = 11, kPosDp = 12,
                 kPosLanguage = 13, kPosQuintra = 14, kPosS7S7 = 15, kPosS7S5 = 16, kPosStatVar = 17,
                 kPosWatchdog = 18, kPosErrDisplay = 19, kPosGprs = 20;
// Checkbox-like positions hold AA when ticked and 55 when not.
constexpr uint8_t kTicked = 0xAA, kUnticked = 0x55;
// The group switches use 53 for on and FF for off, except the GPRS clock, which uses 35 for on.
constexpr uint8_t kGroupOn = 0x53, kGroupOff = 0xFF, kGprsOn = 0x35;
// The DP byte is 00 for MPI and A4 for DP, and always FF when the "-dpfull" option is absent.
constexpr uint8_t kDpMpi = 0x00, kDpV012 = 0xA4, kNoDp = 0xFF;
// A wait of FFFF reads as 0.
constexpr uint16_t kWaitUnset = 0xFFFF;
constexpr unsigned long kMaxWait = 999;
// Digit strings longer than six count as out of range, which also keeps the value within what
// stoul can return.
constexpr size_t kWaitMaxChars = 6;  // longer texts are no waiting time either

// Display
constexpr size_t kDisplayHeader = 3;
// The small display is 16 characters shown as two lines of 8, the large one 32 as two lines of 16;
// both come after a 3-byte header.
constexpr size_t kSmallDisplayChars = 16, kLargeDisplayChars = 32;

// Error block
constexpr size_t kPosModem = 3, kPosBusError = 4, kPosDetail = 5, kPosEntries = 10;
// Positions 0-9 are the fixed head; answers shorter than this count as receive failures.
constexpr size_t kErrorBlockMin = kPosEntries;  // positions 0-9
constexpr size_t kEntryLength = 8;
// Codes 0 and 1 mean no error. Codes 2-33 map in pairs to the 16 texts through (code - 2) / 2, so
// 2 and 3 give the first text and 32 and 33 the last.
constexpr uint8_t kBusErrorLast = 33;  // 2/3 ... 32/33: the bus-error table
// These two codes show the detail text built from positions 5-9.
constexpr uint8_t kBusErrorDetail1 = 34, kBusErrorDetail2 = 35;
// Modem statuses 1..17 have texts; other nonzero values are shown as a number.
constexpr uint8_t kModemStatusLast = 17;
constexpr const char* kEntrySeparator = "------------------";

// Page
constexpr int kPortLimit = 16;  // the page serves ports numbered below 16
// Ordinary answers wait 10 character time-outs for their first byte, and the tests wait 4.
constexpr uint32_t kAnswerWaitFactor = 10;
constexpr uint32_t kTestWaitFactor = 4;
// Used only while a settings write is being stored.
constexpr int32_t kWriteCharTimeoutMs = 6500;
constexpr uint32_t kWriteFirstByteMs = 65000;
constexpr size_t kAnswerCapacity = 512;
// The rate used to reach an adapter in PPI mode, before the link's own rate is opened again.
constexpr uint32_t kBootProbeBaud = 9600;
constexpr uint8_t kStartFirmware = 0x70;  // "p"
constexpr uint32_t kBootSettleMs = 2000;
constexpr int kResetAttempts = 5;
constexpr size_t kTestValueDigits = 4;
constexpr std::string_view kTestResultOk = "AA000000", kTestResultError = "EE000000";

// Every button the page enables or disables as one group while an exchange runs.
constexpr std::string_view kButtons[] = {
    xp::kCheck,      xp::kTransfer,    xp::kReadErrors,    xp::kRas,           xp::kKeyUp,     xp::kKeyDown,
    xp::kKeyRight,   xp::kKeyLeft,     xp::kKeyOk,         xp::kKeyEsc,        xp::kKeyDis,    xp::kReset,
    xp::kBootMpi,    xp::kBootPpi9k6,  xp::kBootPpi19k2,   xp::kBootMultimaster, xp::kBootSonder,
    xp::kDraxelDefault, xp::kQuintraOff, xp::kHwConfig,    xp::kMemory,        xp::kFpgaTest,  xp::kLedTest,
    xp::kRamTest,    xp::kModemTest,   xp::kFlashRam,      xp::kSend,          xp::kBootstrap, xp::kSetIp};

// Shown before and after the check.
constexpr std::string_view kAlwaysShown[] = {xp::kCheck,       xp::kReset,          xp::kQuintraOff,
                                             xp::kBootGroup,   xp::kBootMpi,        xp::kBootPpi9k6,
                                             xp::kBootPpi19k2, xp::kBootMultimaster, xp::kBootSonder};
// Shown by every successful check.
constexpr std::string_view kCheckShown[] = {xp::kHwConfig, xp::kHwConfigText, xp::kWait,       xp::kHemlin,
                                            xp::kA20,      xp::kBusMode,      xp::kTransfer,   xp::kLanguage,
                                            xp::kErrDisplay, xp::kErrorStatus, xp::kErrorList};
// Shown only after a check and with "-TUNING" given.
constexpr std::string_view kTuningShown[] = {xp::kLedTest, xp::kRamTest,    xp::kModemTest,    xp::kFlashRam,
                                             xp::kMemory,  xp::kReadErrors, xp::kRawErrorList};
constexpr std::string_view kRasShown[] = {xp::kRas, xp::kModem, xp::kSend, xp::kTermSend, xp::kTermReceive};
constexpr std::string_view kDpfullShown[] = {xp::kDpGroup,  xp::kQuintra,  xp::kS7S7,      xp::kS7S5,
                                             xp::kStatVar,  xp::kWatchdog, xp::kGprsClock, xp::kFpgaTest};
constexpr std::string_view kDisplayControls[] = {xp::kDisplay, xp::kKeyUp,  xp::kKeyDown, xp::kKeyRight,
                                                 xp::kKeyLeft, xp::kKeyOk,  xp::kKeyEsc,  xp::kKeyDis};

// Combo boxes: their items and the codes they stand for.
constexpr int kBusItems[] = {IDS_XP_BUS_AUTO, IDS_XP_BUS_MPI, IDS_XP_BUS_PPI, IDS_XP_BUS_MULTIMASTER};
// Parallel to kBusItems, index for index; each enum's value is the byte at position 11.
constexpr BusMode kBusModes[] = {BusMode::Automatic, BusMode::Mpi, BusMode::PpiDirect, BusMode::PpiMultimaster};
constexpr int kDpItems[] = {IDS_XP_DP_MPI, IDS_XP_DP_DP};
constexpr int kLanguageItems[] = {IDS_XP_LANGUAGE_DE, IDS_XP_LANGUAGE_EN};
constexpr int kQuintraItems[] = {IDS_XP_QUINTRA_ON, IDS_XP_QUINTRA_OFF, IDS_XP_QUINTRA_RS232};
// Parallel to kQuintraItems; each value is the byte at position 14.
constexpr QuintraMode kQuintraModes[] = {QuintraMode::Quintra, QuintraMode::Off, QuintraMode::Rs232};
constexpr int kOnOffItems[] = {IDS_XP_ON, IDS_XP_OFF};
// Item 0 of each of these combos means on.
constexpr std::string_view kOnOffCombos[] = {xp::kS7S7, xp::kS7S5, xp::kStatVar, xp::kWatchdog, xp::kGprsClock};

constexpr int kBusErrorTexts[] = {IDS_XP_BUS_ERROR_02, IDS_XP_BUS_ERROR_04, IDS_XP_BUS_ERROR_06, IDS_XP_BUS_ERROR_08,
                                  IDS_XP_BUS_ERROR_10, IDS_XP_BUS_ERROR_12, IDS_XP_BUS_ERROR_14, IDS_XP_BUS_ERROR_16,
                                  IDS_XP_BUS_ERROR_18, IDS_XP_BUS_ERROR_20, IDS_XP_BUS_ERROR_22, IDS_XP_BUS_ERROR_24,
                                  IDS_XP_BUS_ERROR_26, IDS_XP_BUS_ERROR_28, IDS_XP_BUS_ERROR_30, IDS_XP_BUS_ERROR_32};
// 16 texts x 2 + 2 = 34 codes, that is 0..33, so the (code - 2) / 2 index never leaves the table.
static_assert(std::size(kBusErrorTexts) * 2 + 2 == kBusErrorLast + 1);

// The detail table: the text and the parameters (positions 6-9) in the order its placeholders take them.
struct Detail {
    // The value at position 5 that selects this entry.
    uint8_t code;
    int text;
    // Block positions whose bytes fill the placeholders in this order: for 0x03 the text gets
    // b[8], b[7], b[6] and then 0.
    std::array<uint8_t, 4> params;  // positions; 0 ends the list
};
constexpr Detail kDetails[] = {
    {0x01, IDS_XP_DETAIL_01, {7, 6}},       {0x02, IDS_XP_DETAIL_02, {7, 6}},       {0x03, IDS_XP_DETAIL_03, {8, 7, 6}},
    {0x04, IDS_XP_DETAIL_04, {7, 6}},       {0x05, IDS_XP_DETAIL_05, {7, 6}},       {0x06, IDS_XP_DETAIL_06, {7, 6}},
    {0x11, IDS_XP_DETAIL_11, {9, 8, 7, 6}}, {0x12, IDS_XP_DETAIL_12, {9, 8, 7, 6}}, {0x13, IDS_XP_DETAIL_13, {9, 8, 7, 6}},
    {0x14, IDS_XP_DETAIL_14, {9, 8, 7, 6}}, {0x15, IDS_XP_DETAIL_15, {9, 8, 7, 6}}, {0x16, IDS_XP_DETAIL_16, {9, 8, 7, 6}},
    {0x17, IDS_XP_DETAIL_17, {9, 8, 7, 6}}, {0x18, IDS_XP_DETAIL_18, {9, 8, 7, 6}}, {0x19, IDS_XP_DETAIL_19, {9, 8, 7, 6}},
    {0x1A, IDS_XP_DETAIL_1A, {9, 8, 7, 6}}, {0x1B, IDS_XP_DETAIL_1B, {9, 8, 7, 6}}, {0x1C, IDS_XP_DETAIL_1C, {9, 8, 7, 6}},
    {0x1D, IDS_XP_DETAIL_1D, {9, 7, 6}},    {0x1E, IDS_XP_DETAIL_1E, {9, 8, 7, 6}}, {0x20, IDS_XP_DETAIL_20, {9, 8}},
    {0x21, IDS_XP_DETAIL_21, {9}},
};

constexpr int kModemTexts[] = {IDS_XP_MODEM_01, IDS_XP_MODEM_02, IDS_XP_MODEM_03, IDS_XP_MODEM_04, IDS_XP_MODEM_05,
                               IDS_XP_MODEM_06, IDS_XP_MODEM_07, IDS_XP_MODEM_08, IDS_XP_MODEM_09, IDS_XP_MODEM_10,
                               IDS_XP_MODEM_11, IDS_XP_MODEM_12, IDS_XP_MODEM_13, IDS_XP_MODEM_14, IDS_XP_MODEM_15,
                               IDS_XP_MODEM_16, IDS_XP_MODEM_17};
// One text per status 1..17, looked up at index status - 1.
static_assert(std::size(kModemTexts) == kModemStatusLast);

// Boot codes by button (Mpi, Ppi19k2, Ppi9k6, Multimaster, Sonder) and way (LAN, USB, Seriell, Modem);
// 0 = nothing is done.
constexpr uint8_t kBootCodes[5][4] = {{0xAA, 0x33, 0xAA, 0x11},
                                      {0x66, 0x66, 0xCC, 0xBB},
                                      {0x99, 0x99, 0x55, 0x44},
                                      {0x88, 0x88, 0x88, 0x88},
                                      {0xDD, 0xDD, 0xEE, 0x00}};

// Key codes by key (Up, Down, Right, Left, Ok, Esc, Dis): small display, large display.
constexpr uint8_t kKeyCodes[7][2] = {{0x04, 0x08}, {0x10, 0x10}, {0x08, 0x04}, {0x20, 0x02},
                                     {0x02, 0x20}, {0x40, 0x40}, {0x00, 0x00}};

// The screen's character set (code page 437) from 0x80 on, as UTF-8.
constexpr const char* kScreenHigh[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0"};

// The display's codes that differ from the screen's.
struct CharMap {
    // A byte as the adapter's display sends it, and the character-set code the screen uses for it.
    uint8_t display, screen;
};
constexpr CharMap kDisplayChars[] = {{0x00, 0x20}, {0x01, 0xDC}, {0x02, 0xDF}, {0x03, 0xDB}, {0x04, 0xAD},
                                     {0x05, 0xA8}, {0xE1, 0x84}, {0xE2, 0xE1}, {0xEF, 0x94}, {0xF5, 0x81}};

// A linear search of kDisplayChars; codes not listed pass through unchanged.
uint8_t ScreenCode(uint8_t display) {
    for (const CharMap& m : kDisplayChars)
        if (m.display == display) return m.screen;
    return display;
}

// One screen character as UTF-8; control characters show as blanks.
std::string ScreenChar(uint8_t code) {
    // Codes 80-FF index kScreenHigh at code - 0x80, which is always 0..127.
    if (code >= 0x80) return kScreenHigh[code - 0x80];
    if (code < 0x20 || code == 0x7F) return " ";
    return std::string(1, static_cast<char>(code));
}

// 0x22, for example, gives "22h: ", five characters plus the terminator in s[8].
std::string Hex2(uint8_t v) {
    char s[8];
    std::snprintf(s, sizeof s, "%02Xh: ", v);
    return s;
}

// The code at position 5, then positions 6-9 in ascending order.
std::string DetailLine(const uint8_t* b) {
    char s[32];
    std::snprintf(s, sizeof s, "%02Xh: %02X %02X %02X %02X", b[5], b[6], b[7], b[8], b[9]);
    return s;
}

// "%8.8s" of the entry at `at` (at most 8 bytes, ending at a 00 byte); bytes that are no printable
// ASCII show as "?".
std::string EntryLine(const uint8_t* block, size_t length, size_t at) {
    std::string entry;
    // Stops after 8 bytes, at a 00 byte or at the end of the block, whichever comes first.
    for (size_t i = at; i < length && i < at + kEntryLength && block[i] != 0; ++i)
        entry.push_back(block[i] >= 0x20 && block[i] < 0x7F ? static_cast<char>(block[i]) : '?');
    char s[16];
    // Shorter entries are right-aligned in 8 columns: "AB" becomes six blanks and "AB".
    std::snprintf(s, sizeof s, "%8.8s", entry.c_str());
    return s;
}

// The entries from position 10 on, until a 00 byte or the end of the block.
std::vector<std::string> EntryLines(const uint8_t* block, size_t length) {
    std::vector<std::string> lines;
    // Steps 8 bytes at a time from position 10; an entry that begins near the end is cut at the
    // block's length.
    for (size_t at = kPosEntries; at < length && block[at] != 0; at += kEntryLength)
        lines.push_back(EntryLine(block, length, at));
    return lines;
}

// The first ten positions of an error block, missing ones as 0.
std::array<uint8_t, kErrorBlockMin> ErrorHead(const uint8_t* block, size_t length) {
    // Copies at most 10 bytes. A short or null block leaves the rest at 0, so later reads of
    // positions 0-9 stay inside the array.
    std::array<uint8_t, kErrorBlockMin> head{};
    if (block) std::memcpy(head.data(), block, std::min(length, head.size()));
    return head;
}

// Code 0 at position 5 means no error. A code found in kDetails is formatted by its text; any
// other is shown in hex with positions 9 down to 6.
std::string DetailText(const std::array<uint8_t, kErrorBlockMin>& b) {
    const uint8_t detail = b[kPosDetail];
    if (detail == 0) return Text(IDS_XP_NO_ERROR);
    for (const Detail& d : kDetails) {
        if (d.code != detail) continue;
        int p[4] = {};
        // Unused parameters stay 0, so TextF always receives four values.
        for (size_t i = 0; i < d.params.size() && d.params[i]; ++i) p[i] = b[d.params[i]];
        return TextF(d.text, p[0], p[1], p[2], p[3]);
    }
    char s[32];
    std::snprintf(s, sizeof s, "%02Xh: %02X %02X %02X %02X", detail, b[9], b[8], b[7], b[6]);
    return s;
}

// Head 01 55 "F" "W" 00 FF FF 00 00, and FF everywhere else; callers then overwrite positions 5
// onward.
std::array<uint8_t, kSettingsBlockSize> WriteTemplate() {
    std::array<uint8_t, kSettingsBlockSize> t;
    t.fill(0xFF);
    const uint8_t head[] = {kHead0, kHeadU, kLetterSettings, kSettingsWriteCode, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), t.begin());
    return t;
}

// ---- Exchanges ----

enum class Xfer { Ok, SendFailed, ReceiveFailed };

uint32_t CharTimeout() {
    // The application's character time-out when it is positive, otherwise kDirectCharTimeout.
    return static_cast<uint32_t>(App().charTimeout > 0 ? App().charTimeout : kDirectCharTimeout);
}

unsigned Port() { return static_cast<uint16_t>(App().port); }

// One answer telegram; `answer` gets its payload (without the closing DLE).
Xfer Receive(std::vector<uint8_t>& answer, uint32_t firstByteMs) {
    // The capacity is set before the call; on failure the answer is cleared, so callers see no
    // stale bytes.
    answer.assign(kAnswerCapacity, 0);
    size_t length = 0;
    if (ReceiveTelegram(answer.data(), answer.size(), &length, firstByteMs, true) != 1) {
        answer.clear();
        return Xfer::ReceiveFailed;
    }
    // The received length includes the closing DLE, which is dropped; a length of 0 gives an empty
    // payload.
    answer.resize(length > 0 ? length - 1 : 0);
    return Xfer::Ok;
}

Xfer Exchange(const uint8_t* payload, size_t length, std::vector<uint8_t>& answer, uint32_t firstByteMs) {
    // Cleared first, so a send failure returns with an empty answer.
    answer.clear();
    if (SendTelegram(payload, length, nullptr) != 1) return Xfer::SendFailed;
    return Receive(answer, firstByteMs);
}

Xfer Exchange(const uint8_t* payload, size_t length, std::vector<uint8_t>& answer) {
    // The first byte may take 10 character time-outs: a time-out of 200 gives 2000.
    return Exchange(payload, length, answer, kAnswerWaitFactor * CharTimeout());
}

// The dword at positions 3-6 of a test answer, most significant byte first.
unsigned long AnswerDword(const std::vector<uint8_t>& a) {
    // Big-endian over positions 3-6; callers check that the answer has at least 7 bytes. 12 34 56
    // 78 gives 0x12345678.
    return static_cast<unsigned long>(a[3]) << 24 | static_cast<unsigned long>(a[4]) << 16 |
           static_cast<unsigned long>(a[5]) << 8 | a[6];
}

// Only SendFailed gets the send text; every other value gets the receive text, so callers map a
// malformed Ok answer to ReceiveFailed first.
int FailureText(Xfer x) { return x == Xfer::SendFailed ? IDS_XP_SEND_FAILED : IDS_XP_RECEIVE_FAILED; }

void Error(View& view, int text) { view.Message(Text(text), "", Icon::Stop, Buttons::Ok); }
void Info(View& view, int text) { view.Message(Text(text), "", Icon::Information, Buttons::Ok); }

std::vector<std::string> Items(const int* ids, size_t count) {
    std::vector<std::string> items;
    for (size_t i = 0; i < count; ++i) items.emplace_back(Text(ids[i]));
    return items;
}

// Index of the item a combo box shows, -1 for none.
int Selected(View& view, std::string_view control, const int* ids, size_t count) {
    const std::string text = view.GetText(control);
    for (size_t i = 0; i < count; ++i)
        if (text == Text(ids[i])) return static_cast<int>(i);
    return -1;
}

// Leading blanks and tabs are removed, and at the end CR and LF too.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// The loader's announcement after a restart telegram, read on the port as it is (the update
// loader announces itself once, at once).
bool ReadAnnouncement(View& view) {
    // Opens a loader on the port as currently set and succeeds only if a nonempty version reply
    // arrives within the kResetBar wait.
    SerialLoader loader(view);
    std::string reply;
    return loader.Engine().WaitVersionReply(reply, upd::kResetBar) && !reply.empty();
}

// Port numbers 0 to 15.
bool PortAllowed() { return App().port >= 0 && App().port < kPortLimit; }

bool DpFull() { return App().HasOption("-dpfull"); }

}  // namespace

// ---- Settings block ---------------------------------------------------------------------------------

ExtraSettings ParseSettingsBlock(const uint8_t* b, bool dpfull) {
    // Callers pass a full settings block; positions 5-20 are read. Bus and Quintra bytes that
    // match no mode fall back to Automatic and Off.
    ExtraSettings s;
    s.teleserviceActive = b[kPosTeleservice] == kTicked;
    // Little-endian at 7-8: 2C 01 gives 300, and FFFF gives 0.
    const uint16_t wait = static_cast<uint16_t>(b[kPosWait] | b[kPosWait + 1] << 8);
    s.wait = wait == kWaitUnset ? 0 : wait;
    s.hemlin = b[kPosHemlin] == kTicked;
    s.a20 = b[kPosA20] == kTicked;
    s.busMode = BusMode::Automatic;
    for (BusMode m : kBusModes)
        if (static_cast<uint8_t>(m) == b[kPosBus]) s.busMode = m;
    // DP is on only with "-dpfull" and the byte A4; any other byte reads as MPI.
    s.dp = dpfull && b[kPosDp] == kDpV012;
    // Only 1 selects the second language; every other byte reads as 0.
    s.language = b[kPosLanguage] == 1 ? 1 : 0;
    s.quintra = QuintraMode::Off;
    for (QuintraMode m : kQuintraModes)
        if (static_cast<uint8_t>(m) == b[kPosQuintra]) s.quintra = m;
    s.s7s7 = b[kPosS7S7] == kGroupOn;
    s.s7s5 = b[kPosS7S5] == kGroupOn;
    s.statVar = b[kPosStatVar] == kGroupOn;
    s.watchdog = b[kPosWatchdog] == kGroupOn;
    s.errDisplay = b[kPosErrDisplay] == kGroupOn;
    s.gprsClock = b[kPosGprs] == kGprsOn;
    return s;
}

// The inverse of ParseSettingsBlock apart from three points. A wait of 0 is written as 00 00
// rather than FFFF. The teleservice byte is ticked whenever A20 is on. The DP byte is FF without
// "-dpfull".
std::array<uint8_t, kSettingsBlockSize> BuildSettingsWrite(const ExtraSettings& s, bool dpfull) {
    std::array<uint8_t, kSettingsBlockSize> w = WriteTemplate();
    auto tick = [](bool on) { return on ? kTicked : kUnticked; };
    auto group = [](bool on) { return on ? kGroupOn : kGroupOff; };
    w[kPosTeleservice] = tick(s.teleserviceActive || s.a20);
    w[kPosWait] = static_cast<uint8_t>(s.wait);
    w[kPosWait + 1] = static_cast<uint8_t>(s.wait >> 8);
    w[kPosHemlin] = tick(s.hemlin);
    w[kPosA20] = tick(s.a20);
    w[kPosBus] = static_cast<uint8_t>(s.busMode);
    w[kPosDp] = dpfull ? (s.dp ? kDpV012 : kDpMpi) : kNoDp;
    w[kPosLanguage] = s.language;
    w[kPosQuintra] = static_cast<uint8_t>(s.quintra);
    w[kPosS7S7] = group(s.s7s7);
    w[kPosS7S5] = group(s.s7s5);
    w[kPosStatVar] = group(s.statVar);
    w[kPosWatchdog] = group(s.watchdog);
    w[kPosErrDisplay] = group(s.errDisplay);
    w[kPosGprs] = s.gprsClock ? kGprsOn : kGroupOff;
    return w;
}

std::array<uint8_t, kSettingsBlockSize> SettingsReadRequest() {
    // Head 01 55 "F" "?" 00 00 00, padded with FF to the full block size, like the write.
    std::array<uint8_t, kSettingsBlockSize> r;
    r.fill(0xFF);
    const uint8_t head[] = {kHead0, kHeadU, kLetterSettings, kSettingsReadCode, 0x00, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), r.begin());
    return r;
}

// ---- Display ------------------------------------------------------------------------------------------

uint8_t DisplayKeyCode(DisplayKey key, bool largeDisplay) {
    // The row is the key's enum value and the column selects the large display; Dis gives 00 on
    // both.
    return kKeyCodes[static_cast<size_t>(key)][largeDisplay ? 1 : 0];
}

std::optional<std::string> DisplayText(const uint8_t* answer, size_t length, bool largeDisplay) {
    const size_t chars = largeDisplay ? kLargeDisplayChars : kSmallDisplayChars;
    // The answer needs at least 3 + 16 or 3 + 32 bytes; shorter or null answers give nullopt.
    if (!answer || length < kDisplayHeader + chars) return std::nullopt;
    std::string text;
    for (size_t i = 0; i < chars; ++i) {
        // Splits the text into two lines: 8 + 8 characters, or 16 + 16.
        if (i == chars / 2) text.push_back('\n');
        // Each byte is translated from the display's code to the screen's and then to UTF-8.
        text += ScreenChar(ScreenCode(answer[kDisplayHeader + i]));
    }
    return text;
}

// ---- Errors ---------------------------------------------------------------------------------------------

ErrorEvaluation EvaluateErrors(const uint8_t* block, size_t length) {
    const std::array<uint8_t, kErrorBlockMin> b = ErrorHead(block, length);
    ErrorEvaluation ev;
    const uint8_t bus = b[kPosBusError];
    // A bus byte of 7, for example, gives (7 - 2) / 2 = 2, the third text.
    if (bus <= 1) ev.status = Text(IDS_XP_NO_ERROR);
    else if (bus <= kBusErrorLast) ev.status = Text(kBusErrorTexts[(bus - 2) / 2]);
    else if (bus == kBusErrorDetail1 || bus == kBusErrorDetail2) ev.status = DetailText(b);
    else ev.status = Hex2(bus);

    const uint8_t modem = b[kPosModem];
    // Statuses 1-17 come from the table; any other nonzero value is shown as a number.
    if (modem >= 1 && modem <= kModemStatusLast) ev.lines.emplace_back(Text(kModemTexts[modem - 1]));
    else if (modem != 0) ev.lines.push_back(TextF(IDS_XP_MODEM_UNKNOWN, modem));
    if (bus != 0) ev.lines.push_back(Hex2(bus));
    if (b[kPosDetail] != 0) ev.lines.push_back(DetailLine(b.data()));
    // The separator and the entries appear only when the block has a nonzero byte at position 10.
    if (block && length > kPosEntries && block[kPosEntries] != 0) {
        ev.lines.emplace_back(kEntrySeparator);
        for (std::string& line : EntryLines(block, length)) ev.lines.push_back(std::move(line));
    }
    return ev;
}

// The same bytes as EvaluateErrors with no texts: the bus code, the detail line and the entries.
std::vector<std::string> RawErrorLines(const uint8_t* block, size_t length) {
    const std::array<uint8_t, kErrorBlockMin> b = ErrorHead(block, length);
    std::vector<std::string> lines;
    if (b[kPosBusError] != 0) lines.push_back(Hex2(b[kPosBusError]));
    if (b[kPosDetail] != 0) lines.push_back(DetailLine(b.data()));
    if (block)
        for (std::string& line : EntryLines(block, length)) lines.push_back(std::move(line));
    return lines;
}

// ---- Boot setting ---------------------------------------------------------------------------------------

std::optional<uint8_t> BootCode(BootButton button, BootVia via) {
    // A 0 in the table, such as the last button's Modem column, means no code.
    const uint8_t code = kBootCodes[static_cast<size_t>(button)][static_cast<size_t>(via)];
    if (code == 0) return std::nullopt;
    return code;
}

// ---- The page ---------------------------------------------------------------------------------------------

class ExtraPage::BusyScope {
public:
    // A scope opened while another handler is busy leaves every piece of state alone, and Runs()
    // then returns false.
    explicit BusyScope(ExtraPage& page) : page_(page), entered_(!page.busy_) {
        if (!entered_) return;
        page_.busy_ = true;
        // Cleared at the start, so any early return leaves the handler counted as failed.
        page_.lastOk_ = false;
        page_.EnableButtons(false);
        page_.view_.SetBusy(true);
    }
    // Restores in the reverse order of the constructor, on every return path of the handler.
    ~BusyScope() {
        if (!entered_) return;
        page_.view_.SetBusy(false);
        page_.EnableButtons(true);
        page_.busy_ = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    // Whether the handler may run: no other exchange runs and the port is one the page serves.
    bool Runs() const { return entered_ && PortAllowed(); }

private:
    ExtraPage& page_;
    const bool entered_;
};

ExtraPage::ExtraPage(View& view) : view_(view) {}

void ExtraPage::EnableButtons(bool on) {
    // The controls in kUnavailable are disabled after the group, so they stay disabled even when
    // on is true.
    for (std::string_view b : kButtons) view_.Enable(b, on);
    for (std::string_view c : xp::kUnavailable) view_.Enable(c, false);
}

void ExtraPage::ShowGroups() {
    // The option groups appear only after a successful check and only for the command-line options
    // given.
    const ToolApp& app = App();
    for (std::string_view c : kAlwaysShown) view_.Show(c, true);
    for (std::string_view c : kCheckShown) view_.Show(c, checked_);
    const bool tuning = checked_ && app.HasOption("-TUNING");
    const bool ras = checked_ && app.HasOption("-RAS");
    const bool dpfull = checked_ && app.HasOption("-dpfull");
    for (std::string_view c : kTuningShown) view_.Show(c, tuning);
    for (std::string_view c : kRasShown) view_.Show(c, ras);
    for (std::string_view c : kDpfullShown) view_.Show(c, dpfull);
    view_.Show(xp::kTestText, tuning || dpfull);
    view_.Show(xp::kDraxelDefault, checked_ && app.HasOption("-NOT"));
    // Shown only when "-BootSTRAP" is given and "-BOOTSTRAP" is not.
    view_.Show(xp::kBootstrap, checked_ && app.HasOption("-BootSTRAP") && !app.HasOption("-BOOTSTRAP"));
    view_.Show(xp::kSetIp, checked_ && app.HasOption("-BSREAD"));
    for (std::string_view c : kDisplayControls) view_.Show(c, displayShown_);
}

void ExtraPage::Shown() {
    // Each visit to the page starts without a link port open.
    if (PortAllowed()) App().CloseLinkPort();
    view_.SetItems(xp::kBusMode, Items(kBusItems, std::size(kBusItems)));
    view_.SetItems(xp::kDpGroup, Items(kDpItems, std::size(kDpItems)));
    view_.SetItems(xp::kLanguage, Items(kLanguageItems, std::size(kLanguageItems)));
    view_.SetItems(xp::kQuintra, Items(kQuintraItems, std::size(kQuintraItems)));
    for (std::string_view c : kOnOffCombos) view_.SetItems(c, Items(kOnOffItems, std::size(kOnOffItems)));
    // Each visit needs a new check before the option groups and the display controls return.
    checked_ = false;
    displayShown_ = false;
    ShowGroups();
    // While a handler is still running, its BusyScope re-enables the buttons when it ends.
    if (!busy_) EnableButtons(true);
}

void ExtraPage::Hidden() {
    if (PortAllowed()) App().CloseLinkPort();
}

void ExtraPage::FillPage(const ExtraSettings& s) {
    const bool dpfull = DpFull();
    view_.SetText(xp::kWait, std::to_string(s.wait));
    view_.SetChecked(xp::kHemlin, s.hemlin);
    // The A20 box is ticked and enabled only while the teleservice function is active.
    view_.SetChecked(xp::kA20, s.teleserviceActive && s.a20);
    view_.Enable(xp::kA20, s.teleserviceActive);
    // An enum value with no matching item leaves the combo's text unchanged.
    for (size_t i = 0; i < std::size(kBusModes); ++i)
        if (kBusModes[i] == s.busMode) view_.SetText(xp::kBusMode, Text(kBusItems[i]));
    view_.SetText(xp::kDpGroup, Text(dpfull && s.dp ? IDS_XP_DP_DP : IDS_XP_DP_MPI));
    view_.SetText(xp::kLanguage, Text(kLanguageItems[s.language == 1 ? 1 : 0]));
    for (size_t i = 0; i < std::size(kQuintraModes); ++i)
        if (kQuintraModes[i] == s.quintra) view_.SetText(xp::kQuintra, Text(kQuintraItems[i]));
    const bool on[] = {s.s7s7, s.s7s5, s.statVar, s.watchdog, s.gprsClock};
    for (size_t i = 0; i < std::size(kOnOffCombos); ++i) view_.SetText(kOnOffCombos[i], Text(on[i] ? IDS_XP_ON : IDS_XP_OFF));
    view_.SetChecked(xp::kErrDisplay, s.errDisplay);
}

std::optional<ExtraSettings> ExtraPage::ReadPage(const ExtraSettings& read) {
    // Starts from the adapter's values, so an empty wait or a combo showing no known item keeps
    // what was read.
    ExtraSettings s = read;
    const std::string waitField = view_.GetText(xp::kWait);  // Trim views into it
    const std::string_view wait = Trim(waitField);
    if (!wait.empty()) {
        const bool digits = wait.size() <= kWaitMaxChars &&
                            std::all_of(wait.begin(), wait.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Non-digits or more than six characters become 1000, which the range test below rejects.
        // " 42 " gives 42, and "1000" is rejected.
        const unsigned long value = digits ? std::stoul(std::string(wait)) : kMaxWait + 1;
        if (value > kMaxWait) {
            Error(view_, IDS_XP_WAIT_RANGE);
            return std::nullopt;
        }
        s.wait = static_cast<uint16_t>(value);
    }
    s.hemlin = view_.IsChecked(xp::kHemlin);
    s.a20 = view_.IsChecked(xp::kA20);
    if (const int i = Selected(view_, xp::kBusMode, kBusItems, std::size(kBusItems)); i >= 0) s.busMode = kBusModes[i];
    if (const int i = Selected(view_, xp::kDpGroup, kDpItems, std::size(kDpItems)); i >= 0) s.dp = i == 1;
    if (const int i = Selected(view_, xp::kLanguage, kLanguageItems, std::size(kLanguageItems)); i >= 0)
        s.language = static_cast<uint8_t>(i);
    if (const int i = Selected(view_, xp::kQuintra, kQuintraItems, std::size(kQuintraItems)); i >= 0)
        s.quintra = kQuintraModes[i];
    bool* on[] = {&s.s7s7, &s.s7s5, &s.statVar, &s.watchdog, &s.gprsClock};
    for (size_t c = 0; c < std::size(kOnOffCombos); ++c)
        if (const int i = Selected(view_, kOnOffCombos[c], kOnOffItems, std::size(kOnOffItems)); i >= 0) *on[c] = i == 0;
    s.errDisplay = view_.IsChecked(xp::kErrDisplay);
    // Without "-dpfull" DP is never written as on.
    if (!DpFull()) s.dp = false;
    return s;
}

bool ExtraPage::OpenPort() {
    // The link's rate with 8 data bits, odd parity and 1 stop bit.
    if (App().OpenLinkPort(kLinkBaud, 8, 'O', 1) == 1) return true;
    // No message when the user cancelled the port access.
    if (!App().accessCancelled) Error(view_, IDS_XP_PORT_ACCESS);
    return false;
}

bool ExtraPage::ReadSettingsBlock(std::array<uint8_t, kSettingsBlockSize>& block) {
    const std::array<uint8_t, kSettingsBlockSize> request = SettingsReadRequest();
    std::vector<uint8_t> answer;
    const Xfer x = Exchange(request.data(), request.size(), answer);
    // The answer must hold a full block and start 01 55 "F"; any other shape is reported as a
    // receive failure.
    const bool good = x == Xfer::Ok && answer.size() >= kSettingsBlockSize && answer[0] == kHead0 &&
                      answer[1] == kHeadU && answer[2] == kLetterSettings;
    if (!good) {
        Error(view_, FailureText(x == Xfer::Ok ? Xfer::ReceiveFailed : x));
        return false;
    }
    std::copy_n(answer.begin(), kSettingsBlockSize, block.begin());
    return true;
}

bool ExtraPage::WriteSettings(const std::array<uint8_t, kSettingsBlockSize>& write, std::vector<uint8_t>& answer) {
    // Sent directly rather than through Exchange because the answer needs its own longer waits.
    if (SendTelegram(write.data(), write.size(), nullptr) != 1) {
        Error(view_, IDS_XP_SEND_FAILED);
        return false;
    }
    // The adapter stores the block before it answers: a longer wait, the link's time-out restored after it.
    const int32_t charTimeout = App().charTimeout;
    App().charTimeout = kWriteCharTimeoutMs;
    const Xfer x = Receive(answer, kWriteFirstByteMs);
    // Restored before the result is checked, so a failed receive also leaves the old time-out in
    // place.
    App().charTimeout = charTimeout;
    if (x != Xfer::Ok) {
        Error(view_, IDS_XP_RECEIVE_FAILED);
        return false;
    }
    return true;
}

bool ExtraPage::RestartAndAnnouncement() {
    if (SendTelegram(kRestart.data(), kRestart.size(), nullptr) != 1) {
        Error(view_, IDS_XP_SEND_FAILED);
        return false;
    }
    if (!ReadAnnouncement(view_)) {
        Error(view_, IDS_XP_RECEIVE_FAILED);
        return false;
    }
    return true;
}

// Failures go into the error list rather than a message box, because this runs inside Check and
// Transfer.
void ExtraPage::EvaluateErrorsOnPage() {
    view_.ListClear(xp::kErrorList);
    view_.SetText(xp::kErrorStatus, "");
    std::vector<uint8_t> answer;
    Xfer x = Exchange(kErrorRead.data(), kErrorRead.size(), answer);
    // Fewer than 10 bytes count as a receive failure.
    if (x == Xfer::Ok && answer.size() < kErrorBlockMin) x = Xfer::ReceiveFailed;
    if (x != Xfer::Ok) {
        view_.ListAppend(xp::kErrorList, Text(FailureText(x)));
        return;
    }
    const ErrorEvaluation ev = EvaluateErrors(answer.data(), answer.size());
    view_.SetText(xp::kErrorStatus, ev.status);
    for (const std::string& line : ev.lines) view_.ListAppend(xp::kErrorList, line);
}

void ExtraPage::Check() {
    BusyScope busy(*this);
    if (!busy.Runs() || !OpenPort()) return;
    // The flash offset is measured first and kept for the factory functions; offsetMeasured_
    // records that it came from the adapter.
    const std::optional<uint32_t> offset = ProbeFlashOffset();
    if (!offset) {
        Error(view_, IDS_XP_RECEIVE_FAILED);
        return;
    }
    flashOffset_ = *offset;
    offsetMeasured_ = true;
    std::array<uint8_t, kSettingsBlockSize> block;
    if (!ReadSettingsBlock(block)) return;
    settings_ = ParseSettingsBlock(block.data(), DpFull());
    FillPage(*settings_);
    EvaluateErrorsOnPage();
    // Set only after every step has succeeded, and only then are the option groups shown.
    checked_ = true;
    ShowGroups();
    lastOk_ = true;
}

void ExtraPage::Transfer() {
    BusyScope busy(*this);
    if (!busy.Runs() || !OpenPort()) return;
    std::array<uint8_t, kSettingsBlockSize> block;
    // The block is read again so that values the page cannot edit, such as the teleservice
    // function, come from the adapter.
    if (!ReadSettingsBlock(block)) return;
    const bool dpfull = DpFull();
    const ExtraSettings read = ParseSettingsBlock(block.data(), dpfull);
    std::optional<ExtraSettings> page = ReadPage(read);
    if (!page) return;
    // The teleservice flag is not on the page and always keeps the adapter's value.
    page->teleserviceActive = read.teleserviceActive;
    if (!read.teleserviceActive) page->a20 = false;  // "A20-Terminal" only with the teleservice function
    std::vector<uint8_t> answer;
    if (!WriteSettings(BuildSettingsWrite(*page, dpfull), answer)) return;
    // Any telegram answers the write; a teleservice-function block refills the page.
    if (answer.size() >= kSettingsBlockSize && answer[0] == kHead0 && answer[1] == kHeadU && answer[2] == kLetterSettings)
        settings_ = ParseSettingsBlock(answer.data(), dpfull);
    else
        settings_ = page;
    FillPage(*settings_);
    EvaluateErrorsOnPage();
    // The result depends on the restart and its announcement; the write and the refill have
    // already succeeded by this point.
    lastOk_ = RestartAndAnnouncement();
}

void ExtraPage::ReadErrors() {
    BusyScope busy(*this);
    if (!busy.Runs()) return;
    // Cleared before the port is opened, so old lines disappear even when the open fails.
    view_.ListClear(xp::kRawErrorList);
    if (!OpenPort()) return;
    std::vector<uint8_t> answer;
    Xfer x = Exchange(kErrorRead.data(), kErrorRead.size(), answer);
    // Fewer than 10 bytes count as a receive failure.
    if (x == Xfer::Ok && answer.size() < kErrorBlockMin) x = Xfer::ReceiveFailed;
    if (x != Xfer::Ok) {
        view_.ListAppend(xp::kRawErrorList, Text(FailureText(x)));
        return;
    }
    for (const std::string& line : RawErrorLines(answer.data(), answer.size())) view_.ListAppend(xp::kRawErrorList, line);
    lastOk_ = true;
}

bool ExtraPage::FetchDisplay() {
    // The "Modem" checkbox selects the large-display key codes.
    const bool large = view_.IsChecked(xp::kModem);
    // The Dis key's code, 00, asks for the current screen without pressing a key.
    const std::array<uint8_t, 7> request = {kHead0, kHeadU, kLetterKey, 0x00, 0x00, DisplayKeyCode(DisplayKey::Dis, large), 0x00};
    std::vector<uint8_t> answer;
    const Xfer x = Exchange(request.data(), request.size(), answer);
    const std::optional<std::string> text = x == Xfer::Ok ? DisplayText(answer.data(), answer.size(), large) : std::nullopt;
    if (!text) {
        Error(view_, FailureText(x == Xfer::Ok ? Xfer::ReceiveFailed : x));
        return false;
    }
    view_.SetText(xp::kDisplay, *text);
    return true;
}

void ExtraPage::Ras() {
    BusyScope busy(*this);
    if (!busy.Runs()) return;
    // The display controls are shown before the port is opened and stay visible even if the open
    // fails.
    displayShown_ = true;
    for (std::string_view c : kDisplayControls) view_.Show(c, true);
    if (!OpenPort()) return;
    lastOk_ = FetchDisplay();
}

void ExtraPage::Key(DisplayKey key) {
    BusyScope busy(*this);
    if (!busy.Runs() || !OpenPort()) return;
    const std::array<uint8_t, 7> request = {kHead0, kHeadU, kLetterKey, 0x00, 0x00,
                                            DisplayKeyCode(key, view_.IsChecked(xp::kModem)), 0x00};
    std::vector<uint8_t> answer;
    const Xfer x = Exchange(request.data(), request.size(), answer);
    if (x != Xfer::Ok) {
        Error(view_, FailureText(x));
        return;
    }
    // The key answer's content is ignored; the screen is fetched again to show the effect.
    lastOk_ = FetchDisplay();
}

void ExtraPage::Reset() {
    BusyScope busy(*this);
    if (!busy.Runs()) return;
    ToolApp& app = App();
    // The port is opened only if it is not already initialized, and only a port opened here is
    // closed again.
    const bool opened = !IsComInit(Port());
    if (opened && app.OpenLinkPort(kLinkBaud, 8, 'O', 1) != 1) {
        if (!app.accessCancelled) Error(view_, IDS_XP_OPEN_FAILED);
        return;
    }
    uint8_t record[16] = {};
    // A version record that IsRfc1006Record accepts stops the reset before anything is sent.
    if (LinkReadVersion(record) == 1 && IsRfc1006Record(record)) {
        Error(view_, IDS_XP_RFC1006);
        if (opened) app.CloseLinkPort();
        return;
    }
    std::vector<uint8_t> frame(kRestart.begin(), kRestart.end());
    frame.push_back(kDle);
    frame.push_back(kEtx);
    // The frame is the restart payload, DLE, ETX and a checksum over those bytes.
    frame.push_back(static_cast<uint8_t>(LinkChecksum(frame.data(), frame.size(), 1)));
    const uint32_t t = CharTimeout();
    bool done = false;
    // Each attempt clears the port, sends STX, expects DLE, sends the frame and expects DLE again;
    // up to five attempts are made.
    for (int attempt = 0; attempt < kResetAttempts && !done; ++attempt) {
        ComClr(Port());
        ComTxC(Port(), kStx);
        uint8_t b = 0;
        if (ComWaitC(Port(), &b, t) != 1 || b != kDle) continue;  // NAK, another byte or none
        ComTxBlock(Port(), frame.data(), static_cast<int>(frame.size()));
        done = ComWaitC(Port(), &b, t) == 1 && b == kDle;
    }
    if (done) Info(view_, IDS_XP_RESET_DONE);
    else Error(view_, IDS_XP_RECEIVE_FAILED);
    if (opened) app.CloseLinkPort();
    lastOk_ = done;
}

void ExtraPage::Boot(BootButton button, std::optional<BootVia> via) {
    BusyScope busy(*this);
    if (!busy.Runs()) return;
    // All four codes of that row are the same, so no way needs to be chosen.
    if (button == BootButton::Multimaster) {
        via = BootVia::Serial;  // the same code on every way
    } else if (!via) {
        const int chosen = view_.Choose(Text(IDS_XP_ACCESS_CAPTION), Text(IDS_XP_ACCESS_QUESTION),
                                        {Text(IDS_XP_VIA_LAN), Text(IDS_XP_VIA_USB), Text(IDS_XP_VIA_SERIAL),
                                         Text(IDS_XP_VIA_MODEM)});
        // A cancelled or out-of-range choice returns with lastOk_ still false.
        if (chosen < 0 || chosen > static_cast<int>(BootVia::Modem)) return;
        via = static_cast<BootVia>(chosen);
    }
    const std::optional<uint8_t> code = BootCode(button, *via);
    if (!code) {  // nothing is done
        // A code of 0 counts as success with nothing sent.
        lastOk_ = true;
        return;
    }
    ToolApp& app = App();
    // 1. An adapter in PPI mode listens at 9600 8E1: the restart brings it into its loader.
    app.CloseLinkPort();
    if (app.OpenLinkPort(kBootProbeBaud, 8, 'E', 1) != 1) {
        if (!app.accessCancelled) Error(view_, IDS_XP_PORT_ACCESS);
        return;
    }
    // The outcome only decides whether "p" is sent after the port is reopened.
    const bool restarted = SendTelegram(kRestart.data(), kRestart.size(), nullptr) == 1;
    // 2. Back at 19200 8O1; the restarted loader announces itself and "p" starts the firmware.
    app.CloseLinkPort();
    if (app.OpenLinkPort(kLinkBaud, 8, 'O', 1) != 1) {
        if (!app.accessCancelled) Error(view_, IDS_XP_PORT_ACCESS);
        return;
    }
    ComSetTXCWait(Port(), 0);
    if (restarted && ReadAnnouncement(view_)) ComTxC(Port(), kStartFirmware);
    // 3. Already set: only the restart.
    std::array<uint8_t, kSettingsBlockSize> block;
    if (!ReadSettingsBlock(block)) return;
    // The bus byte at position 11 already holds the code, so only a restart is needed.
    if (block[kPosBus] == *code) {
        if (!RestartAndAnnouncement()) return;
        ComDelay(kBootSettleMs);
        Info(view_, IDS_XP_BOOT_ALREADY_SET);
        lastOk_ = true;
        return;
    }
    // 4. The boot code written with the answer's teleservice function and 13-18.
    std::array<uint8_t, kSettingsBlockSize> write = WriteTemplate();
    write[kPosTeleservice] = block[kPosTeleservice];
    // The wait becomes 00 00, Hemlin and A20 are unticked and DP is FF. Positions 13-18 are copied
    // from the answer, and positions 19 and 20 keep the template's FF.
    write[kPosWait] = write[kPosWait + 1] = 0x00;
    write[kPosHemlin] = kUnticked;
    write[kPosA20] = kUnticked;
    write[kPosBus] = *code;
    write[kPosDp] = kNoDp;
    std::copy(block.begin() + kPosLanguage, block.begin() + kPosWatchdog + 1, write.begin() + kPosLanguage);
    std::vector<uint8_t> answer;
    if (!WriteSettings(write, answer) || !RestartAndAnnouncement()) return;
    ComDelay(kBootSettleMs);
    lastOk_ = true;
}

void ExtraPage::DraxelDefault() {
    BusyScope busy(*this);
    if (!busy.Runs()) return;
    // The offset measured by Check is passed only after a check has succeeded; before that it is
    // nullopt.
    lastOk_ = FactoryReset(view_, FactoryResetKind::Default, offsetMeasured_ ? std::optional(flashOffset_) : std::nullopt);
}

void ExtraPage::QuintraOff() {
    BusyScope busy(*this);
    if (!busy.Runs()) return;
    lastOk_ = FactoryReset(view_, FactoryResetKind::QuintraOff, offsetMeasured_ ? std::optional(flashOffset_) : std::nullopt);
}

void ExtraPage::HwConfig() {
    BusyScope busy(*this);
    if (!busy.Runs()) return;
    // Passes the field's text as entered; its parsing and the transfer happen in
    // TransferHardwareConfig.
    lastOk_ = TransferHardwareConfig(view_, view_.GetText(xp::kHwConfigText), flashOffset_);
}

void ExtraPage::Memory() {
    BusyScope busy(*this);
    if (!busy.Runs()) return;
    lastOk_ = DumpMemory(view_, flashOffset_);
}

void ExtraPage::FpgaTest() {
    BusyScope busy(*this);
    if (!busy.Runs() || !OpenPort()) return;
    std::vector<uint8_t> answer;
    Xfer x = Exchange(kFpgaTestRequest.data(), kFpgaTestRequest.size(), answer);
    // The answer needs at least 8 bytes: the dword at 3-6 and a count at 7.
    if (x == Xfer::Ok && answer.size() < 8) x = Xfer::ReceiveFailed;
    if (x != Xfer::Ok) {
        Error(view_, FailureText(x));
        return;
    }
    char s[32];
    // The dword as 8 hex digits and the byte as a 3-digit decimal, for example "0000ABCD - 016".
    std::snprintf(s, sizeof s, "%08lX - %03d", AnswerDword(answer), static_cast<int>(answer[7]));
    view_.SetText(xp::kTestText, s);
    lastOk_ = true;
}

void ExtraPage::LedTest() { Test(kLedTestKind); }
void ExtraPage::RamTest() { Test(kRamTestKind); }

void ExtraPage::Test(uint8_t kind) {
    BusyScope busy(*this);
    if (!busy.Runs()) return;
    // The field holds a test value, or the result of the last test (then no value is sent).
    const std::string testField = view_.GetText(xp::kTestText);  // Trim views into it
    const std::string_view text = Trim(testField);
    uint16_t value = 0;
    // An empty field or the last test's AA000000 or EE000000 sends 0. Any other eight-digit result
    // fails the four-digit check below.
    if (!text.empty() && text != kTestResultOk && text != kTestResultError) {
        const bool hex = text.size() <= kTestValueDigits && std::all_of(text.begin(), text.end(), [](char c) {
                             return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                         });
        if (!hex) {
            Error(view_, IDS_XP_TEST_VALUE_BAD);
            return;
        }
        // Up to four hex digits: "1F" gives 0x001F, sent as 00 1F at positions 4-5.
        value = static_cast<uint16_t>(std::stoul(std::string(text), nullptr, 16));
    }
    if (!OpenPort()) return;
    const std::array<uint8_t, 7> request = {kHead0, kHeadU, kLetterLedRam, kind, static_cast<uint8_t>(value >> 8),
                                            static_cast<uint8_t>(value), 0x00};
    std::vector<uint8_t> answer;
    // Tests wait 4 character time-outs for the first byte instead of 10.
    Xfer x = Exchange(request.data(), request.size(), answer, kTestWaitFactor * CharTimeout());
    if (x == Xfer::Ok && answer.size() < 7) x = Xfer::ReceiveFailed;
    if (x != Xfer::Ok) {
        Error(view_, FailureText(x));
        return;
    }
    char s[16];
    std::snprintf(s, sizeof s, "%08lX", AnswerDword(answer));
    // The result replaces the test value, so the next press sends 0 when the result is AA000000 or
    // EE000000.
    view_.SetText(xp::kTestText, s);
    lastOk_ = true;
}

}  // namespace tv
