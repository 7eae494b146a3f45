// The update context: the state of the update page that the OS-file functions, the update engine,
// the update over USB and LAN and the update page share. The update page owns one instance for its
// lifetime; every operation of the update subsystem takes it by reference.
//
// Adapter facts:
//   secondGenFamily / modelCode / hardwareCode are written by VersionFromIdentifier (a version reply
//   starting with "h" or "H" marks the second-generation family, anything else but "m" clears it),
//   by the type byte of the version check and by the manual OS-file choice with "-NOBSCHECK".
//   modelCode is meaningful only while secondGenFamily is set.
//   blockProtocol is set by an "h" reply and never cleared by VersionFromIdentifier; whoever starts a
//   new version check decides when to clear it.
//
// Status output: StatusText sets the page's status line, steps the named bar and appends the text to
// the log list; LogText appends to the log list only. The log list is plain data (the log viewer
// shows it), so operations can be tested without a page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

class View;

// Names of the update page's controls as the view knows them (the dialog's control ids).
namespace upd {
inline constexpr std::string_view kStatusLine = "10294";
inline constexpr std::string_view kOverallBar = "10033";
inline constexpr std::string_view kAdapterVersion = "10259";
inline constexpr std::string_view kFileVersion = "10260";
inline constexpr std::string_view kLeftPicture = "10231";
inline constexpr std::string_view kVersionCheck = "10005";
inline constexpr std::string_view kUpdate = "10037";
inline constexpr std::string_view kFactorySettings = "10306";
inline constexpr std::string_view kPpiBootOff = "10311";
inline constexpr std::string_view kCancel = "11001";
inline constexpr std::string_view kWarning = "11000";
inline constexpr std::string_view kLogButton = "11054";
inline constexpr std::string_view kEmergencyLoader = "10312";
// Stage bars in the order of their labels.
inline constexpr std::string_view kResetBar = "10009";
inline constexpr std::string_view kSpecialLoaderBar = "10011";
inline constexpr std::string_view kSpecialLoaderBurnBar = "10014";
inline constexpr std::string_view kLoaderBar = "10018";
inline constexpr std::string_view kLoaderBurnBar = "10022";
inline constexpr std::string_view kMainProgramBar = "10026";
inline constexpr std::string_view kFinalResetBar = "10030";
}  // namespace upd

// Version text meaning "unknown".
inline constexpr const char* kUnknownVersion = "V?.??";

struct UpdateContext {
    // Versions and the chosen OS file
    std::string rawAdapterVersion;                   // last reply after VersionFromIdentifier: "V1.72", "V..RL"
    std::string displayedAdapterVersion = kUnknownVersion;
    std::string displayedFileVersion = kUnknownVersion;
    std::string osPath;                              // chosen OS file, lower case; "" = none chosen

    // Memory images (LoadOsImages replaces all three together or clears them)
    std::vector<uint8_t> loaderImage;
    std::vector<uint8_t> mainProgramImage;
    std::vector<uint8_t> specialLoaderImage;

    // Adapter facts
    bool secondGenFamily = false;
    uint8_t modelCode = 0;        // 0..7 Draxel, Modrix, Pelcor, Lanvor, Ketrel, Telvar, Quintra, Tekkon
    char hardwareCode = 0;        // second character of an "h" reply; 0 = cleared
    bool largeFlashHardware = false;  // first-generation cable with 2 MB flash (set by the version check)
    bool blockProtocol = false;       // updated with DoDataBlock (set by an "h" reply)

    // Engine state
    bool inLoader = false;               // the adapter answered from its boot loader
    bool cancel = false;                 // "Abbruch" or Escape
    bool replaceSpecialLoader = false;
    bool fpgaCurrent = false;            // the FPGA region already equals the file
    uint32_t updateBaud = 19200;
    bool resetAt10000 = false;           // the final reset goes to address 0x10000
    bool busMode = false;                // hardware code bit 3
    bool specialFirstStep = false;       // V1.68 first-generation cable with an empty configuration area
    uint32_t flashOffset = 0;            // 0 or 0x80000
    bool configBackup = false;
    bool factoryResetDone = false;
    bool versionOk = false;              // the last version check reached the adapter

    // Forgets what the last check measured about the adapter (its loader state, flash offset,
    // reset address, bus mode, hardware code and first-generation flags): every check measures
    // them anew, so that nothing of an earlier adapter is applied to this one.
    void ClearAdapterFacts();
    // Where loader reads find the configuration areas (base + 0x3000 / 0x7000): the flash itself
    // in the boot loader, 0x80000 + flash offset in the update loader.
    uint32_t ConfigReadBase() const { return inLoader ? 0 : 0x80000 + flashOffset; }

    // The page's log list: status texts, character traces and log texts in order.
    std::vector<std::string> log;

    // Status line + one step of `bar` + log line.
    void StatusText(View& view, std::string_view text, std::string_view bar = upd::kOverallBar);
    void LogText(std::string_view text) { log.emplace_back(text); }
    // Sets the displayed file version and its field.
    void ShowFileVersion(View& view, std::string_view version);
};

}  // namespace tv
