// The settings migration with its backup file, run in loader mode during an update.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config_access.h"
#include "engine.h"
#include "inifile.h"
#include "strings.h"
#include "toolapp.h"
#include "update_context.h"
#include "update_output.h"

namespace tv {
namespace {

// Migrates the adapter's configuration record during an update: both configuration areas are read
// through a loader, saved to a backup file, transformed by MigrateRecord and written back as a
// pair with consecutive write counters. MigrateRecord resets a range to defaults and, for some
// model codes, moves modem settings to new offsets and resets the LAN range; UpdateChecksums runs
// last so the checksums match the changed bytes. The backup goes to the program folder and,
// failing that, to the settings file's folder, created when needed. MigrateConfigForUpdate
// connects this to the update engine and logs the outcome.
constexpr size_t kMigratedFirst = 0x400, kMigratedEnd = 0x800;    // reset to the defaults
constexpr size_t kLanFirst = 0xF00, kLanEnd = 0xFFE;              // F00-FFD

// Modem settings of the older layout (Modrix, Telvar): from, to, length.
struct Move {
    size_t from, to, length;
};
// The moves read the unchanged current record, never the one being built, so no move sees bytes
// another move wrote.
constexpr Move kModemMoves[] = {
    {0xE00, 0x400, 26}, {0xF00, 0x500, 2},  {0xF02, 0x502, 1},  {0xF03, 0x503, 1},  {0xF04, 0x504, 16},
    {0xF14, 0x514, 1},  {0xF15, 0x515, 33}, {0xF36, 0x536, 33}, {0xF57, 0x557, 33}, {0xF78, 0x578, 33},
    {0xF99, 0x599, 8},  {0xFA1, 0x5A1, 1},  {0xFA2, 0x5A2, 1},  {0xFA3, 0x5A3, 1},  {0xFA4, 0x5A4, 1},
    {0xFA5, 0x5A5, 1},  {0xFA6, 0x5A6, 21}, {0xFBB, 0x5BB, 21}, {0xFD0, 0x5D0, 21}, {0xFE5, 0x5E5, 21},
    {0xFFA, 0x5FA, 4},
};

// end is exclusive: kLanEnd 0xFFE resets bytes up to 0xFFD and leaves 0xFFE onward as they were.
void CopyDefault(ConfigRecord& r, size_t first, size_t end) {
    const ConfigRecord& d = DefaultConfigRecord();
    std::copy(d.bytes.begin() + first, d.bytes.begin() + end, r.bytes.begin() + first);
}

// Creates every prefix ending at a slash and then the whole path, starting past index 0 so a
// leading "/" is not created; an existing folder is accepted, any other mkdir error stops. "a/b/"
// creates "a", "a/b", then "a/b/".
bool MakeFolders(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// Day, month, year, hour and minute, each modulo 100 so every field is two digits.
std::string BackupFileName(const std::tm& t) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%02d%02d%02d%02d.CFG", t.tm_mday % 100, (t.tm_mon + 1) % 100,
                  t.tm_year % 100, t.tm_hour % 100, t.tm_min % 100);
    return name;
}

// The same name without the minute.
std::string FallbackBackupFileName(const std::tm& t) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%02d%02d%02d.CFG", t.tm_mday % 100, (t.tm_mon + 1) % 100, t.tm_year % 100,
                  t.tm_hour % 100);
    return name;
}

// Keeps the trailing slash, or gives "./" when the settings path has no slash, so a file name can
// be appended directly.
std::string FallbackBackupFolder() {
    const std::string settings = ConfigFilePath();
    const size_t slash = settings.rfind('/');
    return slash == std::string::npos ? std::string("./") : settings.substr(0, slash + 1);
}

// Both attempts use Unique mode, so an existing backup is never overwritten; returns the name
// written, or "" when both locations fail.
std::string WriteConfigBackup(const AreaPair& areas, const std::tm& local) {
    const std::vector<uint8_t> bytes = areas.Bytes();
    std::string written = WriteFileAtomically(App().ProgramFilePath(BackupFileName(local), false), bytes.data(),
                                              bytes.size(), AtomicFile::Mode::Unique);
    if (!written.empty()) return written;
    const std::string folder = FallbackBackupFolder();
    if (!MakeFolders(folder)) return {};
    return WriteFileAtomically(folder + FallbackBackupFileName(local), bytes.data(), bytes.size(),
                               AtomicFile::Mode::Unique);
}

