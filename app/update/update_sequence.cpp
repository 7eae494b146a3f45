/*
 * Runs one firmware update of the adapter for the update page. Run asks the user its questions,
 * checks that the update is allowed, locks the page's buttons and loads the OS images. It then
 * reopens the port at 19200 with odd parity, starts update mode in the adapter and takes either
 * the first-generation path or the block-protocol path. RunUpdate follows any started run with
 * EndStep, which unlocks the buttons and reports. UpdateContext is shared with the page and the
 * engine, and all three read and change it. After the special loader is renewed, the
 * block-protocol path may run the page's version check and re-enter Run once, guarded by
 * chainDepth_.
 */
#include "update_sequence.h"

#include <cstdio>

#include "config_access.h"
#include "osfiles.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

// An identifier starting with 'h' has one more leading character: "h01.76" against "V1.76".
bool IsH(const std::string& reply) { return !reply.empty() && reply[0] == 'h'; }

}  // namespace

// The engine gets the same context and output, so its port work and this sequence see the same
// state.
UpdateSequence::UpdateSequence(UpdateContext& ctx, UpdateOutput& out) : ctx_(ctx), out_(out), engine_(ctx, out) {}

// Only model codes 3 and 4 of the second-generation family count here. They get the WLAN question,
// the fixed 19200 update rate and their own end messages.
bool UpdateSequence::IsLan() const { return ctx_.secondGenFamily && (ctx_.modelCode == 3 || ctx_.modelCode == 4); }

bool UpdateSequence::IsUsb() const { return hooks.isUsbPort && hooks.isUsbPort(); }

// Run calls this first, so hooks set on the sequence after construction still reach the engine.
void UpdateSequence::SyncEngineHooks() {
    engine_.hooks.isUsbPort = hooks.isUsbPort;
    engine_.hooks.hostInterfaceFlag = hooks.hostInterfaceFlag;
    engine_.hooks.reloadOsFiles = hooks.reloadOsFiles;
}

// The reply is cut to 6 characters for an 'h' identifier and to 5 otherwise. For example,
// "h01.76xy" becomes "h01.76". Two special raw versions are shown under other names.
void UpdateSequence::ShowNewVersion(const std::string& reply) {
    const std::string cut = reply.substr(0, IsH(reply) ? 6 : 5);
    ctx_.rawAdapterVersion = VersionFromIdentifier(ctx_, cut);
    ctx_.displayedAdapterVersion = ctx_.rawAdapterVersion == "V..RL"   ? "URLd"
                                   : ctx_.rawAdapterVersion == "V..LC" ? "PLC"
                                                                        : ctx_.rawAdapterVersion;
    out_.GetView().SetText(upd::kAdapterVersion, ctx_.displayedAdapterVersion);
}

// ---- RunUpdate ---------------------------------------------------------------------------------

void UpdateSequence::RunUpdate() {
    // The end step runs once for the run the user started, also when a chained run stopped early.
    if (Run() != PathResult::NotStarted) EndStep();
}

