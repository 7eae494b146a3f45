// Factory settings of a first-generation (Fennic) cable: backup of its configuration area, the new
// record, the first-generation loader and its block transfer.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "config_access.h"
#include "engine.h"
#include "link.h"
#include "strings.h"
#include "toolapp.h"
#include "update_context.h"
#include "update_output.h"
#include "update_sequence.h"

namespace tv {
namespace {

// Sets the factory configuration of a first-generation cable. FennicFactorySettings checks the
// adapter version, reopens the link, reads the configuration area into a timestamped backup, asks
// the user, builds the new record and has WriteFennicConfig send it. WriteFennicConfig writes two
// areas in order, the record and then a block of 0xFF, entering the loader before each one, with
// the start handshake only before the first. kAreaHeader holds the two bytes sent after the
// loader's version reply to start an area transfer.
constexpr size_t kFennicVersionLength = 5;  // "V2.22"
constexpr std::array<uint8_t, 2> kAreaHeader = {kAnswerB, kFennicTransferCommand};

// The cable's first-generation loader: the start handshake (when asked), then its version reply,
// up to three waits 1 s apart; then "b" and the transfer command.
bool EnterFirstGenLoader(UpdateEngine& engine, bool handshake) {
    UpdateContext& ctx = engine.Context();
    if (handshake) {
        ctx.inLoader = false;
        if (!engine.StartUpdateInAdapter()) return false;
    }
    std::string reply;
    for (int i = 0; i < kFennicVersionAttempts; ++i) {
        if (i > 0) engine.Delay(kFennicVersionPauseMs);
        if (engine.WaitVersionReply(reply, upd::kFinalResetBar)) {
            engine.Send(kAreaHeader.data(), kAreaHeader.size());
            return true;
        }
        // A cancel seen after a missed reply ends the waiting early.
        if (ctx.cancel) return false;
    }
    return false;
}

}  // namespace

// Each tm field is taken modulo 100 so it stays two digits, e.g. tm_year 124 becomes "24"; the
// name is day, month, year, hour.
std::string FennicBackupFileName(const std::tm& t) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%02d%02d%02d.MEM", t.tm_mday % 100, (t.tm_mon + 1) % 100, t.tm_year % 100,
                  t.tm_hour % 100);
    return name;
}

bool WriteFennicConfig(UpdateEngine& engine, const std::vector<uint8_t>& record) {
    // A record of the wrong size is refused before any transfer starts.
    if (record.size() != kConfigRecordSize) return false;
    const std::vector<uint8_t> erased(kConfigRecordSize, 0xFF);
    const std::pair<uint32_t, const uint8_t*> areas[2] = {{kFennicAreaWrite, record.data()},
                                                          {kFennicEraseWrite, erased.data()}};
    for (size_t i = 0; i < 2; ++i) {
        if (!EnterFirstGenLoader(engine, i == 0)) return false;
        // SendFirstGenArea retries blocks itself; this loop restarts a whole area, with a fresh
        // handshake, only while the first block was never taken, up to kFennicAreaAttempts tries.
        for (int attempt = 0;; ++attempt) {
            const UpdateEngine::FirstGenAreaResult sent =
                engine.SendFirstGenArea(areas[i].first, areas[i].second, kFennicBlockAttempts, upd::kMainProgramBar);
            if (sent.outcome == UpdateEngine::FirstGenAreaResult::Done) break;
            // A first block the loader never took: enter the loader again and restart the area.
            if (sent.outcome == UpdateEngine::FirstGenAreaResult::Cancelled || !sent.firstBlock ||
                attempt + 1 >= kFennicAreaAttempts)
                return false;
            if (!EnterFirstGenLoader(engine, true)) return false;
        }
    }
    return true;
}

// The backup is committed before the user is asked, so a declined question or a failed write still
// leaves the old area on disk. Every failure shows a stop message and returns false.
bool FennicFactorySettings(UpdateEngine& engine) {
    UpdateContext& ctx = engine.Context();
    UpdateOutput& out = engine.Output();
    View& view = out.GetView();
    auto error = [&](int id) { view.Message(Text(id), "", Icon::Stop, Buttons::Ok); };

    // The -NOBSCHECK option skips the check; otherwise the first five characters of the adapter
    // version are compared byte-wise with the minimum.
    if (!App().HasOption("-NOBSCHECK") &&
        std::strncmp(ctx.rawAdapterVersion.c_str(), kFennicMinVersion, kFennicVersionLength) < 0) {
        error(IDS_CFA_FENNIC_OLD);
        return false;
    }
    if (!engine.Reopen(kLinkBaud, 'O')) {
        error(IDS_CFA_PORT_OPEN_FAILED);
        return false;
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    AtomicFile backup;
    if (!backup.Open(App().ProgramFilePath(FennicBackupFileName(local), false))) {
        error(IDS_CFA_FILE_NOT_WRITABLE);
        return false;
    }

    // old starts as 0xFF; reading stops at the first block that fails.
    std::vector<uint8_t> old(kFennicAreaReadLength, 0xFF);
    uint8_t again[kAccessBlock], probe[kAccessBlock];
    bool read = true;
    for (size_t off = 0; read && off < kFennicAreaReadLength; off += kAccessBlock)
        read = ReadMemoryBlock(kFennicAreaRead + ctx.flashOffset + static_cast<uint32_t>(off), old.data() + off);
    // The backup is written only when the whole area was read; a read failure skips it and is
    // reported below as a communication error. Unique mode adds a -n suffix instead of overwriting
    // a backup from the same hour.
    if (read && !(backup.Write(old.data(), old.size()) && backup.Commit(AtomicFile::Mode::Unique))) {
        error(IDS_CFA_FILE_NOT_WRITABLE);
        return false;
    }
    // The first block is read again and compared with a probe block; BuildFennicRecord is told
    // whether they are equal.
    read = read && ReadMemoryBlock(kFennicAreaRead + ctx.flashOffset, again) &&
           ReadMemoryBlock(kFennicProbeBlock + ctx.flashOffset, probe);
    if (!read) {
        error(IDS_CFA_COMM_ERROR);
        return false;
    }
    out.Log("Sicherung " + backup.Path());
    if (!out.AskYesNo(Text(IDS_CFA_FENNIC_QUESTION))) return false;

    const bool blocksEqual = std::memcmp(again, probe, kAccessBlock) == 0;
    const std::vector<uint8_t> record = BuildFennicRecord(old, blocksEqual);
    if (!WriteFennicConfig(engine, record)) {
        out.StatusId(IDS_CFA_FENNIC_NOT_SET);
        error(IDS_CFA_FENNIC_NOT_SET);
        return false;
    }
    // Three status steps of kFennicCountdownStepMs each, with events pumped between them.
    for (int id : {IDS_CFA_FENNIC_WAIT_15, IDS_CFA_FENNIC_WAIT_10, IDS_CFA_FENNIC_WAIT_5}) {
        out.StatusId(id);
        engine.Delay(kFennicCountdownStepMs);
        out.Pump();
    }
    out.StatusId(IDS_CFA_FENNIC_WRITTEN);
    out.StatusId(IDS_CFA_FENNIC_SET);
    view.Message(Text(IDS_CFA_FENNIC_SET), "", Icon::Information, Buttons::Ok);
    return true;
}

}  // namespace tv
