// Access to the adapter's configuration areas and memory, and the operations built on it.
//
// Two transports reach the adapter's memory:
//  - operating mode: the memory read telegram 01 55 52 + 32-bit address (LinkReadMemory), answered
//    by a telegram that repeats those 7 bytes and carries 128 data bytes. The configuration areas
//    read at 83000 / 87000 plus the flash offset.
//  - loader mode: the loader's block commands 40 (read 128 bytes), 80 (flash write of 128 bytes,
//    every byte XORed with 0xA7 on the wire) and 04 (end of loader mode, the firmware restarts),
//    behind LoaderBlockIo. The serial link provides it through the update engine's block exchange
//    (SerialLoader); the LAN loader exchange can provide another. Reads address the flash at
//    0x80000 + flash offset (areas at 83000 / 87000 + offset); writes address it at 0 (areas at
//    3000 / 7000).
//
// Writing both areas: a record becomes the current copy only through its write counter (record
// offset FFE, in the last block of the area, which is written last). WriteAreas therefore writes
// first the copy that is not the selected one while it is written, and gives the counters values
// such that an interruption at any block leaves the adapter selecting a complete record
// (PlanAreaWrite). Operations whose records keep their old counters (factory reset, hardware
// configuration, restore) get new counters from AssignWriteCounters for that reason: the copy that
// is not current is written first and becomes current with its last block; when the copy that was
// current is to stay current (factory reset, hardware configuration), it is written second and
// becomes current again with its own last block. Every operation takes its source records from
// ConfigWriteSource: an area that was never written (all FF) or is damaged is given the other
// area's record as the base of its new content, since it is the selected copy between the two
// writes; memory that is no configuration record is never written back.
//
// Files (backups and dumps) are written completely or not at all: a temporary file in the target
// folder, fsync, rename (AtomicFile).
//
// All operations work on the link port of the application object and block the calling thread;
// messages and questions go through the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_record.h"

namespace tv {

class View;
class UpdateEngine;

// ---- Addresses, sizes, time-outs and retry counts ---------------------------------------------

inline constexpr size_t kAccessBlock = 128;
inline constexpr size_t kAreaBlocks = kConfigRecordSize / kAccessBlock;  // 32
inline constexpr uint32_t kLoaderReadBase = 0x80000;   // loader reads: flash at 0x80000 + offset
inline constexpr uint32_t kFlashProbeLow = 0x80000;    // equal blocks here and ...
inline constexpr uint32_t kFlashProbeHigh = 0x180000;  // ... here: small mirrored flash (offset 0)
inline constexpr uint8_t kFlashWriteMask = 0xA7;       // command 80 carries every data byte XORed with it
inline constexpr uint32_t kSettingsBlockLow = 0x100;   // current settings: bus-parameter part ...
inline constexpr uint32_t kSettingsBlockHigh = 0xF80;  // ... and the write counter
inline constexpr uint32_t kTrailerBlock = 0x3FF80;     // read at + 0x80000 + offset, written back by
                                                       // the hardware configuration transfer
inline constexpr uint32_t kLoaderEndAddress = 0;       // command 04
inline constexpr uint32_t kAnswerBPauseMs = 10;        // after the "b" answer to the announcement
inline constexpr uint32_t kLinkBaud = 19200;           // 8 data bits, odd parity, 1 stop bit
inline constexpr size_t kBackupFileSize = 2 * kConfigRecordSize;

// Memory dump "SPEICHER.MEM"
inline constexpr uint32_t kDumpDefaultFirst = 0x80000;  // + flash offset
inline constexpr uint32_t kDumpDefaultEnd = 0x100000;   // + flash offset
inline constexpr int kDumpReadAttempts = 3;
inline constexpr uint32_t kDumpRetryPauseMs = 200;
inline constexpr const char* kDumpFileName = "SPEICHER.MEM";
inline constexpr const char* kDumpHelperName = "SERNR.EXE";
inline constexpr const char* kLoaderDumpFileName = "mem.mem";
inline constexpr uint32_t kLoaderDumpLength = 0x80000;  // 512 KiB from 0x80000 + offset

// Fennic (first-generation) configuration
inline constexpr const char* kFennicMinVersion = "V2.22";
inline constexpr uint32_t kFennicAreaRead = 0x81000;    // + flash offset, 0x200 bytes
inline constexpr size_t kFennicAreaReadLength = 0x200;
inline constexpr uint32_t kFennicProbeBlock = 0xA1000;  // + flash offset
inline constexpr uint32_t kFennicAreaWrite = 0x1000;    // the record
inline constexpr uint32_t kFennicEraseWrite = 0x7000;   // 4096 bytes FF
inline constexpr uint8_t kFennicTransferCommand = 0x40; // sent after "b" before the blocks of an area
inline constexpr int kFennicVersionAttempts = 3;
inline constexpr uint32_t kFennicVersionPauseMs = 1000;
inline constexpr int kFennicBlockAttempts = 4;
inline constexpr int kFennicAreaAttempts = 2;           // an area restarts once when its first block fails
inline constexpr uint32_t kFennicCountdownStepMs = 5000;

// Control of the page that shows "RD %08lX" during a dump.
inline constexpr std::string_view kAccessStatusControl = "status";

// ---- Two areas -----------------------------------------------------------------------------------

struct AreaPair {
    ConfigRecord area1, area2;