// Returns NotStarted when the user declines a question or the update isn't allowed, before any
// button or port was touched. Failed or Done means the buttons were locked and EndStep must undo
// that.
UpdateSequence::PathResult UpdateSequence::Run() {
    SyncEngineHooks();
    View& view = out_.GetView();
    if (IsLan()) {
        out_.Log("Update über WLAN nicht erlaubt");
        // Declining gives NotStarted, so RunUpdate skips EndStep; nothing has been changed yet.
        if (!out_.AskYesNo(Text(IDS_UPD_WLAN_QUESTION))) return PathResult::NotStarted;
    }
    if (ctx_.replaceSpecialLoader) {
        out_.Log("Urloader muß ausgetauscht werden");
        if (!out_.AskYesNo(Text(IDS_UPD_RENEW_QUESTION))) return PathResult::NotStarted;
    }
    // The question belongs to the user who started the update on an adapter found in its loader;
    // the run chained after a renewal of the special loader is not asked. It carries out the
    // user's answer (the renewal itself writes no configuration), and keeps the configuration
    // when the user started the update on a running adapter.
    if (chainDepth_ == 0) factoryChosen_ = false;
    // Asked only of an adapter found in its loader, of the second-generation family, and only in
    // the run the user started.
    if (ctx_.inLoader && ctx_.secondGenFamily && chainDepth_ == 0) {
        out_.Log("Werkseinstellungen ausführen Benutzer fragen");
        if (out_.AskYesNo(Text(IDS_UPD_FACTORY_QUESTION))) {
            out_.Log("Werkseinstellungen ausführen");
            if (IsLan()) {
                out_.Log("LAN:DHCP wird automatisch eingeschaltet");
                out_.Information(Text(IDS_UPD_DHCP_NOTE));
            }
            factoryChosen_ = true;
        } else {
            out_.Log("Werkseinstellungen NICHT ausführen");
        }
    }
    // Checked after the questions; a refusal still returns before anything is locked.
    if (!CheckUpdateAllowed(ctx_, view)) {
        out_.Log("Update nicht erlaubt 2");
        out_.StatusId(IDS_UPD_NOT_ALLOWED);
        return PathResult::NotStarted;
    }

    // Every action button is off and only Cancel is on while the update runs. The cancel flag is
    // cleared so an earlier cancel can't end this run at once.
    for (auto control : {upd::kUpdate, upd::kFactorySettings, upd::kVersionCheck, upd::kPpiBootOff,
                         upd::kEmergencyLoader, upd::kLogButton})
        view.Enable(control, false);
    view.Enable(upd::kCancel, true);
    ctx_.cancel = false;
    if (hooks.enablePageControls) hooks.enablePageControls(false);
    out_.ResetAllBars();
    out_.Log("Vantric in Updatebetrieb");
    // Paired with the "off" notice sent by EndStep, or by the LAN renewal branch.
    NotifyService(kNotifyUpdateOn);
    out_.StatusId(IDS_OS_LOADING);

    // Starts as Failed, so each failed step below leaves Failed and EndStep still runs.
    PathResult result = PathResult::Failed;
    if (!LoadOsImages(ctx_, view)) {
        out_.StatusId(IDS_UPD_FILES_MISSING);
    } else {
        out_.StatusId(IDS_UPD_FIND_VERSION);
        // Closed first so the port is opened fresh at the rate and parity the start command uses.
        engine_.ClosePort();
        if (!engine_.Reopen(19200, 'O')) {
            out_.StatusText(PortErrorText());
            out_.StatusId(IDS_UPD_PORT_NOT_OPEN);
        } else {
            out_.StatusId(IDS_UPD_COM_EXISTS);
            out_.FillBar(upd::kOverallBar);
            engine_.ClearPort();
            out_.Log("Starte Update im Kabel");
            if (!engine_.StartUpdateInAdapter()) {
                out_.StatusText(PortErrorText());
                out_.StatusId(IDS_UPD_RESET_NOT_SENT);
                engine_.ClosePort();
            } else {
                // The update warning is shown only once the adapter accepted the start; EndStep
                // hides it again.
                out_.ShowUpdateWarning(true);
                result = ctx_.blockProtocol ? BlockProtocolPath() : FirstGenerationPath();
            }
        }
    }
    return result;
}

// Update stays off, so another version check is needed before the next update. Factory settings
// and the PPI boot switch come back only for adapters outside the second-generation family.
void UpdateSequence::EnableAfterUpdate() {
    View& view = out_.GetView();
    view.Enable(upd::kVersionCheck, true);
    view.Enable(upd::kLogButton, true);
    view.Enable(upd::kUpdate, false);
    view.Enable(upd::kCancel, false);
    if (!ctx_.secondGenFamily) {
        view.Enable(upd::kFactorySettings, true);
        view.Enable(upd::kPpiBootOff, true);
    }
    if (hooks.enablePageControls) hooks.enablePageControls(true);
}

