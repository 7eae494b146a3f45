// The serial update engine: the building blocks that move an operating system into an adapter over
// its serial link (a real COM port or a virtual one), through Portlin on the selected port of the
// application object.
//
// Two wire protocols:
//  - the stage transfer: the stage's command character and a two-byte header, then raw
//    address-tagged 128-byte blocks, each answered by one character (first-generation cables, and
//    the renewal of a second-generation special loader);
//  - the block protocol (DoDataBlock): request frame = code, 24-bit address, 128 data bytes for
//    codes 0x08/0x10/0x20/0x80, 16-bit sum of everything before it (high byte first); answer ACK,
//    or a response frame = code, address, 128 data bytes for codes 0x08/0x10/0x40, 16-bit sum.
//
// The adapter's loader combines every data byte of a flash write (code 0x80) with kConfigMask
// before it stores it. Configuration data (the two areas, the hardware transfer's 0x3FF80
// write-back) therefore go out masked and land as the record holds them; the main program, the
// V1.72 patch blocks and a special loader go out exactly as the image holds them (so the FPGA
// check compares a read-back XOR kConfigMask with the image). Memory reads return the flash as
// stored. Reads address the flash at 0x80000 + flash offset while
// the adapter's update loader runs, at 0 in its boot loader ("Urloader"); writes always at 0.
//
// Every operation reports through UpdateOutput (status line, bars, log list) and honours the cancel
// flag inside its waits; waits block in Portlin (ComWaitC / ComDelay), never spin.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update_context.h"
#include "update_output.h"

