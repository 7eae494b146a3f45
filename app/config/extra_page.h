// The "&Extra" page: service functions of a directly attached adapter (ports below COM17). It reads
// and writes the adapter's teleservice-function block, drives the remote display and its keys,
// reads and explains the error codes, resets the adapter, sets its boot mode, and offers the
// factory functions of the configuration access and a few hardware tests. Every exchange is a
// telegram of the cable link (SendTelegram / ReceiveTelegram) on the application object's port.
//
// The page's logic talks to its controls only through the view; the names below are the controls
// as the view knows them. Radio groups are combo boxes whose items are the group's texts (the
// item texts come from the string table; SetText selects an item, GetText reads the selection).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view.h"

namespace tv {

// ---- Controls ----------------------------------------------------------------------------------

namespace xp {
// Buttons
inline constexpr std::string_view kCheck = "xp.check";              // "Adapter prüfen"
inline constexpr std::string_view kTransfer = "xp.transfer";        // "Übertragen"
inline constexpr std::string_view kReadErrors = "xp.readErrors";    // "Fehlercode lesen"
inline constexpr std::string_view kRas = "xp.ras";                  // "RAS"
inline constexpr std::string_view kKeyUp = "xp.key.up";             // "^"
inline constexpr std::string_view kKeyDown = "xp.key.down";         // "v"
inline constexpr std::string_view kKeyRight = "xp.key.right";       // ">"
inline constexpr std::string_view kKeyLeft = "xp.key.left";         // "<"
inline constexpr std::string_view kKeyOk = "xp.key.ok";             // "OK"
inline constexpr std::string_view kKeyEsc = "xp.key.esc";           // "ESC"
inline constexpr std::string_view kKeyDis = "xp.key.dis";           // "DIS"
inline constexpr std::string_view kReset = "xp.reset";              // "sende Reset an Kabel"
inline constexpr std::string_view kBootMpi = "xp.boot.mpi";         // "S7 300/400 MPI"
inline constexpr std::string_view kBootPpi9k6 = "xp.boot.ppi9k6";   // "S7-200 PPI9K6"
inline constexpr std::string_view kBootPpi19k2 = "xp.boot.ppi19k2"; // "S7-200 PPI19K2"
inline constexpr std::string_view kBootMultimaster = "xp.boot.multimaster";  // "S7-200 PPI Multimaster"
inline constexpr std::string_view kBootSonder = "xp.boot.sonder";   // "Sonder"
inline constexpr std::string_view kDraxelDefault = "xp.draxelDefault";  // "Draxel Default"
inline constexpr std::string_view kQuintraOff = "xp.quintraOff";    // "Quintra Mode AUS"
inline constexpr std::string_view kHwConfig = "xp.hwconfig";        // "HWConfig"
inline constexpr std::string_view kMemory = "xp.memory";            // "Speicher"
inline constexpr std::string_view kFpgaTest = "xp.fpgaTest";        // "FPGATst"
inline constexpr std::string_view kLedTest = "xp.ledTest";          // "LED Test"
inline constexpr std::string_view kRamTest = "xp.ramTest";          // "RAM Test"
inline constexpr std::string_view kModemTest = "xp.modemTest";      // "MODEM Test"
inline constexpr std::string_view kFlashRam = "xp.flashRam";        // "FlashRAM"
inline constexpr std::string_view kSend = "xp.send";                // "Send" (terminal line)
inline constexpr std::string_view kBootstrap = "xp.bootstrap";      // "Bootstrap"
inline constexpr std::string_view kSetIp = "xp.setIp";              // "SetIP"
// Fields
inline constexpr std::string_view kHwConfigText = "xp.hwconfigText";  // 24 hexadecimal digits
inline constexpr std::string_view kTestText = "xp.testText";        // test value / test result
inline constexpr std::string_view kDisplay = "xp.display";          // "LCDDisplay" (a click = key DIS)
inline constexpr std::string_view kModem = "xp.modem";              // check box "MODEM": large display
inline constexpr std::string_view kTermSend = "xp.term.send";       // terminal line: text to send
inline constexpr std::string_view kTermReceive = "xp.term.receive"; // terminal line: answer
inline constexpr std::string_view kWait = "xp.wait";                // "Wartezeit bis Senden" (0-999)
inline constexpr std::string_view kHemlin = "xp.hemlin";            // check box "Hemlin Version"
inline constexpr std::string_view kA20 = "xp.a20";                  // check box "A20-Terminal"
inline constexpr std::string_view kBootGroup = "xp.bootGroup";      // group "Booteinstellung" (the five buttons)
inline constexpr std::string_view kBusMode = "xp.busMode";          // combo: Automatisch Erkennen, MPI, PPI (direkt), PPIMultimaster (Modem)
inline constexpr std::string_view kDpGroup = "xp.dp";               // combo: MPI/PROFIBUS, DP V0/1/2
inline constexpr std::string_view kLanguage = "xp.language";        // combo: Deutsch, English
inline constexpr std::string_view kQuintra = "xp.quintra";          // combo: Quintra, AUS (Draxel), RS232
inline constexpr std::string_view kS7S7 = "xp.s7s7";                // combo: EIN, AUS
inline constexpr std::string_view kS7S5 = "xp.s7s5";                // combo: EIN, AUS
inline constexpr std::string_view kStatVar = "xp.statVar";          // combo: EIN, AUS
inline constexpr std::string_view kWatchdog = "xp.watchdog";        // combo: EIN, AUS
inline constexpr std::string_view kGprsClock = "xp.gprsClock";      // combo: EIN, AUS
inline constexpr std::string_view kErrDisplay = "xp.errDisplay";    // check box "ErrCode-Meldungen\nim Display anzeigen"
inline constexpr std::string_view kErrorStatus = "xp.errorStatus";  // status text of the error evaluation
inline constexpr std::string_view kErrorList = "xp.errorList";      // list of the error evaluation
inline constexpr std::string_view kRawErrorList = "xp.rawErrorList";  // list of "Fehlercode lesen"

// Controls of functions this version does not offer (the terminal line, "FlashRAM", "MODEM Test",
// "Bootstrap", "SetIP"): shown by their options like the others, but always disabled; their
// tooltip is the text IDS_XP_UNAVAILABLE ("nicht verfügbar in dieser Version").
inline constexpr std::array<std::string_view, 7> kUnavailable = {kSend,      kTermSend,  kTermReceive, kFlashRam,
                                                                 kModemTest, kBootstrap, kSetIp};
}  // namespace xp

// ---- Telegrams and the teleservice-function block ------------------------------------------------

inline constexpr size_t kSettingsBlockSize = 22;

// The page's settings as the teleservice-function block holds them.
enum class BusMode : uint8_t { Automatic = 0xFF, Mpi = 0xAA, PpiDirect = 0x55, PpiMultimaster = 0x88 };
enum class QuintraMode : uint8_t { Quintra = 0x53, Off = 0xFF, Rs232 = 0x5C };
struct ExtraSettings {
    bool teleserviceActive = false;  // position 5 AA
    uint16_t wait = 0;               // 7-8, 0-999 (FFFF read as 0)
    bool hemlin = false;             // 9
    bool a20 = false;                // 10
    BusMode busMode = BusMode::Automatic;  // 11
    bool dp = false;                 // 12: A4 "DP V0/1/2" (only with -dpfull)
    uint8_t language = 0;            // 13: 0 Deutsch, 1 English (FF read as 0)
    QuintraMode quintra = QuintraMode::Off;  // 14
    bool s7s7 = false, s7s5 = false, statVar = false, watchdog = false;  // 15-18: 53 EIN
    bool errDisplay = false;         // 19: 53
    bool gprsClock = false;          // 20: 35 EIN
    bool operator==(const ExtraSettings&) const = default;
};
// Reads a 22-byte block (the settings-read answer or the settings-write answer). Without
// `dpfull` the "MPI/PROFIBUS" group reads as MPI/PROFIBUS.
ExtraSettings ParseSettingsBlock(const uint8_t* block22, bool dpfull);
// The settings write: the template 01 55 46 57 00 FF FF 00 00 + 13 x FF filled from `s`
// (position 5 AA when `s.teleserviceActive` or `s.a20`, else 55; 12 FF without `dpfull`).
std::array<uint8_t, kSettingsBlockSize> BuildSettingsWrite(const ExtraSettings& s, bool dpfull);
// The settings read request: 01 55 46 3F 00 00 00 and 15 x FF.
std::array<uint8_t, kSettingsBlockSize> SettingsReadRequest();

// ---- Display ---------------------------------------------------------------------------------------

enum class DisplayKey { Up, Down, Right, Left, Ok, Esc, Dis };
// Key code for the small display (MODEM not ticked) or the large one.
uint8_t DisplayKeyCode(DisplayKey key, bool largeDisplay);
// The display answer (20 or 36 bytes: three header bytes, then 16 or 32 characters) as the field
// shows it: characters translated for the screen, "%8.8s\n%8.8s" or "%16.16s\n%16.16s". nullopt
// when the answer is shorter than the display needs.
std::optional<std::string> DisplayText(const uint8_t* answer, size_t length, bool largeDisplay);

// ---- Errors -----------------------------------------------------------------------------------------

// The error evaluation of an error block: the status text (bus-error or detail table) and the
// lines of the error list (modem status, the codes, the 8-character entries).
struct ErrorEvaluation {
    std::string status;
    std::vector<std::string> lines;
};
ErrorEvaluation EvaluateErrors(const uint8_t* block, size_t length);
// The raw list of "Fehlercode lesen".
std::vector<std::string> RawErrorLines(const uint8_t* block, size_t length);

// ---- Boot setting ------------------------------------------------------------------------------------

enum class BootButton { Mpi, Ppi19k2, Ppi9k6, Multimaster, Sonder };
enum class BootVia { Lan, Usb, Serial, Modem };
// The boot code of the table; nullopt for "Sonder" over a modem (nothing is done).
std::optional<uint8_t> BootCode(BootButton button, BootVia via);

// ---- The page ----------------------------------------------------------------------------------------

class ExtraPage {
public:
    explicit ExtraPage(View& view);

