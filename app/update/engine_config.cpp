// CheckConfigAreas: the check and correction of the two configuration areas before an update.
#include <algorithm>
#include <cstring>

#include "config_access.h"
#include "config_record.h"
#include "engine.h"
#include "osfiles.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

// The four record offsets that the LAN correction for models 3 and 4 handles as one group: they
// are cleared to 0 only when all four hold 0xFF, so a record with any of them set is left alone.
constexpr size_t kLanBytes[4] = {0xF26, 0xF27, 0xF2A, 0xF2B};

// Maps a type byte with exactly one bit cleared to a model code, e.g. 0xF7 gives 3 and 0xFB gives
// 4. Any other value, 0xFF included, gives 0, and CheckConfigAreas then stores that 0 as the model
// code.
uint8_t ModelOfTypeByte(uint8_t type) {
    switch (type) {
        case 0xBF: return 7;
        case 0xDF: return 6;
        case 0xEF: return 5;
        case 0xF7: return 3;
        case 0xFB: return 4;
        case 0xFD: return 2;
        case 0xFE: return 1;
        default: return 0;
    }
}

// A vector longer than the record is cut to kConfigRecordSize bytes; a shorter one fills only the
// record's leading bytes.
ConfigRecord ToRecord(const std::vector<uint8_t>& bytes) {
    ConfigRecord r;
    std::copy_n(bytes.begin(), std::min(bytes.size(), kConfigRecordSize), r.bytes.begin());
    return r;
}

// area := other, keeping area's own block marker.
void CopyKeepingMarker(ConfigRecord& target, const ConfigRecord& source) {
    // The marker is saved before the whole-record assignment because that assignment overwrites
    // it; without this the target would carry the source's marker.
    const uint16_t marker = target.Word(cfg::kBlockMarker);
    target = source;
    target.SetWord(cfg::kBlockMarker, marker);
}

}  // namespace

ConfigCorrection CorrectConfigAreas(ConfigRecord& area1, ConfigRecord& area2, bool inLoader, bool resetAt10000) {
    ConfigCorrection result;
    const bool sound1 = Checksum2Valid(area1), sound2 = Checksum2Valid(area2);
    // Counters compared as plain numbers (c + 1 without wrap-around); stored modulo 65536.
    auto c1 = [&] { return static_cast<uint32_t>(area1.WriteCounter()); };
    auto c2 = [&] { return static_cast<uint32_t>(area2.WriteCounter()); };
    // The new counter is truncated to 16 bits, so a counter of 0xFFFF gives 0.
    auto next = [](uint32_t c) { return static_cast<uint16_t>(c + 1); };
    // A copy only ever goes from the copy that is current now onto the other one.
    auto current = [&] { return SelectCurrentArea(area1.WriteCounter(), area2.WriteCounter()); };

    // Rule 1, e.g. c1 = 5, c2 = 9 with area 2 damaged: area 1 gets 10, so the sound copy now
    // carries the higher counter.
    if (!sound2 && sound1 && c1() < c2() && c1() != c2() + 1) {
        area1.SetWriteCounter(next(c2()));
        result.rewrite1 = true;
    }
    if (!sound1 && sound2 && c2() < c1() && c2() != c1() + 1) {
        area2.SetWriteCounter(next(c1()));
        result.rewrite2 = true;
    }
    // Rule 3 copies even when the counters are adjacent, unlike rules 4 and 5. It is refused when
    // the selection rule picks area 1.
    if (sound1 && sound2 && c1() < c2() && inLoader && resetAt10000) {
        if (current() == ConfigArea::Area2) {
            CopyKeepingMarker(area1, area2);
            area1.SetWriteCounter(next(c2()));
            result.rewrite1 = true;
        } else {
            result.refused = true;
        }
    }
    // Rule 4 sees the values rule 3 left. After rule 3 set c1 = c2 + 1 the adjacency test is
    // false, so the same copy is not made twice.
    if (sound1 && sound2 && c1() > c2() && c1() + 1 != c2() && c2() + 1 != c1()) {
        if (current() == ConfigArea::Area2) {
            CopyKeepingMarker(area1, area2);
            area1.SetWriteCounter(next(c2()));
            result.rewrite1 = true;
        } else {
            result.refused = true;
        }
    }
    // Copies area 1 over the newer-numbered area 2 only when the selection rule picks area 1;
    // otherwise the older copy is not spread and `refused` is set.
    if (sound1 && sound2 && c1() < c2() && c2() != c1() + 1 && c1() != c2() + 1) {
        if (current() == ConfigArea::Area1) {
            CopyKeepingMarker(area2, area1);
            area2.SetWriteCounter(next(c1()));
            result.rewrite2 = true;
        } else {
            result.refused = true;
        }
    }
    // The one sound copy must end up current: a damaged copy is never left as the one the adapter uses.
    if (sound1 != sound2) {
        if (sound1 && current() == ConfigArea::Area2) {
            // When c2 is 0xFFFF, area 1 keeps 0xFFFF instead of wrapping to 0 through next; with
            // c2 = 9, area 1 gets 10.
            area1.SetWriteCounter(area2.WriteCounter() == 0xFFFF ? 0xFFFF : next(c2()));
            result.rewrite1 = true;
        } else if (sound2 && current() == ConfigArea::Area1) {
            // e.g. c1 = 7 gives area 2 the counter 8.
            area2.SetWriteCounter(next(c1()));
            result.rewrite2 = true;
        }
    }
    // Type byte: a sound area whose counter is not lower than the other's and whose byte 1A0 is set.
    auto qualifies = [&](const ConfigRecord& a, bool sound, uint32_t own, uint32_t other) {
        // The counters compared here are the ones the corrections above left. Because area 2 is
        // tested first, area 2's type byte wins when both areas qualify with equal counters.
        return sound && own >= other && a[cfg::kHwByte2] != 0xFF;
    };
    if (qualifies(area2, sound2, c2(), c1()))
        result.typeByte = area2.TypeByte();
    else if (qualifies(area1, sound1, c1(), c2()))
        result.typeByte = area1.TypeByte();
    return result;
}