namespace tv {

// ---- Wire constants ----------------------------------------------------------------------------

inline constexpr size_t kEngineBlock = 128;
inline constexpr uint8_t kCodeReset = 0x04;
inline constexpr uint8_t kCodeEcho2 = 0x08;
inline constexpr uint8_t kCodeEcho1 = 0x10;
inline constexpr uint8_t kCodeConfig = 0x20;
inline constexpr uint8_t kCodeRead = 0x40;
inline constexpr uint8_t kCodeWrite = 0x80;
inline constexpr uint8_t kConfigMask = 0xA7;

// The restart telegram (after the adapter's DLE, followed by its XOR block check).
inline constexpr std::array<uint8_t, 9> kRestartTelegram = {0x01, 0x55, 0x21, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03};

// ---- Time-outs, pauses and retry counts ----------------------------------------------------------

inline constexpr uint32_t kLongWaitThresholdMs = 10000;       // WaitForChar shows the long-wait text above
inline constexpr uint32_t kLongWaitThresholdModemMs = 30000;
inline constexpr uint32_t kWaitTickMs = 1000;                 // status / pump / cancel period of a wait
inline constexpr int kBlockAttempts = 4;                      // DoDataBlock
inline constexpr uint32_t kBlockAnswerMs = 10000;             // first answer of DoDataBlock
inline constexpr uint32_t kBlockAnswerModemMs = 30000;
inline constexpr uint32_t kBlockAckPauseMs = 20;              // after the ACK of a response frame
inline constexpr uint32_t kRecoveryPauseMs = 20;
inline constexpr uint32_t kRecoveryCharMs = 100;
inline constexpr int kLoaderRestartChars = 5;                 // "h" answer: characters awaited before "b"
inline constexpr uint32_t kLoaderRestartCharMs = 100;
inline constexpr int kStartAttempts = 5;                      // StartUpdateInAdapter STX attempts
inline constexpr int kRestartTelegramAttempts = 4;
inline constexpr int kLoaderProbeAttempts = 4;                // per probe rate
inline constexpr uint32_t kService130PauseMs = 20;
inline constexpr int kStageVersionAttempts = 3;
inline constexpr uint32_t kStageVersionPauseMs = 1000;
inline constexpr int kStageBlockAttempts = 4;
inline constexpr uint32_t kStageHeaderPauseMs = 40;           // around a header in the loader
inline constexpr uint32_t kStageRestartPauseMs = 40;          // before the header after an "S"
inline constexpr uint32_t kFirstGenBlockPauseMs = 20;         // first-generation cables below V1.76
inline constexpr int kSpecialFirstStepPauses = 3;
inline constexpr uint32_t kSpecialFirstStepPauseMs = 1000;
inline constexpr int kEchoPasses = 4;
inline constexpr uint32_t kAfterBPauseMs = 10;                // after the "b" answer
inline constexpr uint32_t kBaudSwitchPauseMs = 20;            // after reopening at a new rate
inline constexpr uint32_t kProbeEndPauseMs = 8000;
inline constexpr uint32_t kServiceBeforeMs = 100;             // NotifyService(6163)
inline constexpr uint32_t kServiceAfterMs = 3000;

// ---- Addresses ---------------------------------------------------------------------------------

inline constexpr uint32_t kLastBlockAddress = 0x3FF80;        // always written last
inline constexpr uint32_t kFpgaFirst = 0x20000, kFpgaEnd = 0x38000;
inline constexpr uint32_t kFpgaCheckAddress = 0xB7E00;        // + flash offset
inline constexpr uint32_t kFpgaImageOffset = 0x37E00;
inline constexpr uint32_t kLan108First = 0x38000, kLan108End = 0x3A000;
inline constexpr uint32_t kPatchAddress1 = 0xF986C0, kPatchAddress2 = 0xF8F800;
inline constexpr uint32_t kReadBase = 0x80000;                // update-loader reads of the flash
inline constexpr uint32_t kConfigArea1 = 0x3000, kConfigArea2 = 0x7000;
inline constexpr size_t kConfigAreaSize = 4096;
inline constexpr uint32_t kBootLoaderSize = 0x3000;

// The special first step's block goes out with the fixed check value 0x3F13 (its own byte sum is
// 0x4959; the value is sent as given, the answer is not awaited).
extern const std::array<uint8_t, 128> kSpecialFirstBlock;
extern const std::array<uint8_t, 128> kPatchBlock1;           // for 0xF986C0
extern const std::array<uint8_t, 128> kPatchBlock2;           // for 0xF8F800
inline constexpr uint16_t kSpecialFirstBlockSum = 0x3F13;
inline constexpr std::array<uint8_t, 5> kSpecialFirstHeader = {0x00, 0x01, 0xF9, 0x9D, 0x80};

// ---- Process-wide link flags -------------------------------------------------------------------

// Set by the version check when the cable answered only on the even-parity probe.
bool& OldCableMode();
// Set when DoDataBlock gave up on a block that the adapter refused with NAK; read and cleared by the
// update's end step (and the production station).
bool& FlashInconsistent();

// ---- Pure pieces (frames, ranges, replies) ----------------------------------------------------

// Request frame of DoDataBlock: 6 bytes, or 134 with data (data required for 0x08/0x10/0x20/0x80).
std::vector<uint8_t> BuildBlockRequest(uint8_t code, uint32_t address, const uint8_t* data128);
bool CodeCarriesData(uint8_t code);        // request: 0x08, 0x10, 0x20, 0x80
bool ResponseCarriesData(uint8_t code);    // response: 0x08, 0x10, 0x40
uint16_t Sum16(const uint8_t* bytes, size_t length);

// Completes a version reply whose first four characters are in `reply` (see WaitVersionReply);
// `next` reads one more character and returns false when none came. False when a character is
// missing. The rules are applied one after another on the reply as it stands:
//   first character not a digit: a fifth character is read;
//   a digit: the reply is shifted right by one and prefixed with "S";
//   a zero byte (now): one more character is read and the reply shifted left;
//   "SS": one more character is read and a point put at index 2;
//   "H": one more character is read and a point put at index 2;
//   "h": one more character is stored at index 5 and the reply ends there.
// Resulting lengths: 5 for "V1.72", "L1.70", "S1.70" and a four-character digit reply ("1.70"
// becomes "S1.70"); 5 for a reply led by a zero byte ("\0V1.72" gives "V1.72", six characters
// read); 6 for "SS", "H" and "h" replies ("h0" + four characters).
bool CompleteVersionReply(std::string& reply, const std::function<bool(uint8_t&)>& next);

// Which 128-byte blocks the transfers leave out.
bool SecondGenSkips(uint32_t address);  // below 0x4000, 0x7000..0x7FFF, 0xF000..0xFFFF
bool StageSkips(uint32_t address, bool secondGen, char command);
struct MainProgramPlan {
    uint32_t extent = 0;
    bool patchBlocks = false;           // V1.72: the two patch blocks first
    std::vector<uint32_t> addresses;    // block order, kLastBlockAddress not included
};
// extent by model code; LAN 1.08 gap when `versionReply` holds "1.08" from index 2 on (LAN only).
MainProgramPlan PlanMainProgram(uint8_t modelCode, int adapterVersionNumber, std::string_view versionReply,
                                bool fpgaCurrent);

// The correction table of CheckConfigAreas on the two records as read (counters compared without
// wrap-around, written modulo 65536), applied in order, each on the values the previous left:
//  1. area 2 unsound, area 1 sound, c1 < c2 (and c1 != c2 + 1): c1 := c2 + 1, rewrite area 1;
//  2. area 1 unsound, area 2 sound, c2 < c1 (and c2 != c1 + 1): c2 := c1 + 1, rewrite area 2;
//  3. both sound, c1 < c2, in the boot loader with the reset at 0x10000: area 1 := area 2 (area 1
//     keeps its marker), c1 := c2 + 1, rewrite area 1;
//  4. both sound, c1 > c2, not adjacent: area 1 := area 2 (keeping its marker), c1 := c2 + 1;
//  5. both sound, c1 < c2, not adjacent: area 2 := area 1 (keeping its marker), c2 := c1 + 1.
// A copy (3-5) is made only from the copy that the selection rule makes current, never from the
// older onto the newer one (that would throw away the settings in use; `refused` tells). Finally,
// when exactly one copy is sound and the selection rule would still pick the damaged one, the
// sound copy's counter is set so that it is picked, and it is rewritten.
// typeByte: from a sound area whose counter is not lower than the other's and whose byte 1A0 is
// not FF (area 2 first).
struct ConfigRecord;
struct AreaPair;
struct ConfigCorrection {
    bool rewrite1 = false, rewrite2 = false, refused = false;
    std::optional<uint8_t> typeByte;
};
ConfigCorrection CorrectConfigAreas(ConfigRecord& area1, ConfigRecord& area2, bool inLoader, bool resetAt10000);

// ---- The engine --------------------------------------------------------------------------------

class UpdateEngine {
public:
    // Works on the port selected in the application object, which the caller has opened.
    UpdateEngine(UpdateContext& ctx, UpdateOutput& out);