// Also runs when a chained run stopped early, because the outer run's result is what RunUpdate
// tests.
void UpdateSequence::EndStep() {
    EnableAfterUpdate();
    out_.ShowUpdateWarning(false);
    NotifyService(kNotifyUpdateOff);
    // Only model code 3 of the second-generation family with a raw version below 132 gets the
    // reset countdown.
    if (ctx_.secondGenFamily && ctx_.modelCode == 3 && VersionNumber(ctx_.rawAdapterVersion) < 132)
        engine_.Countdown(Text(IDS_UPD_WAIT_CABLE_RESET), kLanvorResetSeconds);
    // FlashInconsistent() hands back a reference; it is cleared after logging so the next run
    // starts without it.
    if (FlashInconsistent()) {
        FlashInconsistent() = false;
        out_.Log("Speicherinhalt inkonsisiten1");
    }
    // Reported once, then cleared so a later update doesn't repeat the message.
    if (ctx_.factoryResetDone) {
        ctx_.factoryResetDone = false;
        out_.Log("Werkseinstellung ausgeführt1");
        out_.Information(Text(IDS_UPD_FACTORY_DONE));
    }
    out_.ResetAllBars();
}

// ---- First generation --------------------------------------------------------------------------

bool UpdateSequence::FinishFirstGen(const char* resetLog, const char* configLog, int configStatusId,
                                    const char* notCorrectedLog) {
    // Waits for the adapter's version reply after its final reset and shows the new version. For
    // first-generation adapters it also checks the configuration. Only then does it report
    // success, passing the three digits of the reply.
    std::string reply;
    out_.StatusId(upd::kFinalResetBar, IDS_UPD_BLANK);
    if (!engine_.WaitVersionReply(reply, upd::kFinalResetBar)) {
        out_.Log(resetLog);
        out_.StatusId(IDS_UPD_RESET_NOT_SEEN);
        return false;
    }
    ShowNewVersion(reply);
    if (!ctx_.secondGenFamily && !CheckFirstGenConfig()) {
        out_.Log(configLog);
        out_.StatusId(configStatusId);
        out_.Log(notCorrectedLog);
        out_.StatusId(IDS_UPD_CONFIG_NOT_CORRECTED);
        return false;
    }
    const bool h = IsH(reply);
    // Positions past the reply's end give '?'. For "V1.76" positions 1, 3 and 4 give 1, 7, 6; for
    // "h01.76" positions 2, 4 and 5 give the same digits.
    auto at = [&](size_t i) { return i < reply.size() ? reply[i] : '?'; };
    out_.Information(TextF(IDS_UPD_DONE_VERSION, at(h ? 2 : 1), at(h ? 4 : 3), at(h ? 5 : 4)));
    return true;
}