bool UpdateEngine::ReadConfigArea(int area, uint32_t base, std::vector<uint8_t>& record) {
    // Prefilling keeps the record at 4096 bytes. After a failed block, the bytes not yet read stay
    // 0xFF and the call returns false.
    record.assign(kConfigAreaSize, 0xFF);
    // Any area number other than 1 reads area 2.
    const uint32_t start = base + (area == 1 ? kConfigArea1 : kConfigArea2);
    for (uint32_t off = 0; off < kConfigAreaSize; off += kEngineBlock) {
        // 32 reads of 128 bytes, each written straight into its slice of the record; the first
        // failed block ends the read.
        if (!DoDataBlock(kCodeRead, start + off, record.data() + off)) return false;
    }
    return true;
}

bool UpdateEngine::WriteConfigArea(int area, const std::vector<uint8_t>& record) {
    // A record of the wrong size is rejected before any block is sent. The start addresses carry
    // no read base, because writes always address 0.
    if (record.size() != kConfigAreaSize) return false;
    const uint32_t start = area == 1 ? kConfigArea1 : kConfigArea2;
    for (uint32_t off = 0; off < kConfigAreaSize; off += kEngineBlock) {
        if (!WriteConfigBlock(start + off, record.data() + off)) return false;
    }
    return true;
}

// Area 2 is read only after area 1 succeeded. On a failure of area 2, `out` already holds area 1.
bool UpdateEngine::ReadConfigAreas(AreaPair& out) {
    const uint32_t base = ctx_.ConfigReadBase();
    std::vector<uint8_t> bytes;
    out_.StatusId(IDS_UPD_CFG1_READ);
    if (!ReadConfigArea(1, base, bytes)) {
        out_.Log("Konfig1 nicht gelesen");
        return false;
    }
    out.area1 = ToRecord(bytes);
    out_.StatusId(IDS_UPD_CFG2_READ);
    if (!ReadConfigArea(2, base, bytes)) {
        out_.Log("Konfig2 nicht gelesen");
        return false;
    }
    out.area2 = ToRecord(bytes);
    return true;
}

bool UpdateEngine::WriteFactoryConfiguration(const AreaPair& present) {
    SerialLoader loader(*this);
    // An unset hook counts as no host-interface flag.
    const bool host = hooks.hostInterfaceFlag && hooks.hostInterfaceFlag();
    AccessFailure failure;
    const FactoryWrite written = WriteFactoryAreas(loader, present, host, &failure, [&](ConfigArea a) {
        out_.StatusId(a == ConfigArea::Area1 ? IDS_UPD_CFG1_WRITE : IDS_UPD_CFG2_WRITE);
    });
    if (written == FactoryWrite::NoRecord) {
        out_.Log(kNoConfigRecordLog);
        return false;
    }
    if (written == FactoryWrite::Failed) {
        out_.Log(failure.area == 1 ? "Konfig1 nicht geschrieben" : "Konfig2 nicht geschrieben");
        return false;
    }
    return true;
}

