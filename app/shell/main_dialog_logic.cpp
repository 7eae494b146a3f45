/*
 * Computes the main window's decisions from ToolApp state and the string table without any
 * widgets. These cover the tab list, the title, the direct/tele time-out switch, whether the shown
 * settings differ from the stored ini file, and the about box's model list. ToggleDirect is the
 * only function that changes the app, and DirectButtonText reads the time-out it sets.
 */
#include "main_dialog_logic.h"

#include <cstdio>
#include <cstdlib>

#include "inifile.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {

bool ProductionMode(const ToolApp& app) { return app.HasOption("-LAGER"); }

std::vector<TabEntry> MainTabs(const ToolApp& app) {
    // Production mode ignores "-c- ZR" and "-Quintra" and returns only the production tab.
    if (ProductionMode(app)) return {{PageKind::Production, IDS_TAB_PRODUCTION, MenuKind::None}};
    std::vector<TabEntry> tabs = {
        {PageKind::Interface, IDS_TAB_INTERFACE, MenuKind::Help},
        {PageKind::Update, IDS_TAB_UPDATE, MenuKind::Help},
        {PageKind::Teleservice, IDS_TAB_TELESERVICE, MenuKind::PhoneBook},
        {PageKind::Language, IDS_TAB_LANGUAGE, MenuKind::Help},
        {PageKind::Extra, IDS_TAB_EXTRA, MenuKind::Help},
    };
    // Optional tabs come after the five fixed ones, Multi before Quintra when both options are
    // given.
    if (app.HasOption("-c- ZR")) tabs.push_back({PageKind::Multi, IDS_TAB_MULTI, MenuKind::Help});
    if (app.HasOption("-Quintra")) tabs.push_back({PageKind::Quintra, IDS_TAB_QUINTRA, MenuKind::Help});
    return tabs;
}

std::string MainTitle(std::string_view suffix) {
    std::string title = std::string(Text(IDS_MAIN_TITLE)) + kProgramVersion;
    if (!suffix.empty()) title += " " + std::string(suffix);
    return title;
}

int ToggleDirect(ToolApp& app) {
    // The switch looks only at the character time-out. Any value other than the direct one,
    // including a setting from elsewhere, switches to direct.
    if (app.charTimeout == kDirectCharTimeout) {
        app.charTimeout = kRemoteCharTimeout;
        app.longTimeout = kRemoteLongTimeout;
        return IDS_MAIN_TELE;
    }
    app.charTimeout = kDirectCharTimeout;
    app.longTimeout = kDirectLongTimeout;
    return IDS_MAIN_DIRECT;
}

int DirectButtonText(const ToolApp& app) {
    return app.charTimeout == kRemoteCharTimeout ? IDS_MAIN_TELE : IDS_MAIN_DIRECT;
}

int32_t BaudFromBoxText(std::string_view text) {
    // Only the first character counts: "38400" gives 38400, while "115200" and an empty box give
    // 19200.
    if (!text.empty() && text[0] == '3') return 38400;
    if (!text.empty() && text[0] == '5') return 57600;
    return 19200;
}

int PortNumberFromBoxText(std::string_view text) {
    std::string s(text);
    int number = 0;
    // "COM3" gives 3; "COM", "" or "LPT1" give 0.
    if (std::sscanf(s.c_str(), "COM%d", &number) != 1) return 0;
    return number;
}

bool SettingsChanged(const ToolApp& app, const PageValues& values, const IniFile& stored) {
    if (ProductionMode(app)) return false;
    // The page shows the language in use; while that is a fallback, the stored choice stands.
    const int16_t language = values.language == app.language ? app.LanguageSetting() : values.language;
    if (language != stored.GetInt("Settings", "Language", 0)) return true;
    // The stored port is counted from 0 and the box from 1, so a stored 2 matches "COM3". A
    // missing key (-1) matches an empty box (0).
    if (PortNumberFromBoxText(values.portBox) != stored.GetInt("Kommunikation", "Schnittstelle", -1) + 1) return true;
    if (values.tsVersion != stored.GetInt("Kommunikation", "TSVersion", 2)) return true;
    std::string baud = stored.GetString("Kommunikation", "Baudrate", "19200");
    // A stored baud rate that isn't a number reads as 0 and never matches, so it counts as
    // changed.
    return BaudFromBoxText(values.baudBox) != std::strtol(baud.c_str(), nullptr, 10);
}

std::string AboutModelList(const std::function<std::string(int kind)>& newestVersion) {
    struct Line {
        int textId, kind;
    };
    static const Line kLines[] = {
        {IDS_ABOUT_FENNIC, kAboutFennicKind}, {IDS_ABOUT_DRAXEL, 0}, {IDS_ABOUT_TEKKON, 7},
        {IDS_ABOUT_SULVIO, 0},                {IDS_ABOUT_QUINTRA, 6}, {IDS_ABOUT_MODRIX, 1},
        {IDS_ABOUT_TELVAR, 5},                {IDS_ABOUT_LANVOR, 3},  {IDS_ABOUT_KETREL, 4},
    };
    std::string list;
    // Each model's text is followed directly by the version newestVersion gives for its kind, in
    // this fixed order. Any separator must come from the texts themselves.
    for (const Line& line : kLines) list += std::string(Text(line.textId)) + newestVersion(line.kind);
    return list;
}

}  // namespace tv
