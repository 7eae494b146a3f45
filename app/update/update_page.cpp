/*
 * Drives the update page. Its buttons start a version check, an update, factory settings or
 * PPI-BOOT off, each wrapped in an Operation that restores the link baud and pacing and closes the
 * port when the outermost one ends. RunCheck walks the numbered check steps over the link: a
 * framed version request, then the boot loader's reset reply, then the old-cable probe, followed
 * by baud, configuration and type reads that fill the shared UpdateContext. Failure and
 * CancelPoint end a check early. VersionCheck then fills the bars, decides whether an update is
 * allowed and re-enables the controls. The page's view wraps the front end's so that the warning
 * colour follows the warning text.
 */
#include "update_page.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "config_access.h"
#include "engine.h"
#include "portlin.h"
#include "strings.h"
#include "toolapp.h"
#include "update_page_link.h"
#include "update_sequence.h"

namespace tv {
namespace {

constexpr uint8_t kStxByte = 0x02;
constexpr uint8_t kDleByte = 0x10;
constexpr uint8_t kNakByte = 0x15;
// A third record byte of 'h' selects the longer record of the second generation.
constexpr uint8_t kAnnounce = 'h';
constexpr uint8_t kRecordStart = 0x01;
constexpr uint8_t kRecordU = 'U';
constexpr size_t kFirstGenRecord = 10;  // 01 "U" "V" c c c c DLE ETX BCC
// The version request after the adapter's DLE (its XOR block check follows).
constexpr std::array<uint8_t, 9> kVersionRequest = {0x01, 0x55, 0x56, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03};

// Model codes of the second-generation family.
constexpr uint8_t kDraxel = 0, kModrix = 1, kLanvor = 3, kKetrel = 4, kTelvar = 5, kQuintra = 6;

// The port number cast through 16 bits, so a negative port wraps; e.g. -1 becomes 65535.
unsigned PortIndex() { return static_cast<unsigned>(static_cast<uint16_t>(App().port)); }

// Case-insensitive suffix test. An end longer than the text never matches, and an empty end always
// does.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && ToLowerAscii(text.substr(text.size() - end.size())) == ToLowerAscii(end);
}

// Two raw replies are shown under other names; every other reply is shown as it came.
std::string Displayed(const std::string& raw) {
    if (raw == "V..RL") return "URLd";
    if (raw == "V..LC") return "PLC";
    return raw;
}

}  // namespace

// The model starts at code 0 before the lookup, and known reports whether the type byte was
// recognised. renew is the adapter version number below which ApplyTypeByte marks the special
// loader for replacement; e.g. model 5 with version number 120 is below 123 and gets marked.
// Models without a case get 0, which never marks.
TypeByteRow TypeByteInfo(uint8_t typeByte) {
    uint8_t model = kDraxel;
    const bool known = page_link::ModelOfTypeByte(typeByte, &model);
    int renew = 0;
    switch (model) {
        case kTelvar: renew = 123; break;
        case kLanvor: renew = 127; break;
        case kModrix: renew = 153; break;
        case kDraxel: renew = 168; break;
        default: break;
    }
    return {model, known, renew};
}

// Rates other than the four listed give an empty suffix, which leaves the warning text as it was.
std::string BaudSuffix(uint32_t baud) {
    switch (baud) {
        case 115200: return Text(IDS_UPP_BAUD_115200);
        case 57600: return Text(IDS_UPP_BAUD_57600);
        case 38400: return Text(IDS_UPP_BAUD_38400);
        case 19200: return Text(IDS_UPP_BAUD_19200);
        default: return {};
    }
}

// ---- The page's view: everything passes to the front end's; the warning field's colour follows its text.

class UpdatePage::WarningView : public ForwardingView {
public:
    WarningView(View& inner, UpdatePage& page) : ForwardingView(inner), page_(page) {}

    void SetText(std::string_view control, std::string_view text) override {
        // The colour is red only while the field shows the running-update warning and 0 for any
        // other text; it is set before the text is forwarded.
        if (control == upd::kWarning) page_.SetWarningColour(text == Text(IDS_UPD_RUNNING_WARNING) ? kWarningRed : 0);
        ForwardingView::SetText(control, text);
    }
    void Show(std::string_view control, bool visible) override {
        // Hiding the field resets its colour; showing it leaves the colour alone.
        if (control == upd::kWarning && !visible) page_.SetWarningColour(0);
        ForwardingView::Show(control, visible);
    }

private:
    UpdatePage& page_;
};

// ---- An operation of the page: the link settings it changes are put back at its end ------------

