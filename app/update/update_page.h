// The update page: shows the connected adapter's firmware version and the version of the OS file
// that would be loaded, runs the version check and the update, and owns the update context, the log
// list, the cancel flag and the page's enable rules. It talks to its controls only through the view
// (control names in update_context.h: upd::k...).
//
// The warning field (upd::kWarning) shows the found-device text after a version check and
// "Achtung: Update läuft ..." during an update; while the latter shows, the field's text colour is
// kWarningRed (0 otherwise). The page passes every output through its own view in front of the
// front end's, which follows the field's text, and tells the front end about a change of colour.
//
// Cancel: "Abbruch" and Escape raise the view's cancel flag (View::CancelRequested); the waits of
// the engine test it once a second, the version check also at its cancel points " [1]" .. " [9]".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "osfiles.h"
#include "update_context.h"
#include "update_output.h"
#include "view.h"

namespace tv {

class UpdateEngine;
class UpdateSequence;

// RGB 255, 64, 64 as the dialog framework stores a colour (0x00BBGGRR).
inline constexpr uint32_t kWarningRed = 0x004040FF;

// ---- Addresses, waits and version rules of the version check ----------------------------------

inline constexpr int kMaxPortIndex = 16;                 // Versionscheck only below
inline constexpr uint8_t kCheckTxcWait = 2;              // transmit pause during the check
inline constexpr int kVersionAttempts = 5;               // STX attempts of the version request
inline constexpr size_t kVersionRecordMax = 11;          // 01 "U" "h" x c c c c DLE ETX BCC
inline constexpr uint32_t kOldCableRates[2] = {9600, 19200};  // even-parity probe
inline constexpr size_t kOldCableMinChars = 6;           // an answer of at least this many characters
inline constexpr size_t kOldCableMaxChars = 32;          // collected at most
inline constexpr int kGreenCableMinVersion = 141;        // first-generation cables below: refused
inline constexpr int kFennicNoPauseVersion = 176;        // transmit pause 0 from this version on
inline constexpr int kFennicV168 = 168;
inline constexpr uint32_t kFennicProbeHigh = 0x1FF00;    // first-generation configuration probe
inline constexpr uint32_t kFennicProbeLow = 0x1180;
inline constexpr size_t kFennicMarkerOffset = 0x20;      // in the block at 0x1180: record byte 1A0
inline constexpr uint8_t kLargeFlashMarker = 0xEE;
inline constexpr uint32_t kConfigWaitStepMs = 5000;      // "noch 10s", "noch 5s"
inline constexpr uint32_t kFlashProbeLowAddress = 0x80000;
inline constexpr uint32_t kFlashProbeHighAddress = 0x180000;
inline constexpr uint32_t kUpperFlashOffset = 0x80000;
inline constexpr uint32_t kTypeBlock = 0x83180;          // + flash offset; the type byte is byte 34
inline constexpr size_t kTypeByteAt = 34;
inline constexpr uint32_t kQuintraBlock = 0x83100;       // + flash offset; byte 95 "S" or "\"
inline constexpr size_t kQuintraMarkerAt = 95;
inline constexpr int kQuintraMaxVersion = 242;
inline constexpr uint32_t kSpecialLoaderVersionBlock = 0x82FF8;  // + flash offset
inline constexpr const char* kCurrentSpecialLoader = "1.11";
inline constexpr int kConfigBackupBelow = 109;           // special loader version
inline constexpr int kLoaderKeepsConfigAbove = 108;      // in the boot loader: backup not needed above
inline constexpr uint32_t kLoaderSpecialVersionBlock = 0x2FF8;  // boot loader reads
inline constexpr uint32_t kLoaderTypeBlock = 0x3180;
inline constexpr uint32_t kAfterLoaderBMs = 20;
inline constexpr int kLanvorCountdownBelow = 132;
inline constexpr int kLanvorCountdownSeconds = 15;
inline constexpr size_t kPpiReplyMax = 7;
inline constexpr uint8_t kPpiOffCommand = 'p';
inline constexpr uint32_t kPpiOffSendMs = 100;           // for "p" to leave before the port closes
inline constexpr uint32_t kWakeBaud = 9600;

// One row of the type-byte table of the version check.
struct TypeByteRow {
    uint8_t modelCode;
    bool known;                 // the byte is in the table
    int renewSpecialLoaderBelow;  // version number; 0 = never
};
TypeByteRow TypeByteInfo(uint8_t typeByte);

// The warning field's text after the baud probe: "\n115,2KBaud" ... ("" for other rates).
std::string BaudSuffix(uint32_t baud);

class UpdatePage {
public:
    struct Hooks {
        // The main window's page switch controls ("&Beenden", tabs): off while an operation runs.
        std::function<void(bool)> enablePageControls;
        // Opens the log viewer on the page's log list.
        std::function<void(const std::vector<std::string>&)> showLog;
        // The warning field's text colour changed (kWarningRed or 0).
        std::function<void(uint32_t)> warningColour;
        // The port is a USB virtual port (unset: no).
        std::function<bool()> isUsbPort;
        // The emergency loader of LAN adapters (unset: the button does nothing).
        std::function<void()> emergencyLoader;
    };