// typeIndex 0 and 6 only reset the LAN range; 1 and 5 first move the modem settings and then reset
// it; any other value keeps the LAN bytes.
ConfigRecord MigrateRecord(const ConfigRecord& current, int typeIndex) {
    ConfigRecord r = current;
    CopyDefault(r, kMigratedFirst, kMigratedEnd);
    if (typeIndex == 0 || typeIndex == 6) CopyDefault(r, kLanFirst, kLanEnd);
    if (typeIndex == 1 || typeIndex == 5) {
        for (const Move& m : kModemMoves)
            std::copy_n(current.bytes.begin() + m.from, m.length, r.bytes.begin() + m.to);
        CopyDefault(r, kLanFirst, kLanEnd);
    }
    UpdateChecksums(r);
    return r;
}

// result records how far the run got even when it fails; a backup that could not be written does
// not stop the migration and leaves backupPath empty.
bool MigrateAndBackUp(LoaderBlockIo& io, uint32_t readBase, int typeIndex,
                      const std::function<void(const std::string&)>& status, MigrationResult* result) {
    auto show = [&](const std::string& text) {
        if (status) status(text);
    };
    AreaPair areas;
    AccessFailure failure;
    if (!ReadAreasAt(io, readBase, areas, &failure)) {
        show(AreaReadFailureText(failure));
        return false;
    }
    const std::string backup = WriteConfigBackup(areas, LocalNow());
    if (result) {
        result->areasRead = true;
        result->backupPath = backup;
    }

    // Without a source record nothing is written; noRecord tells the caller why.
    const std::optional<AreaPair> source = ConfigWriteSource(areas);
    if (!source) {
        if (result) result->noRecord = true;
        return false;
    }
    show(Text(IDS_CFA_MIGRATE_MODEM));
    // c is the counter of the copy the adapter selects now, also when that copy is empty or damaged
    // and its content comes from the other area: only counters from the selected copy let the copy
    // that is not selected be written first (a torn area is never the selected one).
    const uint16_t counter = areas.Current().WriteCounter();
    if (result) result->counter = counter;
    if (typeIndex == 1 || typeIndex == 5) show(Text(IDS_CFA_MIGRATE_COPY));
    const ConfigRecord migrated = MigrateRecord(source->Current(), typeIndex);

    // Both areas get the migrated record; counter and counter + 1 make area2 the newer copy, e.g.
    // counter 7 gives 7 and 8.
    AreaPair target{migrated, migrated};
    target.area1.SetWriteCounter(counter);
    target.area2.SetWriteCounter(static_cast<uint16_t>(counter + 1));
    if (!WriteAreas(io, areas.area1.WriteCounter(), areas.area2.WriteCounter(), target, &failure,
                    [&](ConfigArea a) {
                        show(Text(a == ConfigArea::Area1 ? IDS_CFA_MIGRATE_WRITE1 : IDS_CFA_MIGRATE_WRITE2));
                    })) {
        // failure.area 1 reports area 1; any other value is reported as area 2.
        show(Text(failure.area == 1 ? IDS_CFA_MIGRATE_WRITE1_FAILED : IDS_CFA_MIGRATE_WRITE2_FAILED));
        return false;
    }
    show(Text(IDS_CFA_MIGRATE_DONE));
    return true;
}

// The engine's serial loader provides the block I/O and its model code becomes typeIndex; status
// lines go to the update output, and the log gives the backup path, or says that the areas were
// read but no backup was written.
bool MigrateConfigForUpdate(UpdateEngine& engine) {
    SerialLoader loader(engine);
    UpdateOutput& out = engine.Output();
    MigrationResult result;
    const bool ok = MigrateAndBackUp(loader, engine.Context().ConfigReadBase(), engine.Context().modelCode,
                                     [&](const std::string& text) { out.StatusText(text); }, &result);
    if (!result.backupPath.empty())
        out.Log("Konfigurationssicherung " + result.backupPath);
    else if (result.areasRead)
        out.Log("Konfigurationssicherung nicht geschrieben");
    if (result.noRecord) out.Log(kNoConfigRecordLog);
    return ok;
}

}  // namespace tv