    ConfigArea CurrentArea() const { return SelectCurrentArea(area1.WriteCounter(), area2.WriteCounter()); }
    const ConfigRecord& Current() const { return CurrentArea() == ConfigArea::Area1 ? area1 : area2; }
    ConfigRecord& Area(ConfigArea a) { return a == ConfigArea::Area1 ? area1 : area2; }
    const ConfigRecord& Area(ConfigArea a) const { return a == ConfigArea::Area1 ? area1 : area2; }
    // Raw content: area 1 then area 2 (8192 bytes), the backup file's layout.
    std::vector<uint8_t> Bytes() const;
};

inline ConfigArea OtherArea(ConfigArea a) { return a == ConfigArea::Area1 ? ConfigArea::Area2 : ConfigArea::Area1; }

// Where a read or write of an area failed: area 1 or 2 (0 for another block) and the block address.
struct AccessFailure {
    int area = 0;
    uint32_t address = 0;
};

// ---- Loader mode -----------------------------------------------------------------------------------

// The loader's block commands.
class LoaderBlockIo {
public:
    virtual ~LoaderBlockIo() = default;
    // Command 40: 128 bytes at address (plain bytes).
    virtual bool ReadBlock(uint32_t address, uint8_t* out128) = 0;
    // Command 80: writes the 128 bytes at address; on the wire every byte is XORed with
    // kFlashWriteMask. `data128` is left as it was.
    virtual bool WriteBlock(uint32_t address, const uint8_t* data128) = 0;
    // Command 04: end of loader mode; success also without an answer.
    virtual bool EndLoaderMode() = 0;
    // Whether the loader refused a frame with NAK since the last ClearNak (also when a repetition
    // was then accepted).
    virtual bool NakSeen() const = 0;
    virtual void ClearNak() = 0;
};

// The loader over the serial link, through the update engine's block exchange (DoDataBlock) on the
// application object's link port.
class SerialLoader final : public LoaderBlockIo {
public:
    // An engine of its own whose texts and waits go to `view`.
    explicit SerialLoader(View& view);
    // The caller's engine (the update).
    explicit SerialLoader(UpdateEngine& engine);
    ~SerialLoader() override;
    SerialLoader(const SerialLoader&) = delete;
    SerialLoader& operator=(const SerialLoader&) = delete;

    enum class EnterResult { Ok, PortFailed, NoResetAnswer, NoAnnouncement };
    // Enter loader mode: open the link port at 19200 8O1 without transmit pacing; with `sendReset`
    // send the reset telegram 01 55 21 00 00 00 00 (SendTelegram: up to 4 attempts); read the
    // loader's announcement ("h" and five bytes; the first awaited for the reset time-out); send
    // "b" and wait 10 ms. Without `sendReset` the adapter is expected to announce its loader by
    // itself (a Quintra cable when it is powered).
    EnterResult Enter(bool sendReset);
    // Opens the port at 19200 8O1 and waits for an announcement (after the restart of command 04).
    bool AwaitAnnouncement();
    const std::string& Announcement() const { return announcement_; }

    bool ReadBlock(uint32_t address, uint8_t* out128) override;
    bool WriteBlock(uint32_t address, const uint8_t* data128) override;
    bool EndLoaderMode() override;
    bool NakSeen() const override;
    void ClearNak() override;