    UpdateContext& Context() { return ctx_; }
    UpdateOutput& Output() { return out_; }

    // Link settings as the engine uses them (the application object's, defaults while they are 0).
    uint32_t CharTimeout() const;
    uint32_t ResetTimeout() const;
    bool ModemLink() const;

    // One character within timeoutMs; the long-wait text, once a second the remaining time on
    // `bar`, pumping and the cancel test; a received character is logged "< %02X".
    bool WaitForChar(uint8_t& c, uint32_t timeoutMs, std::string_view bar = upd::kOverallBar);
    // The same without texts and log (the bytes of a response frame).
    bool ReadChar(uint8_t& c, uint32_t timeoutMs);

    // One block exchange, up to kBlockAttempts attempts. buffer: 128 bytes (may be null only for
    // code 0x04); response data overwrite it for codes 0x08, 0x10 and 0x40 only.
    // A block that every attempt failed fails, also when the adapter answered with NAK: the NAK
    // then sets FlashInconsistent and is logged as a block not taken; a write that was never
    // acknowledged is not reported as written.
    bool DoDataBlock(uint8_t code, uint32_t address, uint8_t* buffer);
    // A flash write of configuration data: the 128 bytes XORed with kConfigMask, code 0x80.
    bool WriteConfigBlock(uint32_t address, const uint8_t* data128);
    // A flash write of image bytes as they are, code 0x80.
    bool WriteProgramBlock(uint32_t address, const uint8_t* data128);

    // The first generation's block transfer of one 4096-byte area from `first`: 32 frames of
    // three address bytes, 128 data bytes and their 16-bit sum, each answered by ACK; up to
    // `attempts` sends per block, the port cleared before a repeat (not before the first send:
    // the area's header may not have left yet). "Hauptprogramm übertragen %04lX" per block and
    // the waits on `bar`.
    struct FirstGenAreaResult {
        enum Outcome { Done, WrongAnswer, NoAnswer, Cancelled } outcome = Done;
        bool firstBlock = false;  // the failing block was the area's first
    };
    FirstGenAreaResult SendFirstGenArea(uint32_t first, const uint8_t* data, int attempts, std::string_view bar);