    // The page becomes visible / hidden: the port is closed; the visibility before a check.
    void Shown();
    void Hidden();

    // Button handlers (each disables the page's buttons while its exchange runs; a handler called
    // while another runs does nothing). Only for ports numbered below 16.
    void Check();
    // The write is built from the page's fields; a combo box that shows none of its items keeps
    // the value the transfer has just read.
    void Transfer();
    void ReadErrors();
    void Ras();
    void Key(DisplayKey key);
    void Reset();
    // Asks "Zugangspunkt" unless given (the CLI passes it; "PPI Multimaster" asks nothing).
    void Boot(BootButton button, std::optional<BootVia> via = std::nullopt);
    void DraxelDefault();
    void QuintraOff();
    void HwConfig();
    void Memory();
    void FpgaTest();
    void LedTest();
    void RamTest();

    // What the last check or transfer read (nullopt before).
    const std::optional<ExtraSettings>& Settings() const { return settings_; }
    // The flash offset the last check measured.
    uint32_t FlashOffset() const { return flashOffset_; }
    // Whether the last operation succeeded (for the command line's exit status).
    bool LastOk() const { return lastOk_; }

private:
    // Disables the page's buttons (and refuses a nested handler) while an exchange runs.
    class BusyScope;
    friend class BusyScope;
    void EnableButtons(bool on);
    void ShowGroups();
    void FillPage(const ExtraSettings& s);
    // The page's fields; a combo box that shows none of its items takes the value of `read`.
    // nullopt (after a message) when the waiting time is no number from 0 to 999.
    std::optional<ExtraSettings> ReadPage(const ExtraSettings& read);
    bool OpenPort();
    // Settings read: the answer's 22 bytes, or false after the failure's message.
    bool ReadSettingsBlock(std::array<uint8_t, kSettingsBlockSize>& block);
    // Settings write with the long answer wait; the answer's payload in `answer`.
    bool WriteSettings(const std::array<uint8_t, kSettingsBlockSize>& write, std::vector<uint8_t>& answer);
    bool RestartAndAnnouncement();
    void EvaluateErrorsOnPage();
    bool FetchDisplay();
    void Test(uint8_t kind);

    View& view_;
    std::optional<ExtraSettings> settings_;
    uint32_t flashOffset_ = 0;
    bool offsetMeasured_ = false;
    bool lastOk_ = false;
    bool busy_ = false;
    bool checked_ = false;     // a successful "Adapter prüfen" since the page was shown
    bool displayShown_ = false;  // "RAS" pressed since the page was shown
};

}  // namespace tv