    UpdateEngine& Engine() { return *engine_; }

private:
    struct Own;
    std::unique_ptr<Own> own_;
    UpdateEngine* engine_ = nullptr;
    mutable size_t nakScanFrom_ = 0;  // log lines of the engine before this index are not looked at
    mutable bool nak_ = false;
    std::string announcement_;
};

// The 32 blocks of one area from `firstAddress` (command 40) into `record`, which is preset to FF.
bool ReadArea(LoaderBlockIo& io, uint32_t firstAddress, ConfigRecord& record, uint32_t* failedAddress = nullptr);
// Both areas at 83000 and 87000 plus the flash offset; the first failing block ends the read.
bool ReadAreasLoader(LoaderBlockIo& io, uint32_t flashOffset, AreaPair& out, AccessFailure* failure = nullptr);
// Both areas at readBase + 3000 and readBase + 7000 (the boot loader reads the flash at 0, the
// update loader at 80000 plus the flash offset).
bool ReadAreasAt(LoaderBlockIo& io, uint32_t readBase, AreaPair& out, AccessFailure* failure = nullptr);
// The flash offset measured with loader reads at 80000 and 180000; nullopt when a read failed.
std::optional<uint32_t> ProbeFlashOffset(LoaderBlockIo& io);
// The 32 blocks of a record to area 1 (3000) or area 2 (7000) with command 80.
bool WriteArea(LoaderBlockIo& io, ConfigArea area, const ConfigRecord& record, uint32_t* failedAddress = nullptr);

// The area to write first when the areas now carry the counters present1 / present2 and the new
// records carry final1 / final2: the one whose write keeps a complete record selected at every
// block (the other copy is selected while it is written and when the second write starts, the
// first one is). nullopt when no order does that.
std::optional<ConfigArea> PlanAreaWrite(uint16_t present1, uint16_t present2, uint16_t final1, uint16_t final2);
// Sets the write counters of `target` so that `finalCurrent` ends as the current copy and an order
// of PlanAreaWrite exists: when `finalCurrent` is not current now, only its counter changes (to
// the next above the other's); otherwise the other copy is stepped above it first and
// `finalCurrent` above that.
void AssignWriteCounters(uint16_t present1, uint16_t present2, ConfigArea finalCurrent, AreaPair& target);
// The counter that makes `area` current against the other area's counter `other`.
uint16_t CounterAbove(ConfigArea area, uint16_t other);

// Writes both records in the order of PlanAreaWrite (target's counters as given; area 1 first
// when no safe order exists). `beforeArea` is called before each area is written.
bool WriteAreas(LoaderBlockIo& io, uint16_t present1, uint16_t present2, const AreaPair& target,
                AccessFailure* failure = nullptr, const std::function<void(ConfigArea)>& beforeArea = {});

// The source of every write of the configuration areas, from both areas as read: an area that is
// empty (never written), damaged (checksum 2 wrong) or no configuration record at all takes the
// other area's record when that one is better. nullopt when an area still holds memory that is
// no configuration record (read at the wrong place, or overwritten): nothing may be built from it.
// Two empty areas stay empty (the factory configuration is then built from nothing).
std::optional<AreaPair> ConfigWriteSource(const AreaPair& present);
// Writes `target` over `present` (both areas as read just before) so that `finalCurrent` ends as
// the current copy: counters by AssignWriteCounters, order by PlanAreaWrite.
bool WriteRecords(LoaderBlockIo& io, const AreaPair& present, AreaPair target, ConfigArea finalCurrent,
                  AccessFailure* failure = nullptr, const std::function<void(ConfigArea)>& beforeArea = {});
// The factory configuration: both areas rebuilt from their ConfigWriteSource records and written
// with WriteRecords, the copy that was current staying current. NoRecord: nothing written.
enum class FactoryWrite { Written, Failed, NoRecord };
FactoryWrite WriteFactoryAreas(LoaderBlockIo& io, const AreaPair& present, bool hostInterface,
                               AccessFailure* failure = nullptr, const std::function<void(ConfigArea)>& beforeArea = {});

// Message texts of failed area reads and writes.
std::string AreaReadFailureText(const AccessFailure& failure);     // loader-mode / Extra page texts
std::string AreaWriteFailureText(const AccessFailure& failure);

// ---- Operating mode --------------------------------------------------------------------------------

// One block with the memory read telegram.
bool ReadMemoryBlock(uint32_t address, uint8_t* out128);
// Blocks at 80000 and 180000: 0 when equal, 0x80000 when they differ; nullopt when a read failed.
std::optional<uint32_t> ProbeFlashOffset();
// Both areas with memory read telegrams at 83000 / 87000 plus the flash offset.
bool ReadAreasOperating(uint32_t flashOffset, AreaPair& out, AccessFailure* failure = nullptr);

struct CurrentSettings {
    uint32_t flashOffset = 0;
    ConfigArea area = ConfigArea::Area1;  // the current copy
    uint16_t counter1 = 0xFFFF, counter2 = 0xFFFF;
    uint8_t baudIndex = kBaudIndexAutomatic;  // record 144; above 11 as 12
    ConfigRecord record;  // the current copy: blocks 100 and F80 as read, FF elsewhere
};
// Reads the blocks 100 and F80 of each area (after the flash-offset probe), selects the current
// copy; messages "Empfang vom Kabel fehlerhaft" or the read failure of an area; nullopt then.
std::optional<CurrentSettings> ReadCurrentSettings(View& view);

// ---- Operations --------------------------------------------------------------------------------------

// How the port reaches the adapter, for the host-interface marker of a rebuilt record: true for a
// USB-serial converter or one of the maker's virtual COM ports. Replaceable (the virtual COM port
// recognition sets it); by default true for USB serial devices (ttyUSB*, ttyACM*).
std::function<bool()>& HostInterfaceCheck();

enum class FactoryResetKind { Default, QuintraOff };  // "Draxel Default", "Quintra Mode AUS"
// The factory reset of a second-generation adapter; shows its message. true on success. Without a
// flash offset it is measured in loader mode. `bootLoader`: the adapter sits in its boot loader
// (found there by the version check), which announces itself and reads the flash at 0.
bool FactoryReset(View& view, FactoryResetKind kind, std::optional<uint32_t> flashOffset, bool bootLoader = false);

// "HWConfig": 24 hexadecimal digits (11 data bytes and their check byte). A text that isn't
// exactly that sends nothing and shows nothing (false).
bool TransferHardwareConfig(View& view, std::string_view text, uint32_t flashOffset);

// Writes both areas from a backup (CheckBackup passed; `source` names it in the question): after the
// question, in loader mode; the backup's current copy ends as the current one.
bool RestoreAreas(View& view, const AreaPair& backup, uint32_t flashOffset, std::string_view source);
// A backup file's content: exactly 8192 bytes, each area all FF or with a valid checksum 2, the
// current copy not all FF. nullopt with the reason's text.
std::optional<AreaPair> CheckBackup(const std::vector<uint8_t>& bytes, std::string* why = nullptr);

// ---- Migration and backup (during an update, in loader mode) -------------------------------------

// Backup file names: "%02d%02d%02d%02d%02d.CFG" (day, month, year % 100, hour, minute) and the
// fallback "%02d%02d%02d%02d.CFG" (without the minute).
std::string BackupFileName(const std::tm& local);
std::string FallbackBackupFileName(const std::tm& local);
// The fallback folder: the folder of the settings file (per user, always writable).
std::string FallbackBackupFolder();
// Writes the 8192-byte backup in the program folder, else under the fallback name in the fallback
// folder; the path written, or "" when neither could be written.
std::string WriteConfigBackup(const AreaPair& areas, const std::tm& local);

// The working record of the migration from the current copy: 400-7FF from the default record;
// F00-FFD from the default for type index 0 and 6; for 1 and 5 the older layout's modem settings
// moved into 400-5FF and then F00-FFD from the default. Checksums recomputed, counter kept.
ConfigRecord MigrateRecord(const ConfigRecord& current, int typeIndex);

struct MigrationResult {
    bool areasRead = false;  // both areas were read (and a backup tried)
    std::string backupPath;  // "" when no backup could be written
    uint16_t counter = 0;    // counter c of the copy that was current (area 2 then carries c + 1)
    bool noRecord = false;   // the areas hold no configuration record: nothing written
};
// Log line of an update that found no configuration record where it read the areas.
inline constexpr const char* kNoConfigRecordLog = "Konfigbereich ohne Konfigurationsdaten, nicht geschrieben";
// Migrate and back up: read both areas (command 40 at readBase + 3000 / 7000), back them up,
// migrate the current copy of their ConfigWriteSource, write it to area 1 with counter c and to
// area 2 with c + 1 (in the order PlanAreaWrite gives). Areas that hold no configuration record
// are backed up but not written. Status texts and error texts go to `status`.
bool MigrateAndBackUp(LoaderBlockIo& io, uint32_t readBase, int typeIndex,
                      const std::function<void(const std::string&)>& status, MigrationResult* result = nullptr);
// The same during an update, for UpdateSequence::Hooks::migrateAndBackup: the engine's loader, its
// context's flash offset and model code, status texts to its output, the backup's path (or that
// none could be written) to its log.
bool MigrateConfigForUpdate(UpdateEngine& engine);

// ---- Fennic (first generation) -------------------------------------------------------------------

// First-generation loader and block transfer of the Fennic record (BuildFennicRecord of the update
// sequence) to 1000-1FFF and 4096 bytes FF to 7000-7FFF. Per area: the engine's start handshake,
// the version reply (up to 3 waits 1 s apart), "b" and command 40, then 32 blocks of three address
// bytes, 128 data bytes and their 16-bit sum, each answered by ACK (up to 4 attempts). When the
// first block of an area is not acknowledged, the loader is entered again and the area restarts
// (once). Status "Hauptprogramm übertragen %04lX" per block.
bool WriteFennicConfig(UpdateEngine& engine, const std::vector<uint8_t>& record);
// "Werkseinstellungen" of the update page for a Fennic cable.
bool FennicFactorySettings(UpdateEngine& engine);
// "%02d%02d%02d%02d.MEM" (day, month, year % 100, hour).
std::string FennicBackupFileName(const std::tm& local);

// ---- Dumps ----------------------------------------------------------------------------------------

struct DumpResult {
    std::string path;          // the file written
    bool helperStarted = false;  // SERNR.EXE started: the page enables "Bootstrap"
};
// "Speicher": asks for the range (defaults 80000-100000 plus the flash offset), then DumpMemoryRange
// into "SPEICHER.MEM" in the program folder.
bool DumpMemory(View& view, uint32_t flashOffset, DumpResult* result = nullptr);
// Reads [first, end) in 128-byte blocks with memory read telegrams (3 attempts per block, 200 ms
// apart) into `path`; "RD %08lX" per block in the status control. Refuses the virtual COM
// service's RFC1006 mode.
bool DumpMemoryRange(View& view, uint32_t first, uint32_t end, const std::string& path, DumpResult* result = nullptr);
// Whether a version record (LinkReadVersion) shows the virtual COM service in RFC1006 mode ("P.LC"
// in place of the version).
bool IsRfc1006Record(const uint8_t* record);
// Parses "FROM-TO", "FROM TO" or "FROM,TO" (hexadecimal); empty text: the defaults.
std::optional<std::pair<uint32_t, uint32_t>> ParseDumpRange(std::string_view text, uint32_t defFirst, uint32_t defEnd);
// The "-BSREAD" dump: `length` bytes from `first` with command 40 into `path` (complete or not at
// all). `progress` is called after each block with the next address.
bool DumpLoaderMemory(LoaderBlockIo& io, uint32_t first, uint32_t length, const std::string& path,
                      const std::function<void(uint32_t)>& progress = {});

// ---- Files -----------------------------------------------------------------------------------------

// A file that appears complete or not at all: written to a temporary file beside the target,
// flushed to disk and renamed over it by Commit. Destroying it uncommitted removes the temporary.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open(const std::string& path);  // creates the temporary file; false with errno set
    bool Write(const uint8_t* bytes, size_t length);
    // fsync, rename, fsync of the folder. Replace: over an existing file. Unique: an existing file is
    // left alone and the next free name "NAME-1.EXT" ... "NAME-99.EXT" is taken; Path() tells.
    enum class Mode { Replace, Unique };
    bool Commit(Mode mode = Mode::Replace);
    void Discard();
    const std::string& Path() const { return path_; }

private:
    std::string path_, temp_;
    int fd_ = -1;
    bool failed_ = false;
};
// The path written, or "" on failure.
std::string WriteFileAtomically(const std::string& path, const uint8_t* bytes, size_t length,
                                AtomicFile::Mode mode = AtomicFile::Mode::Replace);

}  // namespace tv