    bool StartUpdateInAdapter();
    bool WaitVersionReply(std::string& reply, std::string_view bar);
    bool WaitReset(std::string& reply);
    bool StageTransfer(bool secondStage, char command, std::string_view burnBar, std::string_view transferBar);
    bool WriteMainProgram(std::string_view bar, std::string_view versionReply);
    bool CheckConfigAreas();
    // 115200, 57600, 38400, 19200, or 0 when even 19200 fails.
    uint32_t ProbeUpdateBaud();
    void Countdown(std::string_view text, int seconds);

    // The baud command: code 0x20, "b" and the rate as 32-bit big-endian.
    bool SendBaudCommand(uint32_t baud);
    // Reads the two configuration areas (32 blocks each) at base + 0x3000 / 0x7000.
    bool ReadConfigArea(int area, uint32_t base, std::vector<uint8_t>& record);
    // Writes a 4096-byte record to area 1 (0x3000) or 2 (0x7000), masked; false at the first failed block.
    bool WriteConfigArea(int area, const std::vector<uint8_t>& record);

    // Reopens the selected port (8 data bits, 1 stop bit).
    bool Reopen(uint32_t baud, char parity);
    void ClosePort();
    void Delay(uint32_t ms);
    // Milliseconds asked of Delay so far: the pauses the protocol prescribes.
    uint64_t PausedMs() const { return pausedMs_; }
    bool Send(const uint8_t* bytes, size_t length);
    bool SendByte(uint8_t b);
    void ClearPort();

    // Hooks to the update page and the configuration access. Unset hooks: no USB port, no
    // factory configuration beyond the rebuild of both areas, no OS-file search.
    struct Hooks {
        std::function<bool()> isUsbPort;                   // the port is a USB virtual port
        std::function<bool()> hostInterfaceFlag;           // rebuilt records mark a USB/virtual port
        // Searches the OS file of the adapter's kind again after the type byte changed it, and
        // reloads the images; false when that fails.
        std::function<bool()> reloadOsFiles;
    };
    Hooks hooks;

    // Both areas at the context's ConfigReadBase, with the status texts and failure logs of
    // CheckConfigAreas.
    bool ReadConfigAreas(AreaPair& out);
    // Writes the factory configuration over the areas as read (WriteFactoryAreas of the
    // configuration access); false with its log line when it failed or found no record.
    bool WriteFactoryConfiguration(const AreaPair& present);

private:
    bool Wait(uint8_t& c, uint32_t timeoutMs, std::string_view bar, bool trace);
    bool StageBlocks(const std::vector<uint8_t>& source, uint32_t extent, bool threeByteAddress,
                     bool oneByteSum, char command, const std::vector<uint8_t>& header, int statusId,
                     std::string_view bar, bool secondGen);
    void SendStageHeader(const std::vector<uint8_t>& header);
    bool EchoPasses();
    void Recover();
    unsigned Port() const;

    UpdateContext& ctx_;
    UpdateOutput& out_;
    uint64_t pausedMs_ = 0;
};

// Text of the last failed open: "kein Kabel angeschloßen", access denied, or the missing port.
std::string PortErrorText();

// ---- Virtual COM service notification ----------------------------------------------------------

inline constexpr uint32_t kServiceMessage = 1118;  // 0x045E
inline constexpr uint16_t kNotifyUpdateOn = 2069;
inline constexpr uint16_t kNotifyUpdateOff = 6163;
inline constexpr uint16_t kNotifyVersionCheck = 6168;
inline constexpr uint16_t kNotifyV130 = 2071;

// The service window's socket: a Unix datagram socket named after the window title ("Ostric",
// "Vantric") in $XDG_RUNTIME_DIR, or /tmp when that is not set. The datagram is 12 bytes: the
// message number, the first parameter (the code) and the second (0), each 32-bit little-endian.
std::string ServiceSocketPath(std::string_view windowTitle);
std::array<uint8_t, 12> ServiceDatagram(uint16_t code);
// Posts the code to "Ostric", else "Vantric"; nothing when neither socket exists. For 6163 the
// program waits 100 ms before and 3000 ms after posting. Returns whether it was posted.
bool NotifyService(uint16_t code);

}  // namespace tv
