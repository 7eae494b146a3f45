// The application object: the process-wide link state shared by every page, the command-line
// options, the persisted settings and the link port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "view.h"

namespace tv {

// Answers of the access dialog "Zugriff" (connection type).
enum ConnectionType : int16_t {
    kConnNone = 0,
    kConnDirect = 1,
    kConnCancelled = 2,
    kConnTeleNetwork = 6,
    kConnModem = 7,
};

// Link time-outs (ms) per connection type.
inline constexpr int32_t kDirectLongTimeout = 60000;
inline constexpr int32_t kDirectCharTimeout = 2000;
inline constexpr int32_t kRemoteLongTimeout = 100000;
inline constexpr int32_t kRemoteCharTimeout = 60000;

inline constexpr const char* kProgramVersion = "3.38";

// The logo "OEM.BMP": 190 x 102 pixels, 4 bits each (two a byte, the left one in the high nibble),
// 16 palette colours.
inline constexpr int kLogoWidth = 190;
inline constexpr int kLogoHeight = 102;
inline constexpr int kLogoStride = 96;  // bytes per row, as stored in the file
inline constexpr int kLogoColours = 16;

// Modem dialling as OpenLinkPort needs it; filled by the modem code. Without one, choosing
// MODEM fails with result 0.
class ModemDialer {
public:
    virtual ~ModemDialer() = default;
    virtual bool ConfirmCall(View& view) = 0;   // the call dialog; false = not confirmed
    virtual bool Dial(View& view, int16_t port) = 0;
    virtual void HangUp() = 0;                  // drop and release a call that is up
};

// Starts outside programs (text viewer, system commands); tests replace it.
class Launcher {
public:
    virtual ~Launcher() = default;
    // Opens a text file in a viewer; the result is >= 32 on success, as the process start reports it.
    virtual int OpenTextFile(const std::string& path) = 0;
    virtual int Run(const std::string& command) = 0;
};

// Profile values of "Kommunikation" used by the modem, and "Settings"/"WindowPos".
struct ModemSettings {
    std::string hangUp = "ATH";                 // "Abwahl"
    std::string outsideLine;                    // "Amtkennung"
    std::string init = "&FE0L1M1Q0V1&C1S0=0";   // "Initialisierung"
    std::string phone;                          // "Telefon"
    int32_t dialTone = 0;                       // "Freizeichen"
    int32_t toneDialling = 0;                   // "MFV"
    int32_t callModemType = 0;                  // "AnrufModemTyp"
};

struct WindowPlacement {
    bool valid = false;
    unsigned flags = 0, showCmd = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0, left = 0, top = 0, right = 0, bottom = 0;
};

class ToolApp {
public:
    // State (names as the other modules use them)
    std::string commandLine;            // raw: the arguments joined with single blanks
    int16_t port = -1;                  // selected COM port, 0 = COM1; -1 none
    int32_t linkBaud = 19200;           // rate of the last successful OpenLinkPort (and "Baudrate")
    int32_t longTimeout = 0;            // ms; 0 until the connection type is settled
    int32_t charTimeout = 0;            // ms; the link's per-byte wait T
    int16_t connectionType = kConnNone;
    bool connectionPreset = false;
    bool modemConnected = false;
    bool accessCancelled = false;       // the last OpenLinkPort showed the access dialog and it was cancelled
    uint8_t pacing = 2;                 // handed to ComSetTXCWait after each OpenLinkPort
    int16_t language = 0;               // 0 German, 1 English: the language in use
    std::string helpFile;
    std::string languageFolder;         // language libraries and help files; "" = the executable's folder
    bool discard = false;               // don't store changed settings at shut-down
    int16_t tsVersion = 2;              // Tele-Service answer: 0 older, 1 V5.0+, 2 ask
    bool wakeUpFound = false;           // the search found the adapter by wake-up
    WindowPlacement windowPos;
    ModemSettings modem;
    // The "MultiUpdate" section as read (key, value), written back unchanged; its "LOGDir" value.
    std::vector<std::pair<std::string, std::string>> multiUpdate;
    std::string multiUpdateLogDir;      // "MultiUpdate"/"LOGDir", "" = not set
    bool loadLogo = true;               // front ends without a window skip the logo
    bool logoLoaded = false;
    std::vector<uint8_t> logoPixels;    // kLogoHeight rows top to bottom, kLogoStride bytes each
    std::vector<uint32_t> logoPalette;  // kLogoColours entries 0x00RRGGBB

    // Collaborators; the front end sets view before start-up.
    View* view = nullptr;
    std::unique_ptr<ModemDialer> modemDialer;  // null: MODEM fails
    std::unique_ptr<Launcher> launcher;

    // Start-up steps 1-4 (settings and language, logo, sockets); the front end then runs its main window.
    void StartUp(int argc, char** argv);
    // Shut-down: close the port, drop a modem call, save settings, release the language library.
    void ShutDown();

    void LoadSettings();
    void SaveSettings();
    int LoadLanguage(int16_t index);  // 1 loaded, 0 failed (built-in texts stay for German)
    // The index SaveSettings writes: the stored one while the run uses a fallback because its
    // library did not load, else the language in use.
    int16_t LanguageSetting() const;
    bool ReadLogo();                  // reads OEM.BMP; shows its message on failure
    int LogoPixel(int x, int y) const;  // palette index of a logo pixel (0 without a logo)
    void ShowVersionHistory(const std::string& fileName);

    bool HasOption(std::string_view option) const;
    // Path in the program folder; OS files in BS/ (or the "-BS=" folder); ".LOG"/".DL" in the log folder.
    std::string ProgramFilePath(const std::string& fileName, bool osFile) const;
    std::string ProgramFolder() const;   // data (OS files, logs, logo, version histories); with a final '/'
    std::string LanguageFolder() const;  // beside the executable unless languageFolder is set; final '/'
    std::string OsFolder() const;        // with a final '/'

    int OpenLinkPort(uint32_t baud, uint8_t dataBits, char parity, uint8_t stopBits);
    void CloseLinkPort();

    // Back to the state of a fresh start (tests).
    void Reset();

private:
    int16_t AskConnectionType();
    void* languageLibrary_ = nullptr;  // the loaded language library, null = built-in texts
    int16_t unloadedLanguage_ = -1;    // stored index whose library failed at LoadSettings, -1 none
    int16_t fallbackLanguage_ = 0;     // the language used instead
};

// The one application object.
ToolApp& App();

// Why the last open failed, from errno: what the program's messages distinguish.
enum class SysError { None, AccessDenied, Missing, Other };
SysError ClassifyError(int err);
SysError LastSystemError();

}  // namespace tv
