// The main window's rules apart from any widget toolkit: which tabs exist, the title, the "Direkt"
// switch, the check for changed settings and the model list of the "about" box.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

class IniFile;
class ToolApp;

// Command and control numbers of the main window.
inline constexpr int kIdTabControl = 10000;
inline constexpr int kIdDirect = 10309;
inline constexpr int kCmdLanguage = 10219;         // posted by the language page; also its "Deutsch" button
inline constexpr int kIdLanguageEnglish = 10221;
inline constexpr int kCmdVersionHistory = 40003;   // "VERSION.TXT"
inline constexpr int kCmdVersionHistoryBs = 40004; // "VERSMPI.TXT"
inline constexpr int kCmdPhoneBookNew = 57600;     // new, open, close, save, save as: 57600..57604

inline constexpr int kStartTimerMs = 100;  // one-shot timer that shows the start page
inline constexpr int kStartTab = 3;        // the language page
inline constexpr int kBusyTab = 1;         // selected again while a long operation runs

inline constexpr const char* kVersionHistoryFile = "VERSION.TXT";
inline constexpr const char* kVersionHistoryBsFile = "VERSMPI.TXT";

enum class PageKind { Interface, Update, Teleservice, Language, Extra, Multi, Quintra, Production };
enum class MenuKind { None, Help, PhoneBook };

struct TabEntry {
    PageKind page;
    int textId;  // tab text in the string table
    MenuKind menu;
};

// "-LAGER" in the command line.
bool ProductionMode(const ToolApp& app);

// The tabs in their order: the normal five, "&Multi" with "-c- ZR", "Quintra" with "-Quintra";
// the single "LagerUpdate" tab in production mode.
std::vector<TabEntry> MainTabs(const ToolApp& app);

// "Tolvane V3.38", followed by a blank and the suffix when one is given.
std::string MainTitle(std::string_view suffix = {});

// The "Direkt" button: switches the link time-outs between direct and tele-network; returns the
// new button text (IDS_MAIN_DIRECT or IDS_MAIN_TELE).
int ToggleDirect(ToolApp& app);
// The button text for the current character time-out.
int DirectButtonText(const ToolApp& app);

// Rate of a baud box text by its first character: "3" 38400, "5" 57600, otherwise 19200.
int32_t BaudFromBoxText(std::string_view text);
// Number of a port box text "COM%d"; empty (or anything else) counts as 0.
int PortNumberFromBoxText(std::string_view text);

// What the interface page and the language page show when the window closes.
struct PageValues {
    int16_t language = 0;
    std::string portBox;
    int16_t tsVersion = 2;
    std::string baudBox;
};

// Whether the page values differ from the stored settings (never in production mode).
bool SettingsChanged(const ToolApp& app, const PageValues& values, const IniFile& stored);

// The model list of the "about" box: per model its line and the newest OS-file version, which
// newestVersion gives for a kind index (-1: the first generation's .UPD files).
std::string AboutModelList(const std::function<std::string(int kind)>& newestVersion);
inline constexpr int kAboutFennicKind = -1;

}  // namespace tv