    explicit UpdatePage(View& view);
    ~UpdatePage();
    UpdatePage(const UpdatePage&) = delete;
    UpdatePage& operator=(const UpdatePage&) = delete;

    Hooks hooks;

    // Page start: log list, enable rules of the buttons, warning field.
    void Start();
    // The page became visible: the Versionscheck rule again.
    void Shown();

    // Button handlers.
    void VersionCheck();
    void RunUpdate();
    void FactorySettings();
    void PpiBootOff();
    void ShowLog();
    void EmergencyLoader();
    // Double-click at `click` with the left picture at `leftPicture` (both in the page's coordinates).
    void DoubleClick(Point click, Rect leftPicture);

    UpdateContext& Context() { return ctx_; }
    const std::vector<std::string>& Log() const { return ctx_.log; }
    uint32_t WarningColour() const { return warningColour_; }
    // The view every output of the page goes through.
    View& PageView();
    UpdateOutput& Output() { return *out_; }
    UpdateSequence& Sequence() { return *sequence_; }

    // Whether Versionscheck is enabled now (the page's own record of the rule).
    bool VersionCheckEnabled() const { return versionCheckEnabled_; }
    // Whether the last version check enabled "Update".
    bool UpdateAllowed() const { return updateAllowed_; }
    // The status text of the failure that ended the last version check after the adapter answered
    // ("" when none did).
    const std::string& CheckFailure() const { return checkFailure_; }
    // The warning field's text as the page set it last ("" while hidden by a version check).
    const std::string& WarningText() const { return warningText_; }

private:
    class WarningView;
    class Operation;
    enum class Step { Go, Stop };  // Stop: cancelled at a cancel point

    UpdateEngine& Engine();
    void SetWarningColour(uint32_t colour);
    void EnablePageControls(bool on);
    bool PortUsable();
    void ApplyVersionCheckRule();
    void EnableVersionCheck(bool on);
    bool CancelPoint(int n);
    void Failure(const std::string& status, const std::string& message);
    bool OpenCheckPort(uint32_t baud, char parity);
    bool ReadVersionRecord(std::string& identifier);
    bool OldCableProbe(std::string& identifier);
    void TakeIdentifier(const std::string& identifier);
    void ShowWarning(const std::string& text);
    void ShowFound();
    bool ReadBlock(uint32_t address, uint8_t* block);
    bool PumpedWait(uint32_t ms);
    Step RunCheck();
    void ProbeFirstGenConfig();
    void WaitAndReadConfig();
    void ReadTypeAndLoader();
    void ReadInLoader();
    void ApplyTypeByte(uint8_t typeByte, bool quintraProbe);
    void ApplySpecialLoaderVersion(const uint8_t* block, bool inLoader);
    void EnableAfterOperation();
    bool IsUsb() const;
    bool IsLan() const;
    bool IsSerialCable() const;
    void ShowVersions();

    std::unique_ptr<WarningView> view_;
    UpdateContext ctx_;
    std::unique_ptr<UpdateOutput> out_;
    std::unique_ptr<UpdateSequence> sequence_;
    uint32_t warningColour_ = 0;
    std::string warningText_;
    bool versionCheckEnabled_ = false;
    bool updateAllowed_ = false;
    bool reply_ = false;      // the running check got a version reply
    std::string checkFailure_;  // status text of the failure that ended the last check
    bool cancelled_ = false;  // the running check stopped at a cancel point
    int depth_ = 0;           // operations running (a version check inside an update: 2)
    int32_t interfaceBaud_ = 19200;  // the link rate when the outermost operation started
    uint8_t savedPacing_ = 2;
};

}  // namespace tv