// Chooses one of three transfer routes from the adapter's raw version, the OS file's version and
// the context flags. At each route's first failed transfer it logs and returns Failed.
UpdateSequence::PathResult UpdateSequence::FirstGenerationPath() {
    const std::string& raw = ctx_.rawAdapterVersion;
    const std::string fileVersion = VersionText(BaseName(ctx_.osPath));
    // Compares only the first five characters, in character order; for example, "V1.68" is below
    // "V1.72".
    auto below = [](const std::string& v, const char* than) { return v.compare(0, 5, than) < 0; };
    // A single transfer is enough when any one of these holds.
    const bool single = ctx_.largeFlashHardware || ctx_.secondGenFamily || ctx_.inLoader || !below(raw, "V1.72") ||
                        (!below(raw, "V1.68") && ctx_.specialFirstStep);
    if (single) {
        // 'c' is sent only for a file below V1.72 on hardware that is neither large-flash nor
        // second-generation; otherwise 'b'.
        const char command =
            below(fileVersion, "V1.72") && !ctx_.largeFlashHardware && !ctx_.secondGenFamily ? 'c' : 'b';
        if (!engine_.StageTransfer(true, command, upd::kResetBar, upd::kMainProgramBar)) {
            out_.Log("BSUpdate Fehler2");
            out_.StatusId(IDS_UPD_OS_UPDATE_FAILED);
            return PathResult::Failed;
        }
        return FinishFirstGen("Reset nicht erkannt2", "KonfigcheckFennic fehlerhaft2", IDS_UPD_FENNIC_CHECK_FAILED,
                              "Konfiguration konnte nicht korrigiert werden2")
                   ? PathResult::Done
                   : PathResult::Failed;
    }
    // Three transfers in a fixed order, 'B', then 'L', then 'B', each with its own pair of
    // progress bars.
    if (below(fileVersion, "V1.72") || ctx_.secondGenFamily) {
        if (!engine_.StageTransfer(false, 'B', upd::kResetBar, upd::kSpecialLoaderBar)) {
            out_.Log("SendData1 fehlerhaft5");
            out_.StatusId(IDS_UPD_SENDDATA1_FAILED);
            return PathResult::Failed;
        }
        if (!engine_.StageTransfer(true, 'L', upd::kSpecialLoaderBurnBar, upd::kLoaderBar)) {
            out_.Log("SendData2 fehlerhaft5");
            out_.StatusId(IDS_UPD_SENDDATA2_FAILED);
            return PathResult::Failed;
        }
        if (!engine_.StageTransfer(true, 'B', upd::kLoaderBurnBar, upd::kMainProgramBar)) {
            out_.Log("SendData3 fehlerhaft5");
            out_.StatusId(IDS_UPD_SENDDATA3_FAILED);
            return PathResult::Failed;
        }
        return FinishFirstGen("Reset nicht erkannt5", "KonfigCheckFennic fehlerhaft 5", IDS_UPD_FENNIC_CHECK_FAILED,
                              "Konfiguration konnte nicht korrigiert werden4")
                   ? PathResult::Done
                   : PathResult::Failed;
    }
    // The remaining case takes two transfers, 'B' and then 'b'.
    if (!engine_.StageTransfer(false, 'B', upd::kResetBar, upd::kSpecialLoaderBar)) {
        out_.Log("SendData1 fehlerhaft3");
        out_.StatusId(IDS_UPD_SENDDATA1_FAILED);
        return PathResult::Failed;
    }
    if (!engine_.StageTransfer(true, 'b', upd::kResetBar, upd::kMainProgramBar)) {
        out_.Log("SendData2 fehlerhaft3");
        out_.StatusId(IDS_UPD_SENDDATA2_FAILED);
        return PathResult::Failed;
    }
    return FinishFirstGen("Reset nicht erkannt4", "KonfigCheckFennic nicht ok4", IDS_UPD_FENNIC_CHECK_NOT_OK,
                          "Konfiguration konnte nicht korrigiert werden3")
               ? PathResult::Done
               : PathResult::Failed;
}

// ---- Block protocol ----------------------------------------------------------------------------

bool UpdateSequence::ReadMemoryDump() {
    out_.StatusId(IDS_UPD_MEMORY_READING);
    // Complete or not at all: a failed dump leaves no partial file (and an earlier one as it was).
    SerialLoader loader(engine_);
    // The dump starts at kReadBase moved by the flash offset, the same offset used for the upper
    // flash.
    if (!DumpLoaderMemory(loader, ctx_.flashOffset + kReadBase, kMemoryDumpLength, kMemoryDumpFile)) {
        out_.StatusId(IDS_UPD_MEMORY_NOT_READ);
        return false;
    }
    out_.StatusId(IDS_UPD_MEMORY_READ);
    // Only a yes lets the update go on; a no makes BlockProtocolPath fail with the dump status.
    return out_.AskYesNo(Text(IDS_UPD_DUMP_QUESTION));
}

bool UpdateSequence::WriteFactoryConfig() {
    AreaPair present;
    // Writes only when reading the present configuration areas succeeded.
    return engine_.ReadConfigAreas(present) && engine_.WriteFactoryConfiguration(present);
}

