// The interface page ("Schnittstelle"): choice of the COM port and link rate, the search of all
// sixteen COM ports for an adapter, and the Tele-Service version answer.
//
// The page talks to its widgets only through tv::View, by these control names:
//
//   "port"        port box "eingestellte Schnittstelle:" (drop-down list): SetItems gets the
//                 entries "COM1".."COM16", SetText the shown entry ("" = empty box); the page
//                 reads the shown entry with GetText.
//   "baud"        baud box "Baudrate" (drop-down, hidden): items "19.2kBaud", "38.4kBaud",
//                 "57.6kBaud"; SetText/GetText as for "port" (after a wake-up find it shows
//                 "09.6kBaud" or "19.2kBaud", which need not be an item).
//   "search"      the button "Suchen".
//   "label1".."label16"      the row labels "COM1".."COM16".
//   "progress1".."progress16" the rows' progress bars (range 0..100, step 5).
//   "status1".."status16"    the rows' status texts (initially "öffnen").
//   "row1".."row16"          enable / disable a whole row (label, bar and status text).
//   "ts0", "ts1", "ts2"      the radio buttons of the box "verwendete originale Tele-Service
//                            Software": "vor V5.0", "V5.0 und folgende", "jedesmal Fragen".
//   Main window buttons disabled during the search:
//   "IDOK"        "&Beenden"
//   "help"        "&?"
//   "direct"      "Direkt"
//
// Every change of a row's status text steps its progress bar once and calls View::Pump so the
// row is repainted at once. The search shows the wait cursor (View::SetBusy) for its whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tv {

class View;

namespace iface {
inline constexpr const char* kPortBox = "port";
inline constexpr const char* kBaudBox = "baud";
inline constexpr const char* kSearchButton = "search";
inline constexpr const char* kExitButton = "IDOK";
inline constexpr const char* kHelpButton = "help";
inline constexpr const char* kDirectButton = "direct";
inline constexpr int kRows = 16;
// Row controls, row 1..16.
std::string Label(int row);
std::string Progress(int row);
std::string Status(int row);
std::string Row(int row);
// Tele-Service radio button of answer 0..2.
std::string TeleService(int index);
}  // namespace iface

// "%02d.%01dkBaud" of a rate (19200 -> "19.2kBaud").
std::string RateName(uint32_t baud);

class InterfacePage {
public:
    // Search state of a port (COM1..COM16 = index 0..15).
    enum SearchState : int32_t {
        kNotTried = 0,
        kExists = 2,     // the port exists and can be opened
        kFound = 4,      // adapter found on this port
        kFailed = 16,    // missing, busy, or no answer
        kAwaitNak = 32,  // the adapter answered STX with DLE; waiting for its NAK
    };

    explicit InterfacePage(View& view);

    // On opening: rows reset, port box filled, selected port checked, baud box set.
    void Init();
    // "Suchen". 1 when an adapter was found (its port and rate are then in App()), else 0.
    int Search();
    // A selection in the port box: checks the shown port and makes it the selected one.
    void PortChosen();
    // A selection in the Tele-Service box (0 older, 1 V5.0 or newer, 2 ask every time).
    void TeleServiceChosen(int index);
    // On closing: the selected port and the link rate from the boxes' texts.
    void Close();

    int32_t State(int index) const { return state_.at(static_cast<size_t>(index)); }

private:
    void SetStatus(int index, const std::string& text);
    void SetRateStatus(int index, int textId, uint32_t shownBaud);
    int CheckPort(int16_t port);  // opens and closes; shows the busy/missing message on failure
    void ShowOpenError(int16_t port, bool accessDenied);
    void MarkOpenFailure(int index, bool accessDenied, bool noError);
    bool ProbeAtRate(uint32_t baud);
    bool EndPass(uint32_t baud, bool last);
    bool WakeUpPhase(uint32_t baud, uint32_t shownBaud);
    void Found(int index, uint32_t shownBaud, uint32_t linkBaud, bool byWakeUp);
    void SetControlsEnabled(bool on);

    View& view_;
    std::array<int32_t, iface::kRows> state_{};
    int found_ = -1;
};

}  // namespace tv