bool UpdateEngine::CheckConfigAreas() {
    // The -NOCFG option skips the whole check and reports success.
    if (App().HasOption("-NOCFG")) return true;
    // Model 1 at adapter version 179 over a modem link is also skipped without reading anything.
    if (ctx_.modelCode == 1 && VersionNumber(ctx_.rawAdapterVersion) == 179 && ModemLink()) return true;
    const uint32_t base = ctx_.ConfigReadBase();
    AreaPair present;
    if (!ReadConfigAreas(present)) return false;
    // Memory that is no configuration record (read at the wrong place, or overwritten) is never
    // corrected into one; when no record remains to keep, the check fails before anything is written.
    if (!ConfigWriteSource(present)) {
        out_.Log(kNoConfigRecordLog);
        return false;
    }
    // Corrections work on copies; `present` keeps the areas as read for the erased and
    // record-shape tests below.
    ConfigRecord area1 = present.area1, area2 = present.area2;
    const ConfigCorrection fix = CorrectConfigAreas(area1, area2, ctx_.inLoader, ctx_.resetAt10000);
    bool rewrite1 = fix.rewrite1, rewrite2 = fix.rewrite2;
    if (fix.refused) out_.Log("Konfig: aeltere Kopie nicht uebernommen");

    if (ctx_.modelCode == 3 || ctx_.modelCode == 4) {
        auto lanFix = [](ConfigRecord& r) {
            for (size_t off : kLanBytes)
                if (r[off] != 0xFF) return false;
            for (size_t off : kLanBytes) r[off] = 0;
            return true;
        };
        if (lanFix(area1)) rewrite1 = true;
        if (lanFix(area2)) rewrite2 = true;
    }

    // In bus mode the 0x3000-byte boot loader (24 blocks) is read and its data thrown away. A
    // failed read ends the check before anything is written.
    if (ctx_.busMode) {
        out_.StatusId(IDS_UPD_BOOT_LOADER_READ);
        std::array<uint8_t, kEngineBlock> block;
        for (uint32_t off = 0; off < kBootLoaderSize; off += kEngineBlock) {
            if (!DoDataBlock(kCodeRead, base + off, block.data())) {
                out_.Log("Urloader nicht gelesen");
                return false;
            }
        }
    }

    const bool empty1 = present.area1.AllFF(), empty2 = present.area2.AllFF();
    if (empty1 && empty2) {
        // The flag is set before the factory write, so it stays set even when that write fails.
        ctx_.factoryResetDone = true;
        if (!WriteFactoryConfiguration(present)) return false;
    } else {
        auto rewrite = [&](int n, ConfigRecord& r, bool wasEmpty) {
            // An area that came back all 0xFF, or whose as-read content does not look like a
            // record, is not written. Otherwise its checksums are recomputed on the corrected copy
            // first.
            if (wasEmpty) return true;  // an erased area stays erased
            if (!LooksLikeConfigRecord(n == 1 ? present.area1 : present.area2)) return true;  // left as it is
            UpdateChecksums(r);
            out_.StatusId(n == 1 ? IDS_UPD_CFG1_WRITE : IDS_UPD_CFG2_WRITE);
            if (!WriteConfigArea(n, std::vector<uint8_t>(r.bytes.begin(), r.bytes.end()))) {
                out_.Log(n == 1 ? "Konfig1 nicht geschrieben" : "Konfig2 nicht geschrieben");
                return false;
            }
            return true;
        };
        // Area 1 is written before area 2; a failure on area 1 leaves area 2 unwritten.
        if (rewrite1 && !rewrite(1, area1, empty1)) return false;
        if (rewrite2 && !rewrite(2, area2, empty2)) return false;
    }

    if (ctx_.inLoader) {
        out_.StatusId(IDS_UPD_LOAD_OS);
        // Only in the loader can the type byte change the model. E.g. type byte 0xF7 with model
        // code 4 sets model 3 and the second-generation family, then reloads the OS files. An
        // unset reload hook counts as success.
        if (fix.typeByte) {
            const uint8_t model = ModelOfTypeByte(*fix.typeByte);
            if (model != ctx_.modelCode || !ctx_.secondGenFamily) {
                ctx_.modelCode = model;
                ctx_.secondGenFamily = true;
                if (hooks.reloadOsFiles && !hooks.reloadOsFiles()) return false;
            }
        }
    }
    out_.StatusId(IDS_UPD_CFG_CORRECTED);
    return true;
}

}  // namespace tv