class UpdatePage::Operation {
public:
    explicit Operation(UpdatePage& page) : page_(page) {
        // Only the outermost operation saves the link baud and pacing, so nested operations end
        // with the values from before the first one began.
        if (page_.depth_++ == 0) {
            page_.interfaceBaud_ = App().linkBaud;
            page_.savedPacing_ = App().pacing;
        }
    }
    ~Operation() {
        // Only the last operation to end closes the port and restores the settings. Meanwhile the
        // check also reads interfaceBaud_ as the rate at which it opens the port.
        if (--page_.depth_ == 0) {
            App().CloseLinkPort();
            App().linkBaud = page_.interfaceBaud_;
            App().pacing = page_.savedPacing_;
        }
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    UpdatePage& page_;
};

// ---- Page ---------------------------------------------------------------------------------------

UpdatePage::UpdatePage(View& view)
    : view_(std::make_unique<WarningView>(view, *this)),
      out_(std::make_unique<UpdateOutput>(ctx_, *view_)),
      sequence_(std::make_unique<UpdateSequence>(ctx_, *out_)) {
    // The sequence reaches the page only through these hooks, which capture this.
    auto& h = sequence_->hooks;
    h.versionCheck = [this] { VersionCheck(); };
    h.enablePageControls = [this](bool on) { EnablePageControls(on); };
    h.migrateAndBackup = [](UpdateEngine& engine) { return MigrateConfigForUpdate(engine); };
    h.isUsbPort = [this] { return IsUsb(); };
    // False when no host-interface check is installed; otherwise the check's own result.
    h.hostInterfaceFlag = [] { return HostInterfaceCheck() && HostInterfaceCheck()(); };
    // The OS images are loaded only when a newest file was found.
    h.reloadOsFiles = [this] { return FindNewestOsFile(ctx_, *view_) && LoadOsImages(ctx_, *view_); };
    // The engine uses the same USB test as the sequence.
    Engine().hooks.isUsbPort = h.isUsbPort;
}

UpdatePage::~UpdatePage() = default;

View& UpdatePage::PageView() { return *view_; }

UpdateEngine& UpdatePage::Engine() { return sequence_->Engine(); }

void UpdatePage::SetWarningColour(uint32_t colour) {
    // Only changes are forwarded, so a repeated text does not call the front end again.
    if (colour == warningColour_) return;
    warningColour_ = colour;
    if (hooks.warningColour) hooks.warningColour(colour);
}

void UpdatePage::EnablePageControls(bool on) {
    if (hooks.enablePageControls) hooks.enablePageControls(on);
}

// Without a front-end hook the port never counts as USB.
bool UpdatePage::IsUsb() const { return hooks.isUsbPort && hooks.isUsbPort(); }

// LAN means a second-generation adapter with model code 3 or 4; for the first generation modelCode
// is ignored.
bool UpdatePage::IsLan() const { return ctx_.secondGenFamily && (ctx_.modelCode == kLanvor || ctx_.modelCode == kKetrel); }

bool UpdatePage::IsSerialCable() const { return !IsUsb() && !App().modemConnected && !IsLan(); }

void UpdatePage::EnableVersionCheck(bool on) {
    versionCheckEnabled_ = on;
    view_->Enable(upd::kVersionCheck, on);
}

// Tests the port by opening it at 19200 baud, 8 data bits, odd parity, 1 stop bit and closing it
// at once. When the character timeout is 0, the direct-link timeouts are used for the test and
// reset to 0 afterwards. The link baud is put back in every case where the port index is in range.
bool UpdatePage::PortUsable() {
    ToolApp& app = App();
    // Indices outside 0..kMaxPortIndex-1 fail without touching the port.
    if (app.port < 0 || app.port >= kMaxPortIndex) return false;
    const bool defaults = app.charTimeout == 0;
    const int32_t baud = app.linkBaud;
    if (defaults) {
        app.longTimeout = kDirectLongTimeout;
        app.charTimeout = kDirectCharTimeout;
    }
    const bool opened = app.OpenLinkPort(19200, 8, 'O', 1) == 1;
    if (opened) app.CloseLinkPort();
    if (defaults) {
        app.longTimeout = 0;
        app.charTimeout = 0;
    }
    app.linkBaud = baud;
    return opened;
}

void UpdatePage::ApplyVersionCheckRule() { EnableVersionCheck(PortUsable()); }

// Sets up the page: clears the log, shows and enables option buttons by -TUNING, -NOT and -WE,
// hides the warning, shows the versions and resets the bars. Whether the check button is enabled
// depends on whether the port opens.
void UpdatePage::Start() {
    ctx_.log.clear();
    View& v = *view_;
    v.Enable(upd::kUpdate, false);
    v.Enable(upd::kCancel, false);
    v.Enable(upd::kLogButton, true);
    const bool tuning = App().HasOption("-TUNING");
    v.Show(upd::kPpiBootOff, tuning);
    v.Enable(upd::kPpiBootOff, tuning);
    const bool emergency = App().HasOption("-NOT");
    v.Show(upd::kEmergencyLoader, emergency);
    v.Enable(upd::kEmergencyLoader, emergency);
    v.Enable(upd::kWarning, false);
    v.Show(upd::kWarning, false);
    SetWarningColour(0);
    v.Enable(upd::kFactorySettings, App().HasOption("-WE"));
    ShowVersions();
    out_->ResetAllBars();
    ApplyVersionCheckRule();
}

void UpdatePage::Shown() {
    // The open test is skipped while an operation runs, because it would close the link port.
    if (depth_ == 0) ApplyVersionCheckRule();
}

void UpdatePage::ShowVersions() {
    // An emptied version falls back to the unknown text before it is shown.
    if (ctx_.displayedAdapterVersion.empty()) ctx_.displayedAdapterVersion = kUnknownVersion;
    view_->SetText(upd::kAdapterVersion, ctx_.displayedAdapterVersion);
    // The file version comes from the chosen file's base name; with no file chosen, the unknown
    // text is shown.
    ctx_.ShowFileVersion(*view_, ctx_.osPath.empty() ? std::string(kUnknownVersion) : VersionText(BaseName(ctx_.osPath)));
}

void UpdatePage::ShowWarning(const std::string& text) {
    // The text is kept so that the baud suffix can be appended to it later.
    warningText_ = text;
    view_->SetText(upd::kWarning, text);
    view_->Enable(upd::kWarning, true);
    view_->Show(upd::kWarning, true);
}

void UpdatePage::ShowFound() {
    // In the boot loader the text names the model; in the firmware it depends on the generation
    // only.
    if (ctx_.inLoader) ShowWarning(page_link::FoundText(ctx_.modelCode));
    else ShowWarning(ctx_.secondGenFamily ? std::string(Text(IDS_UPP_DEVICE_FOUND)) : page_link::FennicFoundText());
}

// ---- Version check -----------------------------------------------------------------------------

bool UpdatePage::CancelPoint(int n) {
    // Returns true on a cancel, after a status that tags the cancel text with n; e.g. a cancel at
    // point 6 shows the text followed by " [6]". cancelled_ lets RunCheck tell a cancel from
    // silence after a failed reply search.
    if (!out_->CheckCancel()) return false;
    out_->StatusText(std::string(Text(IDS_UPD_CANCELLED)) + " [" + std::to_string(n) + "]");
    cancelled_ = true;
    return true;
}

void UpdatePage::Failure(const std::string& status, const std::string& message) {
    // Only failures after an adapter reply are kept as checkFailure_.
    if (reply_) checkFailure_ = status;
    out_->StatusText(status);
    out_->Error(message);
    view_->Enable(upd::kUpdate, false);
    view_->Enable(upd::kPpiBootOff, false);
    view_->Enable(upd::kFactorySettings, false);
    // Clearing versionOk stops RunCheck at its next versionOk test and withholds the update.
    ctx_.versionOk = false;
}

bool UpdatePage::OpenCheckPort(uint32_t baud, char parity) { return Engine().Reopen(baud, parity); }

bool UpdatePage::ReadBlock(uint32_t address, uint8_t* block) {
    // Read traces go straight to the context's log list.
    return page_link::ReadMemory(address, block, &ctx_.log);
}

void UpdatePage::TakeIdentifier(const std::string& identifier) {
    ctx_.rawAdapterVersion = VersionFromIdentifier(ctx_, identifier);
    // Only the displayed version is renamed; the raw one keeps the adapter's text for version
    // comparisons.
    ctx_.displayedAdapterVersion = Displayed(ctx_.rawAdapterVersion);
    ctx_.versionOk = true;
    reply_ = true;
}

// Framed version exchange: send STX and wait for DLE, send the request with its XOR check byte,
// expect DLE then STX, acknowledge with DLE, read the record, and confirm it with DLE. A bad check
// byte or bad framing is answered with NAK and the whole exchange is retried, up to
// kVersionAttempts times in all.
bool UpdatePage::ReadVersionRecord(std::string& identifier) {
    UpdateEngine& engine = Engine();
    const uint32_t t = engine.CharTimeout();
    std::array<uint8_t, kVersionRequest.size() + 1> request{};
    // The check byte is the XOR of all request bytes, so the XOR over the whole sent request is 0.
    uint8_t bcc = 0;
    for (size_t i = 0; i < kVersionRequest.size(); ++i) {
        request[i] = kVersionRequest[i];
        bcc ^= kVersionRequest[i];
    }
    request.back() = bcc;
    for (int attempt = 0; attempt < kVersionAttempts; ++attempt) {
        if (CancelPoint(2)) return false;
        engine.ClearPort();
        engine.SendByte(kStxByte);
        uint8_t b = 0;
        // Silence only costs the attempt, after a cancel check.
        if (!engine.WaitForChar(b, t)) {
            if (CancelPoint(6)) return false;
            continue;
        }
        if (b != kDleByte) continue;  // NAK, "h" or anything else: the next attempt
        engine.Send(request.data(), request.size());
        if (!engine.WaitForChar(b, t) || b != kDleByte) continue;
        if (!engine.WaitForChar(b, t) || b != kStxByte) continue;
        engine.SendByte(kDleByte);
        // 01 "U" "V" c c c c DLE ETX BCC, or 01 "U" "h" x c c c c DLE ETX BCC.
        std::array<uint8_t, kVersionRecordMax> record{};
        size_t n = 0;
        size_t expected = kFirstGenRecord;
        // Reads the short record length unless the third byte is 'h', which raises the target to
        // kVersionRecordMax. A character timeout leaves n short.
        while (n < expected && engine.WaitForChar(record[n], t)) {
            if (n == 2 && record[n] == kAnnounce) expected = kVersionRecordMax;
            ++n;
        }
        // DLE sits three bytes before the end, followed by ETX and the check byte; e.g. in a
        // 10-byte record it is at index 7.
        const size_t dle = expected - 3;
        const bool framed = n == expected && record[0] == kRecordStart && record[1] == kRecordU &&
                            (record[2] == 'V' || record[2] == kAnnounce) && record[dle] == kDleByte &&
                            record[dle + 1] == 0x03;
        // A complete record whose bytes, check byte included, do not XOR to 0 is logged and
        // refused. A short record falls through to the framing test instead.
        if (n == expected && page_link::XorOf(record.data(), n) != 0) {
            out_->Log("Checksumme stimmt nicht");
            engine.SendByte(kNakByte);
            continue;
        }
        if (!framed) {
            engine.SendByte(kNakByte);
            if (CancelPoint(6)) return false;
            continue;
        }
        engine.SendByte(kDleByte);
        // The identifier runs from the byte after 'U' up to the DLE; e.g. a 10-byte record gives
        // 'V' plus four characters, 5 bytes.
        identifier.assign(reinterpret_cast<const char*>(record.data()) + 2, dle - 2);
        return true;
    }
    return false;
}

// Listens at each of kOldCableRates with even parity for text that the cable sends unasked.
// Reading stops at kOldCableMaxChars or at a character timeout, and at least kOldCableMinChars
// characters count as the identifier.
bool UpdatePage::OldCableProbe(std::string& identifier) {
    UpdateEngine& engine = Engine();
    for (uint32_t rate : kOldCableRates) {
        if (!OpenCheckPort(rate, 'E')) {
            out_->StatusId(IDS_UPP_COM_NOT_OPEN);
            // A port that fails to open ends the probe at once.
            return false;
        }
        std::string text;
        uint8_t c = 0;
        while (text.size() < kOldCableMaxChars && engine.WaitForChar(c, engine.CharTimeout())) text.push_back(static_cast<char>(c));
        if (ctx_.cancel) return false;
        if (text.size() >= kOldCableMinChars) {
            identifier = text;
            return true;
        }
    }
    return false;
}

void UpdatePage::ProbeFirstGenConfig() {
    // Step 9: a V1.68 cable.
    uint8_t block[kBlockSize];
    // From kFennicNoPauseVersion on, character pacing is switched off in both the app and the port
    // driver; VersionCheck restores the app's pacing after RunCheck.
    if (VersionNumber(ctx_.rawAdapterVersion) >= kFennicNoPauseVersion) {
        App().pacing = 0;
        ComSetTXCWait(PortIndex(), 0);
    }
    // Only the kFennicV168 version is probed here; in old-cable mode that version is refused
    // outright.
    if (VersionNumber(ctx_.rawAdapterVersion) == kFennicV168) {
        if (OldCableMode()) {
            Failure(Text(IDS_UPP_V168_STATUS), Text(IDS_UPP_V168_MESSAGE));
            return;
        }
        out_->StatusId(IDS_UPP_CONFIG_READ);
        if (!ReadBlock(kFennicProbeHigh, block)) {
            out_->Log("Speicher nicht lesbar1");
            Failure(Text(IDS_UPD_MEMORY_UNREADABLE), Text(IDS_UPD_MEMORY_UNREADABLE));
            return;
        }
        // An erased first byte at the high probe address leads to the low address. Only when that
        // block is erased both at its start and at the marker offset does the update need its
        // special first step.
        if (block[0] == 0xFF) {
            if (!ReadBlock(kFennicProbeLow, block)) {
                out_->Log("Speicher nicht lesbar2");
                Failure(Text(IDS_UPD_MEMORY_UNREADABLE), Text(IDS_UPD_MEMORY_UNREADABLE));
                return;
            }
            if (block[0] == 0xFF && block[kFennicMarkerOffset] == 0xFF) ctx_.specialFirstStep = true;
        }
    }
}

void UpdatePage::WaitAndReadConfig() {
    // Step 10: the adapter gets time to start again (after the baud probe's reset), then the
    // configuration probe of a first-generation cable.
    UpdateEngine& engine = Engine();
    for (int id : {IDS_UPP_CONFIG_READ_10, IDS_UPP_CONFIG_READ_5}) {
        out_->StatusId(id);
        // A cancel during the wait ends the step without a failure.
        if (!PumpedWait(kConfigWaitStepMs)) return;
    }
    // The port is reopened only if it is no longer open.
    if (!IsComInit(PortIndex()) && !OpenCheckPort(static_cast<uint32_t>(interfaceBaud_), 'O')) {
        out_->Log("COMPort nicht geöffnet4");
        Failure(PortErrorText(), Text(IDS_UPP_PORT_OPEN_FAILED));
        return;
    }
    engine.ClearPort();
    if (ctx_.secondGenFamily) return;
    uint8_t block[kBlockSize];
    if (!ReadBlock(kFennicProbeHigh, block)) {
        out_->Log("Speicher nicht lesbar4");
        Failure(Text(IDS_UPD_MEMORY_UNREADABLE), Text(IDS_UPD_MEMORY_UNREADABLE));
        return;
    }
    // As in step 9, an erased high block falls back to the low one, and the marker is read from
    // whichever block was read last.
    if (block[0] == 0xFF && !ReadBlock(kFennicProbeLow, block)) {
        out_->Log("Speicher nicht lesbar5");
        Failure(Text(IDS_UPD_MEMORY_UNREADABLE), Text(IDS_UPD_MEMORY_UNREADABLE));
        return;
    }
    if (block[0] != 0xFF && block[kFennicMarkerOffset] == kLargeFlashMarker) ctx_.largeFlashHardware = true;
}

bool UpdatePage::PumpedWait(uint32_t ms) {
    // Waits in slices of kWaitTickMs, pumping and checking for a cancel after each slice; the last
    // slice is shortened so the total is exactly ms. Returns false on a cancel.
    for (uint32_t waited = 0; waited < ms; waited += kWaitTickMs) {
        Engine().Delay(std::min(kWaitTickMs, ms - waited));
        out_->Pump();
        if (out_->CheckCancel()) return false;
    }
    return true;
}

// Sets the model from the type byte and drops a chosen OS file whose extension does not fit that
// model. Old versions get the special loader marked for replacement, and in the firmware a type
// byte of 0xFF may still turn out to be model code 6.
void UpdatePage::ApplyTypeByte(uint8_t typeByte, bool quintraProbe) {
    const TypeByteRow row = TypeByteInfo(typeByte);
    if (!row.known) out_->StatusId(IDS_UPP_UNKNOWN_TYPE);
    ctx_.modelCode = row.modelCode;
    auto dropWrongKind = [&] {
        if (!ctx_.osPath.empty() && !EndsWithNoCase(ctx_.osPath, OsKindForModel(ctx_.modelCode).extension))
            ctx_.osPath.clear();
    };
    dropWrongKind();
    const int version = VersionNumber(ctx_.rawAdapterVersion);
    if (row.renewSpecialLoaderBelow != 0 && version < row.renewSpecialLoaderBelow) ctx_.replaceSpecialLoader = true;
    // With type byte 0xFF and a version at or below kQuintraMaxVersion, a marker 'S' or '\' in the
    // probe block switches to model code 6. The chosen file is then dropped without checking its
    // kind.
    if (quintraProbe && typeByte == 0xFF && version <= kQuintraMaxVersion) {
        uint8_t block[kBlockSize];
        if (ReadBlock(ctx_.flashOffset + kQuintraBlock, block) &&
            (block[kQuintraMarkerAt] == 'S' || block[kQuintraMarkerAt] == '\\')) {
            ctx_.modelCode = kQuintra;
            ctx_.osPath.clear();
        }
    }
    ShowVersions();
}

// The first four block bytes are the special loader's version. A version other than
// kCurrentSpecialLoader marks replacement, and one below kConfigBackupBelow asks for a
// configuration backup. In the boot loader, replacement is always marked, and a version above
// kLoaderKeepsConfigAbove clears the backup request again.
void UpdatePage::ApplySpecialLoaderVersion(const uint8_t* block, bool inLoader) {
    const std::string version(reinterpret_cast<const char*>(block), 4);
    if (version != kCurrentSpecialLoader) ctx_.replaceSpecialLoader = true;
    const int number = VersionFieldNumber(version);
    if (number < kConfigBackupBelow) ctx_.configBackup = true;
    if (inLoader) {
        ctx_.replaceSpecialLoader = true;
        if (number > kLoaderKeepsConfigAbove) ctx_.configBackup = false;
    }
}

void UpdatePage::ReadTypeAndLoader() {
    // Steps 11 and 12, in the adapter's firmware.
    uint8_t low[kBlockSize], high[kBlockSize], block[kBlockSize];
    out_->StatusId(IDS_UPP_FPGA_READ);
    if (!ReadBlock(kFlashProbeLowAddress, low) || !ReadBlock(kFlashProbeHighAddress, high)) {
        out_->Log("Speicher 0000000 nicht lesbar6");
        Failure(Text(IDS_UPP_MEMORY0_UNREADABLE), Text(IDS_UPP_MEMORY0_UNREADABLE));
        return;
    }
    // Differing low and high probe blocks select kUpperFlashOffset and equal ones select 0; every
    // later firmware read adds this offset.
    ctx_.flashOffset = std::memcmp(low, high, kBlockSize) != 0 ? kUpperFlashOffset : 0;
    out_->StatusId(IDS_UPP_TYPE_READ);
    if (!ReadBlock(ctx_.flashOffset + kTypeBlock, block)) {
        out_->Log("Speicher 0000000 nicht lesbar6");
        Failure(Text(IDS_UPP_MEMORY0_UNREADABLE), Text(IDS_UPP_MEMORY0_UNREADABLE));
        return;
    }
    ApplyTypeByte(block[kTypeByteAt], true);
    if (!ReadBlock(ctx_.flashOffset + kSpecialLoaderVersionBlock, block)) {
        out_->Log("Speicher nicht lesbar6");
        Failure(Text(IDS_UPD_MEMORY_UNREADABLE), Text(IDS_UPD_MEMORY_UNREADABLE));
        return;
    }
    ApplySpecialLoaderVersion(block, false);
}

void UpdatePage::ReadInLoader() {
    // Step 13: the boot loader answers the block protocol only.
    UpdateEngine& engine = Engine();
    std::array<uint8_t, kBlockSize> special{}, type{};
    // 'b' and a pause of kAfterLoaderBMs come before the first data block.
    engine.SendByte('b');
    engine.Delay(kAfterLoaderBMs);
    if (!engine.DoDataBlock(kCodeRead, kLoaderSpecialVersionBlock, special.data()) ||
        !engine.DoDataBlock(kCodeRead, kLoaderTypeBlock, type.data())) {
        // A cancel ends without a failure; only a genuine read failure is reported.
        if (ctx_.cancel) return;
        out_->Log("Speicher nicht lesbar6");
        Failure(Text(IDS_UPD_MEMORY_UNREADABLE), Text(IDS_UPD_MEMORY_UNREADABLE));
        return;
    }
    engine.DoDataBlock(kCodeReset, 0, nullptr);
    // The model-code-6 probe is not run in the loader.
    ApplyTypeByte(type[kTypeByteAt], false);
    ApplySpecialLoaderVersion(special.data(), true);
    // Now that the model is known: its name, and the rate as after the baud probe.
    ShowFound();
    if (IsSerialCable()) ShowWarning(warningText_ + BaudSuffix(ctx_.updateBaud));
}

// Runs steps 2 to 13 of the check. Stop means a cancel. Go means the check ended, with or without
// a reply, and VersionCheck shows the outcome; failures are marked through versionOk and reply_.
UpdatePage::Step UpdatePage::RunCheck() {
    UpdateEngine& engine = Engine();
    View& v = *view_;
    // 2. The loader file; the newest OS file is searched once the adapter's kind is known (step 15).
    if (!FindRealPath(ResolveOsPath("LOADER.BIN"))) {
        const std::string text = TextF(IDS_OS_FILE_NOT_FOUND, "LOADER.BIN");
        out_->StatusText(text);
        out_->Error(text);
    }
    // 3.
    ctx_.ShowFileVersion(v, kUnknownVersion);
    if (CancelPoint(1)) return Step::Stop;

    // 4. The version request.
    const std::string fileVersion = ctx_.osPath.empty() ? std::string(kUnknownVersion) : VersionText(BaseName(ctx_.osPath));
    bool ok = true;  // no failure message so far
    // With a legacy OS file chosen, a first-generation context skips the adapter query entirely.
    // secondGenFamily here still holds what the previous check found.
    if (!ctx_.secondGenFamily && !ctx_.osPath.empty() && IsLegacyVersion(fileVersion)) {
        Failure(Text(IDS_UPP_NO_UPDATE_CONTACT), Text(IDS_UPP_NO_UPDATE_CONTACT));
        ok = false;
    } else {
        // blockProtocol is reset here because VersionFromIdentifier never clears it; only a fresh
        // 'h' reply sets it again.
        ctx_.inLoader = false;
        ctx_.blockProtocol = false;
        OldCableMode() = false;
        out_->StatusId(IDS_UPD_FIND_VERSION);
        if (!OpenCheckPort(static_cast<uint32_t>(interfaceBaud_), 'O')) {
            // Go rather than Stop, so the controls are restored as after any failed check.
            Failure(PortErrorText(), PortErrorText());
            return Step::Go;
        }
        NotifyService(kNotifyVersionCheck);
        out_->StatusId(IDS_UPD_COM_EXISTS);
        std::string identifier;
        if (ReadVersionRecord(identifier)) {
            TakeIdentifier(identifier);
        } else {
            if (cancelled_) return Step::Stop;
            // 6. The adapter may sit in its boot loader.
            std::string reply;
            // Without a framed record, a reset reply marks a second-generation adapter in its boot
            // loader; the first six characters serve as its identifier.
            if (engine.WaitReset(reply)) {
                TakeIdentifier(reply.substr(0, 6));
                ctx_.secondGenFamily = true;
                ctx_.inLoader = true;
            } else {
                out_->StatusId(IDS_UPP_NO_ANSWER_LOADER);
                if (CancelPoint(8)) return Step::Stop;
                // The last resort: a cable that talks unasked at fixed rates.
                if (OldCableProbe(identifier)) {
                    OldCableMode() = true;
                    TakeIdentifier(identifier);
                } else if (CancelPoint(8)) {
                    return Step::Stop;
                }
            }
        }
        // 5. Adapter checks after a reply.
        if (reply_ && !ctx_.secondGenFamily && IsLegacyVersion(ctx_.rawAdapterVersion)) {
            // A legacy version is refused before the minimum-version test, and only adapters that
            // pass both are named in the warning.
            Failure(Text(IDS_UPP_NO_UPDATE_CONTACT), Text(IDS_UPP_NO_UPDATE_CONTACT));
            ok = false;
        } else if (reply_ && !ctx_.secondGenFamily && VersionNumber(ctx_.rawAdapterVersion) < kGreenCableMinVersion) {
            out_->Log("Fennic mitVersion vor 1.41 => grüneskabel ?1");
            Failure(Text(IDS_UPP_OLD_FENNIC), Text(IDS_UPP_OLD_FENNIC));
            ok = false;
        } else if (reply_) {
            ShowFound();
        }
    }

    // 7.
    ctx_.specialFirstStep = false;
    // Cleared after the reply search, so that only the probes below set these flags for this
    // adapter.
    ctx_.largeFlashHardware = false;
    ctx_.replaceSpecialLoader = false;
    ctx_.fpgaCurrent = false;
    ctx_.configBackup = false;
    if (CancelPoint(9)) return Step::Stop;
    v.Enable(upd::kUpdate, false);
    // Without a usable reply there is nothing more to probe.
    if (!reply_ || !ok) return Step::Go;

    // 8. The update baud of the block protocol.
    ctx_.updateBaud = 19200;
    // Only an 'h' reply sets blockProtocol; every other adapter keeps 19200.
    if (ctx_.blockProtocol) {
        out_->StatusId(IDS_UPP_CHECK_BAUD);
        ctx_.updateBaud = engine.ProbeUpdateBaud();
        if (CancelPoint(3)) return Step::Stop;
        if (ctx_.updateBaud == 0) {
            // No stable exchange even at 19200: an update would break off half-way.
            Failure(Text(IDS_UPP_NO_UPD_19K2), Text(IDS_UPP_UNSTABLE));
            return Step::Go;
        }
        // Appends the rate to the warning shown by ShowFound. In the loader path, ReadInLoader
        // shows the warning again and appends the rate once more.
        if (IsSerialCable()) ShowWarning(warningText_ + BaudSuffix(ctx_.updateBaud));
    }
    // An adapter in its loader is read through data blocks only, so steps 9 to 12 are skipped.
    if (ctx_.inLoader) {
        ReadInLoader();
        return CancelPoint(7) ? Step::Stop : Step::Go;
    }
    // 9.
    if (!ctx_.secondGenFamily) ProbeFirstGenConfig();
    // Step 9 may have failed, which clears versionOk.
    if (!ctx_.versionOk) return Step::Go;
    // 10.
    if (!OldCableMode()) WaitAndReadConfig();
    if (CancelPoint(4)) return Step::Stop;
    if (!ctx_.versionOk) return Step::Go;
    // 11, 12.
    if (ctx_.secondGenFamily) ReadTypeAndLoader();
    return CancelPoint(5) ? Step::Stop : Step::Go;
}

void UpdatePage::VersionCheck() {
    // The Operation is created first, so every return below restores the link settings.
    Operation operation(*this);
    View& v = *view_;
    // 1.
    out_->ResetAllBars();
    for (auto control : {upd::kUpdate, upd::kFactorySettings, upd::kPpiBootOff, upd::kEmergencyLoader, upd::kLogButton})
        v.Enable(control, false);
    EnableVersionCheck(false);
    EnablePageControls(false);
    NotifyService(kNotifyUpdateOn);
    ctx_.cancel = false;
    cancelled_ = false;
    v.ClearCancel();
    v.Enable(upd::kCancel, true);
    v.Enable(upd::kWarning, false);
    v.Show(upd::kWarning, false);
    warningText_.clear();
    ctx_.rawAdapterVersion.clear();
    ctx_.displayedAdapterVersion = kUnknownVersion;
    v.SetText(upd::kAdapterVersion, ctx_.displayedAdapterVersion);
    // ClearAdapterFacts runs before RunCheck, so every probe result comes from this check alone.
    ctx_.ClearAdapterFacts();
    ctx_.versionOk = false;
    reply_ = false;
    checkFailure_.clear();
    out_->StatusId(IDS_UPP_SEARCH_FILES);
    const uint8_t pacing = App().pacing;
    App().pacing = kCheckTxcWait;
    const Step step = RunCheck();
    // Any pacing change made during the check, such as the one in step 9, ends here.
    App().pacing = pacing;

    if (step == Step::Stop) {
        // Cancelled at a cancel point.
        EnablePageControls(true);
        EnableVersionCheck(true);
        v.Enable(upd::kLogButton, true);
        v.Enable(upd::kCancel, false);
        ShowVersions();
        return;
    }

    // 14.
    for (auto bar : {upd::kResetBar, upd::kSpecialLoaderBar, upd::kSpecialLoaderBurnBar, upd::kLoaderBar,
                     upd::kLoaderBurnBar, upd::kMainProgramBar, upd::kFinalResetBar, upd::kOverallBar})
        out_->FillBar(bar);
    // Only USB and LAN adapters get the reconnect status and the service notice.
    if (reply_ && (IsLan() || IsUsb())) {
        out_->StatusId(IDS_UPP_VANTRIC_RECONNECT);
        NotifyService(kNotifyUpdateOff);
    }
    // 15.
    updateAllowed_ = false;
    if (ctx_.versionOk) {
        if (CheckUpdateAllowed(ctx_, v)) {
            // A model-3 adapter below kLanvorCountdownVersion gets a countdown before the update
            // is offered.
            if (ctx_.secondGenFamily && ctx_.modelCode == kLanvor &&
                VersionNumber(ctx_.rawAdapterVersion) < kLanvorCountdownBelow)
                Engine().Countdown(Text(IDS_UPD_WAIT_CABLE_RESET), kLanvorCountdownSeconds);
            updateAllowed_ = true;
            v.Enable(upd::kUpdate, true);
        } else {
            out_->StatusId(IDS_UPP_UPDATE_NOT_ALLOWED);
        }
    }
    // 16.
    ShowVersions();
    EnablePageControls(true);
    EnableVersionCheck(true);
    v.Enable(upd::kLogButton, true);
    v.Enable(upd::kCancel, false);
    // Factory settings and PPI-BOOT off are offered only after a first-generation check reached
    // the adapter; -WE and -NOT enable their buttons regardless.
    if (ctx_.versionOk && !ctx_.secondGenFamily) {
        v.Enable(upd::kFactorySettings, true);
        v.Enable(upd::kPpiBootOff, App().HasOption("-TUNING"));
    }
    if (App().HasOption("-WE")) v.Enable(upd::kFactorySettings, true);
    if (App().HasOption("-NOT")) v.Enable(upd::kEmergencyLoader, true);
    // ResetAllBars also clears the status line; the log list keeps all the texts of the check.
    out_->StatusText(" ");
    out_->ResetAllBars();
}

// ---- Update, factory settings, PPI-BOOT aus ------------------------------------------------------

void UpdatePage::RunUpdate() {
    Operation operation(*this);
    // The engine runs at full speed: no character pacing.
    App().pacing = 0;
    ctx_.cancel = false;
    view_->ClearCancel();
    // Cancel was cleared just before, so an earlier cancel does not stop the new update.
    sequence_->RunUpdate();
    // The end step enables what every adapter needs; the buttons that options offer come back
    // as after a version check.
    if (App().HasOption("-WE")) view_->Enable(upd::kFactorySettings, true);
    if (App().HasOption("-NOT")) view_->Enable(upd::kEmergencyLoader, true);
    // Each update needs a new version check before the next one.
    updateAllowed_ = false;
    ShowVersions();
}

// Common end of factory settings and PPI-BOOT off. Unlike VersionCheck, it offers the
// first-generation buttons without testing versionOk.
void UpdatePage::EnableAfterOperation() {
    View& v = *view_;
    EnableVersionCheck(true);
    v.Enable(upd::kLogButton, true);
    v.Enable(upd::kCancel, false);
    if (!ctx_.secondGenFamily) {
        v.Enable(upd::kFactorySettings, true);
        v.Enable(upd::kPpiBootOff, App().HasOption("-TUNING"));
    }
    if (App().HasOption("-WE")) v.Enable(upd::kFactorySettings, true);
    EnablePageControls(true);
}

void UpdatePage::FactorySettings() {
    Operation operation(*this);
    View& v = *view_;
    for (auto control : {upd::kUpdate, upd::kFactorySettings, upd::kPpiBootOff, upd::kLogButton}) v.Enable(control, false);
    EnableVersionCheck(false);
    EnablePageControls(false);
    ctx_.cancel = false;
    v.ClearCancel();
    v.Enable(upd::kCancel, true);
    // Both generations ask before the factory settings replace the user's configuration.
    if (!ctx_.secondGenFamily) FennicFactorySettings(Engine());
    else if (out_->AskYesNo(Text(IDS_CFA_FENNIC_QUESTION)))
        FactoryReset(v, FactoryResetKind::Default, ctx_.flashOffset, ctx_.inLoader);
    updateAllowed_ = false;
    EnableAfterOperation();
}

void UpdatePage::PpiBootOff() {
    Operation operation(*this);
    View& v = *view_;
    UpdateEngine& engine = Engine();
    // 1.
    for (auto control : {upd::kUpdate, upd::kFactorySettings, upd::kPpiBootOff, upd::kLogButton}) v.Enable(control, false);
    EnableVersionCheck(false);
    EnablePageControls(false);
    ctx_.cancel = false;
    v.ClearCancel();
    engine.ClosePort();
    // 2.
    if (!engine.Reopen(kWakeBaud, 'E')) {
        out_->StatusText(PortErrorText());
    } else {
        page_link::Wake();
        engine.ClosePort();
        if (!engine.Reopen(19200, 'O')) {
            out_->StatusText(PortErrorText());
        } else {
            // 3.
            std::string reply;
            if (engine.WaitVersionReply(reply, upd::kResetBar)) {
                engine.SendByte(kPpiOffCommand);
                // Closing the port discards what has not left yet.
                engine.Delay(kPpiOffSendMs);
                // At most kPpiReplyMax characters are kept and shown, without the renaming of
                // Displayed.
                reply.resize(std::min(reply.size(), kPpiReplyMax));
                ctx_.rawAdapterVersion = reply;
                ctx_.displayedAdapterVersion = reply;
                v.SetText(upd::kAdapterVersion, reply);
            }
        }
    }
    // 4.
    updateAllowed_ = false;
    EnableAfterOperation();
}

void UpdatePage::ShowLog() {
    if (hooks.showLog) hooks.showLog(ctx_.log);
}

void UpdatePage::EmergencyLoader() {
    if (hooks.emergencyLoader) hooks.emergencyLoader();
}

void UpdatePage::DoubleClick(Point click, Rect leftPicture) {
    // Ignored while an operation runs. The manual choice also learns whether the check button is
    // enabled.
    if (depth_ != 0) return;
    ChooseOsFileManually(ctx_, *view_, click, leftPicture, versionCheckEnabled_);
}

}  // namespace tv
