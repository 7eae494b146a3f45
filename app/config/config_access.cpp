// Configuration areas: the two transports, reading and writing both areas in a safe order, the
// current settings, the factory reset, the hardware configuration and the restore of a backup.
#include "config_access.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine.h"
#include "link.h"
#include "portlin.h"
#include "portmap.h"
#include "strings.h"
#include "toolapp.h"
#include "update_context.h"
#include "update_output.h"
#include "view.h"

namespace tv {
namespace {

// The application object's link port as an unsigned number, passed through uint16_t first, so only
// its low 16 bits remain.
unsigned LinkPort() { return static_cast<uint16_t>(App().port); }

// Widens an address to unsigned long for the TextF arguments of the failure texts.
unsigned long Addr(uint32_t a) { return static_cast<unsigned long>(a); }

// Loader-mode write addresses of an area; loader reads add a read base such as kLoaderReadBase
// plus the flash offset to them.
uint32_t AreaWriteAddress(ConfigArea area) { return area == ConfigArea::Area1 ? kConfigArea1Write : kConfigArea2Write; }
// Operating-mode addresses before the flash offset; only the memory read telegrams use them.
uint32_t AreaReadAddress(ConfigArea area) { return area == ConfigArea::Area1 ? kConfigArea1Read : kConfigArea2Read; }

// The reset telegram without its DLE ETX (SendTelegram frames it).
constexpr size_t kResetPayloadLength = 7;

// A pause for bytes to leave the port, kept in real time: the test time scale shortens time-outs,
// not the line (the next exchange clears the port, and that drops output not yet sent).
void LinePause(uint32_t ms) {
    // Splits the milliseconds into seconds and nanoseconds: kAnswerBPauseMs = 10 gives 0 s and 10
    // 000 000 ns.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // clock_nanosleep returns the error number itself and, with flags 0, stores the time still
    // left in `left`, so a signal only resumes the sleep for the remainder; any other result ends
    // it.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

// Messages with one OK button: a stop icon for failures, an information icon for success below.
void Error(View& view, const std::string& text) { view.Message(text, "", Icon::Stop, Buttons::Ok); }
void Info(View& view, const std::string& text) { view.Message(text, "", Icon::Information, Buttons::Ok); }

bool IsUsbSerialDevice(const std::string& path) {
    // An empty path (no device known) never counts as a USB device.
    if (path.empty()) return false;
    char resolved[PATH_MAX];
    // Resolves symbolic links to the real device node; when realpath fails the path is judged as
    // given.
    const std::string real = realpath(path.c_str(), resolved) ? resolved : path;
    const size_t slash = real.rfind('/');
    const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
    // Prefix tests on the last path component: "/dev/ttyUSB0" and "/dev/ttyACM1" count,
    // "/dev/ttyS0" does not.
    return name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
}

}  // namespace

// Area 1 then area 2, the same layout CheckBackup splits again.
std::vector<uint8_t> AreaPair::Bytes() const {
    std::vector<uint8_t> out(area1.bytes.begin(), area1.bytes.end());
    out.insert(out.end(), area2.bytes.begin(), area2.bytes.end());
    return out;
}

// ---- SerialLoader ----------------------------------------------------------------------------------

struct SerialLoader::Own {
    // Members are built in declaration order: ctx first, then out that uses it, then engine that
    // uses both, so that order must stay.
    explicit Own(View& view) : out(ctx, view), engine(ctx, out) {}
    UpdateContext ctx;
    UpdateOutput out;
    UpdateEngine engine;
};

// engine_ points into own_, which lives exactly as long as the loader.
SerialLoader::SerialLoader(View& view) : own_(std::make_unique<Own>(view)), engine_(&own_->engine) {
    // Log lines written before this loader existed are never searched for NAKs.
    nakScanFrom_ = engine_->Context().log.size();
}

// Borrows the caller's engine: own_ stays empty and the engine must outlive the loader.
SerialLoader::SerialLoader(UpdateEngine& engine) : engine_(&engine) { nakScanFrom_ = engine.Context().log.size(); }

SerialLoader::~SerialLoader() = default;

SerialLoader::EnterResult SerialLoader::Enter(bool sendReset) {
    // Cleared first so that after any failed Enter the announcement is empty.
    announcement_.clear();
    // OpenLinkPort reports success with 1; on failure nothing is sent.
    if (App().OpenLinkPort(kLinkBaud, 8, 'O', 1) != 1) return EnterResult::PortFailed;
    ComSetTXCWait(LinkPort(), 0);
    // SendTelegram also reports success with 1; any other result ends Enter before an announcement
    // is awaited.
    if (sendReset && SendTelegram(kRestartTelegram.data(), kResetPayloadLength, nullptr) != 1)
        return EnterResult::NoResetAnswer;
    std::string reply;
    // A reply counts as the announcement only when its first byte is kAnnounceH; an empty reply or
    // another first byte gives NoAnnouncement.
    if (!engine_->WaitVersionReply(reply, upd::kResetBar) || reply.empty() || reply[0] != kAnnounceH)
        return EnterResult::NoAnnouncement;
    announcement_ = reply;
    engine_->SendByte(kAnswerB);
    // The pause lets the answer byte leave the port before the next block exchange clears the port
    // and would drop it.
    LinePause(kAnswerBPauseMs);
    return EnterResult::Ok;
}

// Unlike Enter, any reply is stored and accepted: the first byte is not checked and no answer is
// sent.
bool SerialLoader::AwaitAnnouncement() {
    if (App().OpenLinkPort(kLinkBaud, 8, 'O', 1) != 1) return false;
    ComSetTXCWait(LinkPort(), 0);
    std::string reply;
    if (!engine_->WaitVersionReply(reply, upd::kResetBar)) return false;
    announcement_ = reply;
    return true;
}

bool SerialLoader::ReadBlock(uint32_t address, uint8_t* out128) {
    // out128 must have room for 128 bytes.
    return engine_->DoDataBlock(kCodeRead, address, out128);
}

bool SerialLoader::WriteBlock(uint32_t address, const uint8_t* data128) {
    return engine_->WriteConfigBlock(address, data128);
}

// Command 04 at address 0, with no data block.
bool SerialLoader::EndLoaderMode() { return engine_->DoDataBlock(kCodeReset, kLoaderEndAddress, nullptr); }

bool SerialLoader::NakSeen() const {
    // The block exchange logs every NAK it receives.
    const std::vector<std::string>& log = engine_->Context().log;
    // The scan position is a mutable member, so this const query advances it and each log line is
    // looked at once.
    size_t& from = nakScanFrom_;
    if (from > log.size()) from = 0;  // the log was cleared
    // Only exact "NAK empfangen" lines count; nak_ stays true until ClearNak, whatever later lines
    // say.
    for (; from < log.size(); ++from)
        if (log[from] == "NAK empfangen") nak_ = true;
    return nak_;
}

void SerialLoader::ClearNak() {
    nak_ = false;
    // Skips every log line written so far, such as the NAKs of loader entry.
    nakScanFrom_ = engine_->Context().log.size();
}

// ---- Areas in loader mode ----------------------------------------------------------------------------

bool ReadArea(LoaderBlockIo& io, uint32_t firstAddress, ConfigRecord& record, uint32_t* failedAddress) {
    // Preset to FF so a read that stops early leaves the unread rest FF, while blocks already read
    // stay in the record.
    record.bytes.fill(0xFF);
    // 32 steps of 128 bytes: offsets 0, 0x80, ... 0xF80.
    for (size_t off = 0; off < kConfigRecordSize; off += kAccessBlock) {
        const uint32_t a = firstAddress + static_cast<uint32_t>(off);
        if (!io.ReadBlock(a, record.bytes.data() + off)) {
            if (failedAddress) *failedAddress = a;
            return false;
        }
    }
    return true;
}

bool ReadAreasLoader(LoaderBlockIo& io, uint32_t flashOffset, AreaPair& out, AccessFailure* failure) {
    // Example: flash offset 0x80000 reads area 1 from 0x3000 + 0x80000 + 0x80000 = 0x103000.
    return ReadAreasAt(io, kLoaderReadBase + flashOffset, out, failure);
}

bool ReadAreasAt(LoaderBlockIo& io, uint32_t readBase, AreaPair& out, AccessFailure* failure) {
    // Area 1 is read first; when it fails, out.area2 is left untouched.
    for (ConfigArea area : {ConfigArea::Area1, ConfigArea::Area2}) {
        uint32_t failed = 0;
        if (!ReadArea(io, AreaWriteAddress(area) + readBase, out.Area(area), &failed)) {
            // The enum value, 1 or 2, becomes the failure's area, which the failure texts switch
            // on.
            if (failure) *failure = {static_cast<int>(area), failed};
            return false;
        }
    }
    return true;
}

bool WriteArea(LoaderBlockIo& io, ConfigArea area, const ConfigRecord& record, uint32_t* failedAddress) {
    // Ascending: the block with the write counter goes last, so the record becomes the one the
    // counters select only when it is complete.
    for (size_t off = 0; off < kConfigRecordSize; off += kAccessBlock) {
        // The first failing block stops the area: earlier blocks are already in flash, the counter
        // block at 0xF80 is not.
        const uint32_t a = AreaWriteAddress(area) + static_cast<uint32_t>(off);
        if (!io.WriteBlock(a, record.bytes.data() + off)) {
            if (failedAddress) *failedAddress = a;
            return false;
        }
    }
    return true;
}

std::optional<ConfigArea> PlanAreaWrite(uint16_t present1, uint16_t present2, uint16_t final1, uint16_t final2) {
    // Example, with the counter rule at CounterAbove: present 5 / 6 selects area 2; final1 = 7
    // against 6 selects area 1, so area 1 goes first.
    const ConfigArea now = SelectCurrentArea(present1, present2);
    // Area 1 first: area 2 stays selected while area 1 is written; the new area 1 is selected
    // while area 2 is written (area 2 still carries its old counter then).
    if (now == ConfigArea::Area2 && SelectCurrentArea(final1, present2) == ConfigArea::Area1) return ConfigArea::Area1;
    if (now == ConfigArea::Area1 && SelectCurrentArea(present1, final2) == ConfigArea::Area2) return ConfigArea::Area2;
    // No order keeps a complete record selected through both writes.
    return std::nullopt;
}

uint16_t CounterAbove(ConfigArea area, uint16_t other) {
    // Area 1 wins with c1 = c2 + 1 (no wrap-around) or c1 = c2; area 2 with c2 = c1 + 1 modulo 65536.
    if (area == ConfigArea::Area1 && other == 0xFFFF) return 0xFFFF;
    return static_cast<uint16_t>(other + 1);
}

void AssignWriteCounters(uint16_t present1, uint16_t present2, ConfigArea finalCurrent, AreaPair& target) {
    const ConfigArea other = OtherArea(finalCurrent);
    const uint16_t presentOf[2] = {present1, present2};
    // Indexed by the enum value minus one, so area 1 maps to present1.
    auto present = [&](ConfigArea a) { return presentOf[static_cast<int>(a) - 1]; };
    // Example: present 5 / 6 (area 2 current), finalCurrent area 1: area 1 gets CounterAbove(area
    // 1, 6) = 7, area 2 keeps 6.
    if (SelectCurrentArea(present1, present2) != finalCurrent) {
        target.Area(finalCurrent).SetWriteCounter(CounterAbove(finalCurrent, present(other)));
        target.Area(other).SetWriteCounter(present(other));
    } else {
        // Example: present 5 / 6, finalCurrent area 2 already current: area 1 is stepped to 7,
        // area 2 to 8; PlanAreaWrite(5, 6, 7, 8) then writes area 1 first.
        const uint16_t stepped = CounterAbove(other, present(finalCurrent));
        target.Area(other).SetWriteCounter(stepped);
        target.Area(finalCurrent).SetWriteCounter(CounterAbove(finalCurrent, stepped));
    }
}

bool WriteAreas(LoaderBlockIo& io, uint16_t present1, uint16_t present2, const AreaPair& target,
                AccessFailure* failure, const std::function<void(ConfigArea)>& beforeArea) {
    // Uses the counters the target records carry now; WriteRecords sets them before calling.
    const ConfigArea first =
        PlanAreaWrite(present1, present2, target.area1.WriteCounter(), target.area2.WriteCounter())
            .value_or(ConfigArea::Area1);
    for (ConfigArea area : {first, OtherArea(first)}) {
        // Runs before each area, the first included; a failed area ends the loop before the next
        // call.
        if (beforeArea) beforeArea(area);
        uint32_t failed = 0;
        if (!WriteArea(io, area, target.Area(area), &failed)) {
            if (failure) *failure = {static_cast<int>(area), failed};
            return false;
        }
    }
    return true;
}

std::string AreaReadFailureText(const AccessFailure& f) {
    switch (f.area) {
        case 1: return TextF(IDS_CFA_AREA1_READ_FAILED, Addr(f.address));
        case 2: return TextF(IDS_CFA_AREA2_READ_FAILED, Addr(f.address));
        // Area 0 gives the general memory text without an address.
        default: return Text(IDS_CFA_MEMORY_READ_FAILED);
    }
}

std::string AreaWriteFailureText(const AccessFailure& f) {
    switch (f.area) {
        case 1: return TextF(IDS_CFA_AREA1_WRITE_FAILED, Addr(f.address));
        case 2: return TextF(IDS_CFA_AREA2_WRITE_FAILED, Addr(f.address));
        // For area 0 the block text still shows the failed address.
        default: return TextF(IDS_CFA_BLOCK_WRITE_FAILED, Addr(f.address));
    }
}

// ---- Operating mode -----------------------------------------------------------------------------------

bool ReadMemoryBlock(uint32_t address, uint8_t* out128) { return LinkReadMemory(address, out128, nullptr) == 1; }

// Equal blocks at 0x80000 and 0x180000 mean the higher address mirrors the lower (small flash,
// offset 0); differing blocks give kLargeFlashOffset.
std::optional<uint32_t> ProbeFlashOffset() {
    uint8_t low[kAccessBlock], high[kAccessBlock];
    if (!ReadMemoryBlock(kFlashProbeLow, low) || !ReadMemoryBlock(kFlashProbeHigh, high)) return std::nullopt;
    return std::memcmp(low, high, kAccessBlock) == 0 ? 0u : kLargeFlashOffset;
}

// The same probe with command 40, for an adapter already in loader mode.
std::optional<uint32_t> ProbeFlashOffset(LoaderBlockIo& io) {
    uint8_t low[kAccessBlock], high[kAccessBlock];
    if (!io.ReadBlock(kFlashProbeLow, low) || !io.ReadBlock(kFlashProbeHigh, high)) return std::nullopt;
    return std::memcmp(low, high, kAccessBlock) == 0 ? 0u : kLargeFlashOffset;
}

bool ReadAreasOperating(uint32_t flashOffset, AreaPair& out, AccessFailure* failure) {
    for (ConfigArea area : {ConfigArea::Area1, ConfigArea::Area2}) {
        ConfigRecord& r = out.Area(area);
        // Preset to FF; after a failure the unread rest stays FF, and area 2 keeps its old bytes
        // when area 1 fails.
        r.bytes.fill(0xFF);
        for (size_t off = 0; off < kConfigRecordSize; off += kAccessBlock) {
            // Example: area 2 with offset 0x80000 starts at 0x87000 + 0x80000 = 0x107000.
            const uint32_t a = AreaReadAddress(area) + flashOffset + static_cast<uint32_t>(off);
            if (!ReadMemoryBlock(a, r.bytes.data() + off)) {
                if (failure) *failure = {static_cast<int>(area), a};
                return false;
            }
        }
    }
    return true;
}

std::optional<CurrentSettings> ReadCurrentSettings(View& view) {
    const std::optional<uint32_t> offset = ProbeFlashOffset();
    if (!offset) {
        Error(view, Text(IDS_CFA_RECEIVE_FAILED));
        return std::nullopt;
    }
    AreaPair areas;
    // Only blocks 0x100 and 0xF80 are read; the rest stays FF, so the record is meaningful only
    // there.
    areas.area1.bytes.fill(0xFF);
    areas.area2.bytes.fill(0xFF);
    for (ConfigArea area : {ConfigArea::Area1, ConfigArea::Area2}) {
        for (uint32_t block : {kSettingsBlockLow, kSettingsBlockHigh}) {
            // `block` is both the address offset in the area and the byte offset in the record.
            const uint32_t a = AreaReadAddress(area) + *offset + block;
            if (!ReadMemoryBlock(a, areas.Area(area).bytes.data() + block)) {
                Error(view, TextF(area == ConfigArea::Area1 ? IDS_CFA_AREA1_READ_FAILED : IDS_CFA_AREA2_READ_FAILED_AT,
                                  Addr(a)));
                return std::nullopt;
            }
        }
    }
    CurrentSettings s;
    s.flashOffset = *offset;
    s.counter1 = areas.area1.WriteCounter();
    s.counter2 = areas.area2.WriteCounter();
    // The current copy follows from the write counters in the two F80 blocks.
    s.area = areas.CurrentArea();
    s.record = areas.Current();
    s.baudIndex = ClampBaudIndex(s.record[cfg::kBusParams + BusParamBlock::kBaudIndex]);
    return s;
}

// ---- Operations ------------------------------------------------------------------------------------------

std::function<bool()>& HostInterfaceCheck() {
    // Built once; callers replace it by assigning through the returned reference. The default asks
    // for a device path only when a port is open (port >= 0).
    static std::function<bool()> check = [] {
        return App().port >= 0 && IsUsbSerialDevice(PortDevicePath(LinkPort()));
    };
    return check;
}

namespace {

// How good a source an area is: a sound record, a damaged record, an empty area or other memory.
enum class SourceRank { Other, Empty, Record, Sound };

// Ranks compare by enumerator order, Other lowest and Sound highest; an all-FF area is Empty
// before its checksum is looked at.
SourceRank RankOf(const ConfigRecord& r) {
    if (r.AllFF()) return SourceRank::Empty;
    if (Checksum2Valid(r)) return SourceRank::Sound;
    return LooksLikeConfigRecord(r) ? SourceRank::Record : SourceRank::Other;
}

}  // namespace

std::optional<AreaPair> ConfigWriteSource(const AreaPair& present) {
    AreaPair source = present;
    const SourceRank r1 = RankOf(present.area1), r2 = RankOf(present.area2);
    // A worse area takes the better one's record only when that one is at least Record: an Empty
    // area 1 beside a Sound area 2 gets area 2's record, Other beside Empty gets nothing.
    if (r1 < r2 && r2 >= SourceRank::Record) source.area1 = present.area2;
    if (r2 < r1 && r1 >= SourceRank::Record) source.area2 = present.area1;
    // Example: Other and Empty gives nullopt; two Empty areas pass unchanged.
    if (RankOf(source.area1) == SourceRank::Other || RankOf(source.area2) == SourceRank::Other) return std::nullopt;
    return source;
}

bool WriteRecords(LoaderBlockIo& io, const AreaPair& present, AreaPair target, ConfigArea finalCurrent,
                  AccessFailure* failure, const std::function<void(ConfigArea)>& beforeArea) {
    // Counters come from the areas as read; target is a copy, so overwriting its counters leaves
    // the caller's records alone.
    const uint16_t p1 = present.area1.WriteCounter(), p2 = present.area2.WriteCounter();
    AssignWriteCounters(p1, p2, finalCurrent, target);
    return WriteAreas(io, p1, p2, target, failure, beforeArea);
}

FactoryWrite WriteFactoryAreas(LoaderBlockIo& io, const AreaPair& present, bool hostInterface, AccessFailure* failure,
                               const std::function<void(ConfigArea)>& beforeArea) {
    const std::optional<AreaPair> source = ConfigWriteSource(present);
    if (!source) return FactoryWrite::NoRecord;
    // Each area is rebuilt from its own source record.
    const AreaPair target{Rebuild(source->area1, hostInterface, false), Rebuild(source->area2, hostInterface, false)};
    // The copy that was current stays current: its own factory data are the ones in use (the
    // other copy may never have been written).
    return WriteRecords(io, present, target, present.CurrentArea(), failure, beforeArea) ? FactoryWrite::Written
                                                                                          : FactoryWrite::Failed;
}

namespace {

bool HostInterface() {
    const auto& check = HostInterfaceCheck();
    // An emptied check counts as no host interface instead of throwing.
    return check && check();
}

bool WriteRecordsSafely(LoaderBlockIo& io, View& view, const AreaPair& present, const AreaPair& target,
                        ConfigArea finalCurrent) {
    AccessFailure failure;
    if (!WriteRecords(io, present, target, finalCurrent, &failure)) {
        Error(view, AreaWriteFailureText(failure));
        return false;
    }
    return true;
}

void ShowEnterFailure(View& view, SerialLoader::EnterResult r) {
    switch (r) {
        case SerialLoader::EnterResult::PortFailed: Error(view, Text(IDS_CFA_PORT_ACCESS)); break;
        case SerialLoader::EnterResult::NoResetAnswer: Error(view, Text(IDS_CFA_NO_CABLE)); break;
        case SerialLoader::EnterResult::NoAnnouncement: Error(view, Text(IDS_CFA_WRONG_CHAR)); break;
        // Ok shows nothing.
        case SerialLoader::EnterResult::Ok: break;
    }
}

}  // namespace

bool FactoryReset(View& view, FactoryResetKind kind, std::optional<uint32_t> flashOffset, bool bootLoader) {
    // Only the Quintra variant asks; declining sends and shows nothing.
    if (kind == FactoryResetKind::QuintraOff && !view.AskYesNo(Text(IDS_CFA_QUINTRA_QUESTION))) return false;
    SerialLoader loader(view);
    // The boot loader announces itself until it is answered: no reset telegram.
    const SerialLoader::EnterResult entered = loader.Enter(kind == FactoryResetKind::Default && !bootLoader);
    bool ok = false;
    if (entered == SerialLoader::EnterResult::Ok) {
        // NAKs from entering the loader are not counted against the reset.
        loader.ClearNak();
        // A cable that announced its loader by itself was never seen running: measure its flash.
        if (!flashOffset && !bootLoader) flashOffset = ProbeFlashOffset(loader);
        AreaPair present;
        AccessFailure failure;
        if (!bootLoader && !flashOffset) {
            Error(view, Text(IDS_CFA_RECEIVE_FAILED));
        } else if (!ReadAreasAt(loader, bootLoader ? 0 : kLoaderReadBase + *flashOffset, present, &failure)) {
            Error(view, AreaReadFailureText(failure));
        } else {
            const FactoryWrite written = WriteFactoryAreas(loader, present, HostInterface(), &failure);
            if (written == FactoryWrite::Failed) Error(view, AreaWriteFailureText(failure));
            // Success also needs command 04 to succeed; NoRecord or a failed write leaves ok false
            // with only the general error.
            ok = written == FactoryWrite::Written && loader.EndLoaderMode();
        }
    }
    if (ok) {
        // A success with a NAK seen shows no message but still returns true.
        if (!loader.NakSeen()) Info(view, Text(IDS_CFA_FACTORY_OK));
    } else {
        // After a failure loader mode is ended so the firmware restarts, unless the port never
        // opened.
        if (entered != SerialLoader::EnterResult::PortFailed) loader.EndLoaderMode();
        Error(view, Text(IDS_CFA_FACTORY_ERROR));
    }
    // The port is closed on every path.
    App().CloseLinkPort();
    return ok;
}

bool TransferHardwareConfig(View& view, std::string_view text, uint32_t flashOffset) {
    if (!view.AskYesNo(Text(IDS_CFA_HW_QUESTION))) return false;
    const std::optional<HardwareConfig> hw = HardwareConfig::Parse(text);
    // Checked before any read, so a bad text touches nothing.
    if (!hw) return false;

    // Read in operating mode at 0x3FF80 + 0x80000 + offset, written back later at loader address
    // 0x3FF80.
    uint8_t trailer[kAccessBlock];
    AreaPair present;
    if (!ReadMemoryBlock(kTrailerBlock + kLoaderReadBase + flashOffset, trailer) ||
        !ReadAreasOperating(flashOffset, present)) {
        Error(view, Text(IDS_CFA_MEMORY_READ_FAILED));
        return false;
    }
    // Memory that is no configuration record stops the transfer before loader mode.
    std::optional<AreaPair> target = ConfigWriteSource(present);
    if (!target) {
        Error(view, Text(IDS_CFA_MEMORY_READ_FAILED));
        return false;
    }
    // Both copies get the hardware configuration, so whichever copy is selected carries it.
    ApplyHardwareConfig(target->area1, *hw);
    ApplyHardwareConfig(target->area2, *hw);

    // The operating-mode port is closed so Enter can open it again for the loader.
    App().CloseLinkPort();
    SerialLoader loader(view);
    const SerialLoader::EnterResult entered = loader.Enter(true);
    if (entered != SerialLoader::EnterResult::Ok) {
        ShowEnterFailure(view, entered);
        App().CloseLinkPort();
        return false;
    }
    loader.ClearNak();
    bool ok = WriteRecordsSafely(loader, view, present, *target, present.CurrentArea());
    // The trailer goes back only after both areas were written.
    if (ok && !loader.WriteBlock(kTrailerBlock, trailer)) {
        Error(view, TextF(IDS_CFA_BLOCK_WRITE_FAILED, Addr(kTrailerBlock)));
        ok = false;
    }
    loader.EndLoaderMode();
    // Waits for the announcement after the restart; its result does not change ok.
    if (ok) loader.AwaitAnnouncement();
    App().CloseLinkPort();
    if (ok && !loader.NakSeen()) Info(view, Text(IDS_CFA_HW_DONE));
    return ok;
}

std::optional<AreaPair> CheckBackup(const std::vector<uint8_t>& bytes, std::string* why) {
    auto fail = [&](std::string text) -> std::optional<AreaPair> {
        // The reason is stored only when `why` is given.
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    if (bytes.size() != kBackupFileSize)
        return fail(TextF(IDS_CFA_BACKUP_SIZE, static_cast<unsigned long>(bytes.size())));
    AreaPair areas;
    // Area 1 from the first 4096 bytes, area 2 from the rest.
    std::memcpy(areas.area1.bytes.data(), bytes.data(), kConfigRecordSize);
    std::memcpy(areas.area2.bytes.data(), bytes.data() + kConfigRecordSize, kConfigRecordSize);
    for (ConfigArea a : {ConfigArea::Area1, ConfigArea::Area2}) {
        const ConfigRecord& r = areas.Area(a);
        // A never-written (all FF) area passes; any other needs a valid checksum 2, and the text
        // names area 1 or 2.
        if (!r.AllFF() && !Checksum2Valid(r)) return fail(TextF(IDS_CFA_BACKUP_AREA_DAMAGED, static_cast<int>(a)));
    }
    // Example: two all-FF areas pass the loop, but the selected copy is all FF, so the backup
    // counts as empty.
    if (areas.Current().AllFF()) return fail(Text(IDS_CFA_BACKUP_EMPTY));
    return areas;
}

bool RestoreAreas(View& view, const AreaPair& backup, uint32_t flashOffset, std::string_view source) {
    // For a backup that passed CheckBackup each area ranks Empty or Sound, so this fails only for
    // other pairs; checking before the question means nothing is asked in vain.
    const std::optional<AreaPair> records = ConfigWriteSource(backup);
    if (!records) {
        Error(view, Text(IDS_CFA_RESTORE_FAILED));
        return false;
    }
    if (!view.AskYesNo(TextF(IDS_CFA_RESTORE_QUESTION, std::string(source).c_str()))) return false;
    SerialLoader loader(view);
    const SerialLoader::EnterResult entered = loader.Enter(true);
    if (entered != SerialLoader::EnterResult::Ok) {
        ShowEnterFailure(view, entered);
        // The port is closed only when it was opened.
        if (entered != SerialLoader::EnterResult::PortFailed) App().CloseLinkPort();
        return false;
    }
    AreaPair present;
    AccessFailure failure;
    bool ok = false;
    // The present counters are needed so the new ones keep a complete record selected at every
    // block.
    if (!ReadAreasLoader(loader, flashOffset, present, &failure))
        Error(view, AreaReadFailureText(failure));
    else
        ok = WriteRecordsSafely(loader, view, present, *records, backup.CurrentArea());
    // Command 04 is sent after success and failure alike.
    loader.EndLoaderMode();
    App().CloseLinkPort();
    if (ok)
        Info(view, Text(IDS_CFA_RESTORE_DONE));
    else
        Error(view, Text(IDS_CFA_RESTORE_FAILED));
    return ok;
}

}  // namespace tv
