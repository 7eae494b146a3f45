/*
 * Runs the interface page through View control names: it fills and checks the port and rate boxes,
 * records the Tele-Service answer and searches the sixteen COM ports for an adapter. The search
 * goes in phases. First it opens each port at 19200 8 O 1. Then it sends an STX at three rates and
 * waits for DLE and then NAK. Last it tries an even-parity wake-up. Each port's progress is kept
 * in state_, and each step shows in its row. Several methods change ToolApp's port, linkBaud and
 * time-outs for the length of an open and then restore them; Found is the one place where a search
 * result is written into them.
 */
#include "interface_page.h"

#include <algorithm>

#include "link.h"
#include "main_dialog_logic.h"
#include "portlin.h"
#include "strings.h"
#include "toolapp.h"
#include "view.h"

namespace tv {
namespace {

constexpr uint32_t kCheckBaud = 19200;               // existence checks: 19200 8 O 1
constexpr uint32_t kProbeRates[] = {19200, 38400, 57600};
constexpr uint32_t kSecondChancePauseMs = 3500;      // before the second end pass
constexpr int kWakeTries = 3;
constexpr uint32_t kWakeBaudLow = 9600;              // first wake-up phase, even parity
constexpr uint32_t kWakeBaudHigh = 19200;            // second wake-up phase, even parity
constexpr uint32_t kAwakeBaud = 19200;               // a woken adapter answers at 19200 8 O 1
constexpr uint8_t kBootReplies[] = {'S', 'G', 'L'};  // first character of a woken adapter's reply
constexpr int kProgressMax = 100;
constexpr int kProgressStep = 5;
constexpr int32_t kPortChoiceCharTimeout = 2000;     // T while a chosen port is checked
constexpr int kTeleServiceAnswers = 3;

// Indexes are 0-based and names show index + 1, so index 0 gives the first port's name.
std::string PortText(int index) { return TextF(IDS_LINK_PORT_NAME, index + 1); }

bool IsComIndex(int index) { return index >= 0 && index < iface::kRows; }

// Opens a port for the link at 19200 8 O 1 and closes it again; the link rate stays as it was.
// accessDenied tells why it failed.
bool PortOpens(int16_t port, bool* accessDenied) {
    // OpenLinkPort opens app.port, so the port is swapped in for the check; the port and rate are
    // put back afterwards so the check leaves the selection as it was.
    ToolApp& app = App();
    const int16_t selected = app.port;
    const int32_t baud = app.linkBaud;
    app.port = port;
    const bool ok = app.OpenLinkPort(kCheckBaud, 8, 'O', 1) == 1;
    // The error is read straight after the failed open, before any other call could change it; the
    // port is closed only when it opened.
    if (accessDenied) *accessDenied = !ok && LastSystemError() == SysError::AccessDenied;
    if (ok) app.CloseLinkPort();
    app.port = selected;
    app.linkBaud = baud;
    return ok;
}

}  // namespace

namespace iface {
// Row control names are 1-based: Label(1) is "label1" and Progress(16) is "progress16".
std::string Label(int row) { return "label" + std::to_string(row); }
std::string Progress(int row) { return "progress" + std::to_string(row); }
std::string Status(int row) { return "status" + std::to_string(row); }
std::string Row(int row) { return "row" + std::to_string(row); }
std::string TeleService(int index) { return "ts" + std::to_string(index); }
}  // namespace iface

// Thousands and the hundreds digit: 19200 gives 19 and 2, "19.2kBaud"; 9600 gives 9 and 6,
// "09.6kBaud".
std::string RateName(uint32_t baud) {
    return TextF(IDS_LINK_RATE_NAME, static_cast<int>(baud / 1000), static_cast<int>(baud / 100 % 10));
}

InterfacePage::InterfacePage(View& view) : view_(view) {}

// index is 0-based and the controls are 1-based; each status change also steps the row's bar and
// pumps the view so the row repaints at once.
void InterfacePage::SetStatus(int index, const std::string& text) {
    view_.SetText(iface::Status(index + 1), text);
    view_.ProgressStep(iface::Progress(index + 1));
    view_.Pump();
}

void InterfacePage::SetRateStatus(int index, int textId, uint32_t shownBaud) {
    SetStatus(index, TextF(textId, static_cast<int>(shownBaud / 1000), static_cast<int>(shownBaud / 100 % 10)));
}

// The port name is added in brackets so the message says which port failed.
void InterfacePage::ShowOpenError(int16_t port, bool accessDenied) {
    std::string text = Text(accessDenied ? IDS_LINK_BUSY : IDS_LINK_MISSING);
    text += " [" + PortText(port) + "]";
    view_.Message(text, " ", Icon::Stop, Buttons::Ok);
}

int InterfacePage::CheckPort(int16_t port) {
    bool denied = false;
    if (PortOpens(port, &denied)) return 1;
    ShowOpenError(port, denied);
    return 0;
}

// found_ is reset, and every row is cleared, enabled and set to kNotTried before the boxes are
// filled.
void InterfacePage::Init() {
    ToolApp& app = App();
    found_ = -1;
    for (int i = 0; i < iface::kRows; ++i) {
        const int row = i + 1;
        view_.SetText(iface::Label(row), PortText(i));
        view_.SetText(iface::Status(row), "");
        view_.Enable(iface::Row(row), true);
        view_.ProgressRange(iface::Progress(row), 0, kProgressMax, kProgressStep);
        view_.ProgressPos(iface::Progress(row), 0);
        state_[static_cast<size_t>(i)] = kNotTried;
    }

    std::vector<std::string> ports;
    for (int i = 0; i < iface::kRows; ++i) {
        // The selected port is listed even if it cannot be opened now; every other port is listed
        // only if it opens at 19200 8 O 1, and it is closed again at once.
        if (i == app.port || ComOpen(static_cast<unsigned>(i), kCheckBaud, 8, 'O', 1)) {
            if (i != app.port) ComClose(static_cast<unsigned>(i));
            ports.push_back(PortText(i));
        }
    }
    view_.SetItems(iface::kPortBox, ports);
    view_.SetItems(iface::kBaudBox, {RateName(kProbeRates[0]), RateName(kProbeRates[1]), RateName(kProbeRates[2])});
    view_.Show(iface::kBaudBox, false);
    for (int i = 0; i < kTeleServiceAnswers; ++i) view_.SetChecked(iface::TeleService(i), i == app.tsVersion);

    // A selection outside COM1..COM16 leaves the port box empty.
    if (!IsComIndex(app.port)) {
        view_.SetText(iface::kPortBox, "");
    } else {
        // The check must not ask for the connection type: direct time-outs for its duration.
        const bool unsettled = app.charTimeout == 0;
        if (unsettled) {
            app.longTimeout = kDirectLongTimeout;
            app.charTimeout = kDirectCharTimeout;
        }
        view_.SetText(iface::kPortBox, CheckPort(app.port) ? PortText(app.port) : "");
        // Putting both time-outs back to 0 leaves the connection type unsettled after the check.
        if (unsettled) {
            app.longTimeout = 0;
            app.charTimeout = 0;
        }
    }
    // Shows the current link rate even when that text is not one of the box's items.
    view_.SetText(iface::kBaudBox, RateName(static_cast<uint32_t>(app.linkBaud)));
}

void InterfacePage::PortChosen() {
    ToolApp& app = App();
    // The box shows a 1-based number, so subtracting 1 gives the index; IsComIndex rejects
    // anything outside 0..15.
    const int chosen = PortNumberFromBoxText(view_.GetText(iface::kPortBox)) - 1;
    // T is raised to 2000 for the check and restored on every branch below.
    const int32_t savedT = app.charTimeout;
    app.charTimeout = kPortChoiceCharTimeout;
    // The chosen port becomes the selection only if it opens. Otherwise the previous selection
    // stays and is shown again if it still opens; if not, the box is emptied and app.port is left
    // as it was.
    if (IsComIndex(chosen) && CheckPort(static_cast<int16_t>(chosen))) {
        app.port = static_cast<int16_t>(chosen);
    } else if (IsComIndex(app.port) && PortOpens(app.port, nullptr)) {
        view_.SetText(iface::kPortBox, PortText(app.port));
    } else {
        view_.SetText(iface::kPortBox, "");
    }
    app.charTimeout = savedT;
}

void InterfacePage::TeleServiceChosen(int index) {
    if (index >= 0 && index < kTeleServiceAnswers) App().tsVersion = static_cast<int16_t>(index);
}

void InterfacePage::Close() {
    ToolApp& app = App();
    const int number = PortNumberFromBoxText(view_.GetText(iface::kPortBox));
    // A number outside 1..16 stores -1, meaning no port.
    app.port = static_cast<int16_t>(number >= 1 && number <= iface::kRows ? number - 1 : -1);
    // The rate is read from the baud box's text, so after a wake-up find it is the rate shown in
    // that box.
    app.linkBaud = BaudFromBoxText(view_.GetText(iface::kBaudBox));
}

void InterfacePage::SetControlsEnabled(bool on) {
    for (const char* c : {iface::kSearchButton, iface::kPortBox, iface::kBaudBox, iface::kExitButton,
                          iface::kHelpButton, iface::kDirectButton})
        view_.Enable(c, on);
}

// noError, an open that failed without a system error, is checked before accessDenied and gives
// the no-cable text.
void InterfacePage::MarkOpenFailure(int index, bool accessDenied, bool noError) {
    state_[static_cast<size_t>(index)] = kFailed;
    SetStatus(index, Text(noError ? IDS_LINK_NO_CABLE : accessDenied ? IDS_LINK_BUSY : IDS_LINK_MISSING));
    view_.Enable(iface::Row(index + 1), false);
}

// For a wake-up find the rates differ: 9600 is shown, but 19200 is stored as the link rate. Only a
// row found by wake-up stays enabled.
void InterfacePage::Found(int index, uint32_t shownBaud, uint32_t linkBaud, bool byWakeUp) {
    ToolApp& app = App();
    SetRateStatus(index, IDS_LINK_FOUND, shownBaud);
    view_.ProgressPos(iface::Progress(index + 1), kProgressMax);
    view_.Enable(iface::Row(index + 1), byWakeUp);
    state_[static_cast<size_t>(index)] = kFound;
    view_.SetText(iface::kPortBox, PortText(index));
    view_.SetText(iface::kBaudBox, RateName(shownBaud));
    app.port = static_cast<int16_t>(index);
    app.linkBaud = static_cast<int32_t>(linkBaud);
    app.wakeUpFound = byWakeUp;
    found_ = index;
}

// End pass over the ports whose adapter answered DLE: its NAK identifies it. The last pass
// gives up on ports that stay silent.
bool InterfacePage::EndPass(uint32_t baud, bool last) {
    // Only ports in kAwaitNak take part; ProbeAtRate left them open. Each one is waited on for up
    // to charTimeout.
    const uint32_t t = static_cast<uint32_t>(App().charTimeout);
    for (int i = 0; i < iface::kRows; ++i) {
        if (state_[static_cast<size_t>(i)] != kAwaitNak) continue;
        const unsigned port = static_cast<unsigned>(i);
        SetRateStatus(i, IDS_LINK_END_WAIT, baud);
        uint8_t b = 0;
        if (ComWaitC(port, &b, t)) {
            ComClose(port);
            // The first port to answer NAK ends the search; ports after it in this pass are not
            // read.
            if (b == kNak) {
                Found(i, baud, baud, false);
                return true;
            }
            state_[static_cast<size_t>(i)] = kFailed;
            SetStatus(i, Text(IDS_LINK_WRONG_END));
        } else {
            SetStatus(i, Text(IDS_LINK_NOTHING));
            // In the first pass a silent port stays open and in kAwaitNak so the second pass can
            // hear it; the last pass closes it and marks it failed.
            if (last) {
                ComClose(port);
                state_[static_cast<size_t>(i)] = kFailed;
            }
        }
    }
    return false;
}

// Every usable port is opened and sent its STX before any answer is awaited, so the ports' waits
// overlap and are not added end to end.
bool InterfacePage::ProbeAtRate(uint32_t baud) {
    ToolApp& app = App();
    // Sending pass: a lone STX on every usable port.
    for (int i = 0; i < iface::kRows; ++i) {
        if (state_[static_cast<size_t>(i)] != kExists) continue;
        SetRateStatus(i, IDS_LINK_PROBE, baud);
        app.port = static_cast<int16_t>(i);
        if (app.OpenLinkPort(baud, 8, 'O', 1)) {
            ComTxC(static_cast<unsigned>(i), kStx);
            SetRateStatus(i, IDS_LINK_STX_SENT, baud);
        } else {
            const SysError e = LastSystemError();
            MarkOpenFailure(i, e == SysError::AccessDenied, e == SysError::None);
        }
    }
    // Answer pass.
    const uint32_t t = static_cast<uint32_t>(app.charTimeout);
    bool answered = false;
    for (int i = 0; i < iface::kRows; ++i) {
        if (state_[static_cast<size_t>(i)] != kExists) continue;
        const unsigned port = static_cast<unsigned>(i);
        SetRateStatus(i, IDS_LINK_WAITING, baud);
        uint8_t b = 0;
        if (ComWaitC(port, &b, t)) {
            answered = true;
            SetRateStatus(i, IDS_LINK_BYTE_CAME, baud);
            if (b == kDle) {
                SetRateStatus(i, IDS_LINK_DLE_CAME, baud);
                state_[static_cast<size_t>(i)] = kAwaitNak;
            } else {
                SetRateStatus(i, IDS_LINK_WRONG_BYTE, baud);
                state_[static_cast<size_t>(i)] = kFailed;
                ComClose(port);
            }
        } else {
            ComClose(port);
            view_.Enable(iface::Row(i + 1), true);
            SetStatus(i, Text(IDS_LINK_NO_CABLE));
        }
    }
    // If no port sent any byte, the end passes are skipped and the caller moves on to the next
    // rate.
    if (!answered) return false;
    if (EndPass(baud, false)) return true;
    // A second end pass follows a pause of 3.5 s, for adapters slow to send their NAK.
    ComDelay(kSecondChancePauseMs);
    return EndPass(baud, true);
}

// Wake-up of adapters that listen with even parity at openBaud; a woken adapter answers an STX
// at 19200 8 O 1 with its boot reply.
bool InterfacePage::WakeUpPhase(uint32_t openBaud, uint32_t shownBaud) {
    ToolApp& app = App();
    for (int i = 0; i < iface::kRows; ++i) {
        const unsigned port = static_cast<unsigned>(i);
        // Up to three attempts per port. A wrong reply leaves kExists, so the port is tried again;
        // silence or an open failure ends its attempts.
        for (int attempt = 0; attempt < kWakeTries && state_[static_cast<size_t>(i)] == kExists; ++attempt) {
            SetRateStatus(i, IDS_LINK_PROBE, shownBaud);
            app.port = static_cast<int16_t>(i);
            if (!app.OpenLinkPort(openBaud, 8, 'E', 1)) {
                const SysError e = LastSystemError();
                MarkOpenFailure(i, e == SysError::AccessDenied, e == SysError::None);
                break;
            }
            // The wake-up goes out at even parity on openBaud; then the port is reopened at 19200
            // 8 O 1 before the STX is sent.
            LinkWake();
            app.CloseLinkPort();
            if (!app.OpenLinkPort(kAwakeBaud, 8, 'O', 1)) {
                const SysError e = LastSystemError();
                MarkOpenFailure(i, e == SysError::AccessDenied, e == SysError::None);
                break;
            }
            ComTxC(port, kStx);
            SetRateStatus(i, IDS_LINK_STX_SENT, shownBaud);
            SetRateStatus(i, IDS_LINK_END_WAIT, shownBaud);
            uint8_t b = 0;
            const bool came = ComWaitC(port, &b, static_cast<uint32_t>(app.charTimeout)) == 1;
            app.CloseLinkPort();
            // The adapter counts as woken only if the reply's first byte is 'S', 'G' or 'L'.
            if (came && std::find(std::begin(kBootReplies), std::end(kBootReplies), b) != std::end(kBootReplies)) {
                // It talks at 19200 8 O 1 from now on: that is the link rate to use.
                Found(i, shownBaud, kAwakeBaud, true);
                return true;
            }
            if (came) {
                SetStatus(i, Text(IDS_LINK_WRONG_END));
            } else {
                SetStatus(i, Text(IDS_LINK_NOTHING));
                state_[static_cast<size_t>(i)] = kFailed;
            }
        }
    }
    return false;
}

int InterfacePage::Search() {
    ToolApp& app = App();
    // The page's and main window's controls stay disabled, and the wait cursor shows, until the
    // search ends.
    SetControlsEnabled(false);
    view_.SetBusy(true);
    const int16_t remembered = app.port;
    const int32_t rememberedBaud = app.linkBaud;
    found_ = -1;

    // Existence phase.
    for (int i = 0; i < iface::kRows; ++i) {
        view_.ProgressPos(iface::Progress(i + 1), 0);
        SetStatus(i, Text(IDS_LINK_OPENING));
        // OpenLinkPort opens app.port, so each port is made the selected one in turn.
        app.port = static_cast<int16_t>(i);
        if (app.OpenLinkPort(kCheckBaud, 8, 'O', 1)) {
            state_[static_cast<size_t>(i)] = kExists;
            SetStatus(i, Text(IDS_LINK_OPENED));
            view_.Enable(iface::Row(i + 1), true);
            // Closed again at once; the probe phases reopen it.
            ComClose(static_cast<unsigned>(i));
        } else {
            const SysError e = LastSystemError();
            MarkOpenFailure(i, e == SysError::AccessDenied, e == SysError::None);
            // Once the open is cancelled, the remaining ports are not opened in this search.
            if (app.accessCancelled) break;  // this open asked for the connection type and was cancelled
        }
    }

    bool found = false;
    // Rates are tried in the order 19200, 38400, 57600, and the first find stops the loop.
    for (uint32_t rate : kProbeRates) {
        if ((found = ProbeAtRate(rate))) break;
    }
    // The wake-up runs only if no probe found an adapter, first at 9600 and then at 19200; it
    // tries only ports still in kExists.
    if (!found) found = WakeUpPhase(kWakeBaudLow, kWakeBaudLow);
    if (!found) found = WakeUpPhase(kWakeBaudHigh, kWakeBaudHigh);

    // Ports still waiting for a NAK when another port was found.
    for (int i = 0; i < iface::kRows; ++i)
        if (state_[static_cast<size_t>(i)] == kAwaitNak) ComClose(static_cast<unsigned>(i));

    // With no find, the port and rate saved at the start are restored; after a find, Found has
    // already stored the link rate.
    if (!found) {
        app.port = remembered;
        app.linkBaud = rememberedBaud;
    } else {
        app.port = static_cast<int16_t>(found_);
    }
    // Only the bars are reset; the status texts keep showing how each port ended.
    for (int i = 0; i < iface::kRows; ++i) view_.ProgressPos(iface::Progress(i + 1), 0);
    view_.SetBusy(false);
    SetControlsEnabled(true);
    return found ? 1 : 0;
}

}  // namespace tv