// In the order taken: wait for the loader, switch the rate, check the FPGA image and optionally
// dump memory. Then back up or check the configuration, write the main program and reset. After
// that it either finishes for the link type or chains a second run after a loader renewal.
UpdateSequence::PathResult UpdateSequence::BlockProtocolPath() {
    std::string reply;
    // Cleared first so a value from an earlier run can't mark the FPGA as current.
    ctx_.fpgaCurrent = false;
    out_.Log("Warte auf Rückantwort vom Kabel");
    if (!engine_.WaitVersionReply(reply, upd::kFinalResetBar)) {
        out_.Log("Version nicht empfangen13");
        out_.StatusId(IDS_UPD_VERSION_NOT_RECEIVED);
        return PathResult::Failed;
    }
    engine_.SendByte('b');
    engine_.Delay(kAfterBPauseMs);
    // LAN adapters are updated at 19200: the version check probed the rate before the type byte
    // named the model, so its result may be higher.
    if (IsLan()) ctx_.updateBaud = 19200;
    // The version check may have chosen a higher rate; 19200 needs no switch.
    if (ctx_.updateBaud != 19200) {
        out_.StatusId(IDS_UPD_SET_BAUD);
        const bool accepted = engine_.SendBaudCommand(ctx_.updateBaud);
        if (accepted && engine_.Reopen(ctx_.updateBaud, 'O')) {
            engine_.Delay(kBaudSwitchPauseMs);
        } else {
            out_.StatusId(IDS_UPD_BAUD_NOT_SET);
            // The loader announces itself again at 19200 after the refused command. The port is
            // re-opened only when the switch got that far: a re-open discards what has arrived.
            if (accepted) engine_.Reopen(19200, 'O');
            if (!engine_.WaitVersionReply(reply, upd::kFinalResetBar)) {
                out_.StatusId(IDS_UPD_NO_RESET_SEEN);
                return PathResult::Failed;
            }
            engine_.SendByte('b');
            engine_.Delay(kAfterBPauseMs);
        }
    }

    // With bit 0 of the hardware code set, only the status is shown and no comparison is made, so
    // fpgaCurrent stays false.
    if (static_cast<uint8_t>(ctx_.hardwareCode) & 0x01) {
        out_.StatusId(IDS_UPD_FPGA_LOAD);
    } else {
        out_.StatusId(IDS_UPD_FPGA_CHECK);
        std::array<uint8_t, kEngineBlock> block;
        if (!engine_.DoDataBlock(kCodeRead, ctx_.flashOffset + kFpgaCheckAddress, block.data())) {
            out_.Log("FPGASpeicher nicht gelesen1");
            out_.StatusId(IDS_UPD_FPGA_NOT_READ);
            return PathResult::Failed;
        }
        // An image too short to hold the block compares as unequal. Otherwise each read byte XOR
        // kConfigMask must match the image at kFpgaImageOffset, and the loop stops at the first
        // mismatch.
        bool equal = ctx_.mainProgramImage.size() >= kFpgaImageOffset + kEngineBlock;
        for (size_t i = 0; equal && i < kEngineBlock; ++i)
            equal = static_cast<uint8_t>(block[i] ^ kConfigMask) == ctx_.mainProgramImage[kFpgaImageOffset + i];
        ctx_.fpgaCurrent = equal;
    }

    // The memory dump happens only when the application was started with the -BSREAD option.
    if (App().HasOption("-BSREAD") && !ReadMemoryDump()) {
        out_.StatusId(IDS_UPD_DUMP_FAILED);
        return PathResult::Failed;
    }

    auto notCorrected = [&] {
        out_.Log("Konfiguration konnte nicht korrigiert werden1");
        out_.StatusId(IDS_UPD_CONFIG_NOT_CORRECTED);
        return PathResult::Failed;
    };
    // A required backup fails when the hook is unset, just as when it returns false.
    if (ctx_.configBackup && !(hooks.migrateAndBackup && hooks.migrateAndBackup(engine_))) {
        out_.StatusId(IDS_UPD_FACTORY_FAILED);
        return notCorrected();
    }
    // When the special loader is being renewed, the configuration is neither written nor checked.
    if (!ctx_.replaceSpecialLoader) {
        if (factoryChosen_) {
            out_.StatusId(IDS_UPD_FACTORY_WRITING);
            if (!WriteFactoryConfig()) {
                out_.StatusId(IDS_UPD_FACTORY_FAILED);
                return notCorrected();
            }
        } else if (!engine_.CheckConfigAreas()) {
            out_.StatusId(IDS_UPD_CONFIG_CHECK_FAILED);
            return notCorrected();
        }
    }

    out_.Log("Betriebssystem schreiben");
    if (!engine_.WriteMainProgram(upd::kMainProgramBar, reply)) {
        out_.Log("BSUpdate Fehler1");
        out_.StatusId(IDS_UPD_OS_UPDATE_FAILED);
        return PathResult::Failed;
    }

    // Taken before the flag is cleared, since the reset address and the rest of the path depend on
    // it.
    const bool renewed = ctx_.replaceSpecialLoader;
    if (renewed) {
        engine_.DoDataBlock(kCodeReset, 0x10000, nullptr);
    } else {
        out_.StatusId(upd::kFinalResetBar, IDS_UPD_BLANK);
        // LAN adapters reset at 0. Other adapters reset at 0x10000 only when the context asks for
        // it.
        const uint32_t address = IsLan() ? 0 : ctx_.resetAt10000 ? 0x10000 : 0;
        engine_.DoDataBlock(kCodeReset, address, nullptr);
    }
    // The port closes after the reset in every case; the branches below reopen it as they need.
    engine_.ClosePort();

    if (renewed) {
        ctx_.replaceSpecialLoader = false;
        // LAN adapters get no chained run. The user is asked to start the update again after two
        // countdowns.
        if (IsLan()) {
            engine_.Countdown(Text(IDS_UPD_WAIT_CABLE_RESET), kLanRenewalCountdown1);
            NotifyService(kNotifyUpdateOff);
            out_.StatusId(IDS_UPD_LAN_AGAIN);
            out_.Information(Text(IDS_UPD_LAN_AGAIN_INFO));
            engine_.Countdown(Text(IDS_UPD_WAIT_CABLE_RESET), kLanRenewalCountdown2);
            return PathResult::Done;
        }
        // A modem line is hung up and the link timeouts and connection flag are zeroed, since the
        // adapter restarts.
        if (engine_.ModemLink() && App().modemDialer) App().modemDialer->HangUp();
        engine_.Countdown(Text(IDS_UPD_WAIT_CABLE_RESET), kRenewalCountdownSeconds);
        App().charTimeout = 0;
        App().longTimeout = 0;
        App().modemConnected = false;
        out_.StatusId(IDS_UPD_NEXT_UPDATE);
        // One chained run only: a renewal that did not take must not loop.
        if (hooks.versionCheck && chainDepth_ == 0) {
            // Cleared before the check so the chained run starts only if this check set it again.
            ctx_.blockProtocol = false;
            hooks.versionCheck();
            // The special loader was renewed just now: the adapter answers from its boot loader,
            // which the version check takes as a reason to renew it once more. A second renewal
            // would again leave the adapter without firmware; this run writes the main program.
            ctx_.replaceSpecialLoader = false;
            if (ctx_.blockProtocol) {
                // The raised depth makes the nested Run skip the factory question and prevents a
                // further chain. A NotStarted from it counts as Failed.
                ++chainDepth_;
                const PathResult chained = Run();
                --chainDepth_;
                return chained == PathResult::Done ? PathResult::Done : PathResult::Failed;
            }
        }
        // Reached when there is no version-check hook, when this run is already chained, or when
        // the check did not find the block protocol.
        out_.StatusId(IDS_UPD_VERSION_CHECK_FAILED);
        return PathResult::Failed;
    }

    // After a modem update the port is closed and the link state reset, without waiting for a
    // version reply.
    if (engine_.ModemLink() && !IsLan()) {
        engine_.ClosePort();
        out_.Information(Text(IDS_UPD_MODEM_DONE));
        App().charTimeout = 0;
        App().longTimeout = 0;
        App().modemConnected = false;
        return PathResult::Done;
    }
    // USB and LAN adapters finish with a message and a port reopened at 19200, without waiting for
    // the adapter's reply.
    if (IsUsb() || IsLan()) {
        out_.Information(Text(IDS_UPD_LAN_USB_DONE));
        engine_.Reopen(19200, 'O');
        return PathResult::Done;
    }
    // For other links the sequence waits for the restarted adapter to send its new version.
    engine_.Reopen(19200, 'O');
    if (engine_.WaitVersionReply(reply, upd::kFinalResetBar)) {
        ShowNewVersion(reply);
        const bool h = IsH(reply);
        auto at = [&](size_t i) { return i < reply.size() ? reply[i] : '?'; };
        out_.Information(TextF(IDS_UPD_DONE_VERSION, at(h ? 2 : 1), at(h ? 4 : 3), at(h ? 5 : 4)));
    } else if (IsUsb()) {
        out_.Information(Text(IDS_UPD_USB_DONE));
    }
    // Done even without a reply, since the main program was already written.
    return PathResult::Done;
}

}  // namespace tv
