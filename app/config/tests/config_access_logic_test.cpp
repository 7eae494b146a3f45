// Configuration access without an adapter: the write order of both areas and its counters, the
// migration's record, backup files, backup checks, dump ranges and atomic files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config_access.h"
#include "toolapp.h"

namespace {

using tv::AreaPair;
using tv::ConfigArea;
using tv::ConfigRecord;
namespace cfg = tv::cfg;

// An adapter's flash as the loader presents it: reads of the areas at 83000 / 87000 (+ offset),
// writes at 3000 / 7000. After `writesLeft` accepted block writes the power goes: nothing more is
// written and every command fails.
class FlashModel : public tv::LoaderBlockIo {
public:
    explicit FlashModel(uint32_t flashOffset = 0) : offset_(flashOffset) {}

    std::map<uint32_t, std::vector<uint8_t>> flash;  // block address (write space) -> 128 bytes
    int writesLeft = -1;                             // -1: no power loss
    std::vector<uint32_t> writes;                    // order of accepted block writes

    void Put(ConfigArea area, const ConfigRecord& r) {
        const uint32_t base = area == ConfigArea::Area1 ? 0x3000 : 0x7000;
        for (size_t off = 0; off < tv::kConfigRecordSize; off += 128)
            flash[base + static_cast<uint32_t>(off)].assign(r.bytes.begin() + off, r.bytes.begin() + off + 128);
    }
    ConfigRecord Get(ConfigArea area) const {
        ConfigRecord r;
        r.bytes.fill(0xFF);
        const uint32_t base = area == ConfigArea::Area1 ? 0x3000 : 0x7000;
        for (size_t off = 0; off < tv::kConfigRecordSize; off += 128) {
            auto it = flash.find(base + static_cast<uint32_t>(off));
            if (it != flash.end()) std::copy(it->second.begin(), it->second.end(), r.bytes.begin() + off);
        }
        return r;
    }

    bool ReadBlock(uint32_t address, uint8_t* out) override {
        if (writesLeft == 0) return false;
        const uint32_t a = address - 0x80000 - offset_;
        auto it = flash.find(a);
        if (it == flash.end())
            std::memset(out, 0xFF, 128);
        else
            std::copy(it->second.begin(), it->second.end(), out);
        return true;
    }
    bool WriteBlock(uint32_t address, const uint8_t* data) override {
        if (writesLeft == 0) return false;
        if (writesLeft > 0) --writesLeft;
        flash[address].assign(data, data + 128);
        writes.push_back(address);
        return true;
    }
    bool EndLoaderMode() override { return writesLeft != 0; }
    bool NakSeen() const override { return false; }
    void ClearNak() override {}

private:
    uint32_t offset_;
};

// A record with recognisable content and a valid seal.
ConfigRecord Record(uint8_t fill, uint16_t counter) {
    ConfigRecord r = tv::DefaultConfigRecord();
    for (size_t i = 0x600; i < 0xE00; ++i) r[i] = static_cast<uint8_t>(fill + i);
    r[cfg::kAdapterName] = fill;
    tv::Seal(r);
    r.SetWriteCounter(counter);
    return r;
}

const std::vector<uint16_t> kEdgeCounters = {0x0000, 0x0001, 0x0002, 0x1234, 0x7FFF, 0xFFFD, 0xFFFE, 0xFFFF};

// ---- Counters and order ----------------------------------------------------------------------------

TEST(AreaWriteOrder, CounterAboveMakesTheAreaCurrentForEveryOtherCounter) {
    for (uint32_t other = 0; other <= 0xFFFF; ++other) {
        const auto o = static_cast<uint16_t>(other);
        ASSERT_EQ(tv::SelectCurrentArea(tv::CounterAbove(ConfigArea::Area1, o), o), ConfigArea::Area1) << other;
        ASSERT_EQ(tv::SelectCurrentArea(o, tv::CounterAbove(ConfigArea::Area2, o)), ConfigArea::Area2) << other;
    }
}

// For every present pair of counters and either wanted result, the assigned counters admit an
// order in which the selected copy is never the one being written, and the wanted copy ends current.
TEST(AreaWriteOrder, AssignedCountersAlwaysHaveASafeOrder) {
    for (uint16_t p1 : kEdgeCounters) {
        for (uint32_t p2w = 0; p2w <= 0xFFFF; ++p2w) {
            const auto p2 = static_cast<uint16_t>(p2w);
            for (ConfigArea want : {ConfigArea::Area1, ConfigArea::Area2}) {
                AreaPair t;
                tv::AssignWriteCounters(p1, p2, want, t);
                const uint16_t f1 = t.area1.WriteCounter(), f2 = t.area2.WriteCounter();
                const auto first = tv::PlanAreaWrite(p1, p2, f1, f2);
                ASSERT_TRUE(first) << p1 << " " << p2;
                ASSERT_EQ(tv::SelectCurrentArea(f1, f2), want) << p1 << " " << p2;
                // While `first` is written, the other (old) copy is selected ...
                ASSERT_NE(tv::SelectCurrentArea(p1, p2), *first);
                // ... and while the second is written, the new first copy is.
                const bool one = *first == ConfigArea::Area1;
                ASSERT_EQ(tv::SelectCurrentArea(one ? f1 : p1, one ? p2 : f2), *first);
                // Only the copy that was not current changes when that is the wanted one.
                if (tv::SelectCurrentArea(p1, p2) != want) {
                    ASSERT_EQ(want == ConfigArea::Area1 ? f2 : f1, want == ConfigArea::Area1 ? p2 : p1);
                }
            }
        }
    }
}

// The migration's own counters (area 1 = c, area 2 = c + 1, c from the current copy) always have
// a safe order: area 1 first when area 2 is current, area 2 first when area 1 is.
TEST(AreaWriteOrder, MigrationCountersHaveASafeOrder) {
    for (uint16_t p1 : kEdgeCounters) {
        for (uint32_t p2w = 0; p2w <= 0xFFFF; ++p2w) {
            const auto p2 = static_cast<uint16_t>(p2w);
            const ConfigArea now = tv::SelectCurrentArea(p1, p2);
            const uint16_t c = now == ConfigArea::Area1 ? p1 : p2;
            const auto first = tv::PlanAreaWrite(p1, p2, c, static_cast<uint16_t>(c + 1));
            ASSERT_TRUE(first) << p1 << " " << p2;
            ASSERT_EQ(*first, tv::OtherArea(now));
        }
    }
}

// Keeping both counters (as a plain rewrite of both areas would) has no safe order.
TEST(AreaWriteOrder, UnchangedCountersHaveNoSafeOrder) {
    for (uint16_t p1 : kEdgeCounters)
        for (uint16_t p2 : kEdgeCounters) EXPECT_FALSE(tv::PlanAreaWrite(p1, p2, p1, p2)) << p1 << " " << p2;
}

// Power loss after every possible number of block writes: the copy the counters select is always
// a complete record, either the old current one or its replacement.
TEST(AreaWriteOrder, PowerLossAtAnyBlockLeavesACompleteSelectedRecord) {
    struct Case {
        const char* name;
        uint16_t c1, c2;
        bool migration;  // else: counters assigned, the non-current copy ends current ...
        bool keepCurrent = false;  // ... or the current copy stays current (factory reset)
    };
    const Case cases[] = {
        {"migration, area 1 current", 7, 6, true},   {"migration, area 2 current", 6, 7, true},
        {"migration, never written", 0xFFFF, 0xFFFF, true}, {"migration, c2 = 0", 5, 0, true},
        {"rewrite, area 1 current", 7, 6, false},    {"rewrite, area 2 current", 6, 7, false},
        {"rewrite, counters wrap", 0xFFFF, 0, false}, {"rewrite, equal", 3, 3, false},
        {"keep, area 1 current", 7, 6, false, true},  {"keep, area 2 current", 6, 7, false, true},
        {"keep, never written", 0xFFFF, 0xFFFF, false, true}, {"keep, c2 = 0", 5, 0, false, true},
    };
    for (const Case& c : cases) {
        for (int cut = 0; cut <= 64; ++cut) {
            FlashModel flash;
            const ConfigRecord old1 = Record(0x10, c.c1), old2 = Record(0x20, c.c2);
            flash.Put(ConfigArea::Area1, old1);
            flash.Put(ConfigArea::Area2, old2);
            AreaPair present{old1, old2};
            AreaPair target{Record(0x30, 0), Record(0x40, 0)};
            if (c.migration) {
                const uint16_t counter = present.Current().WriteCounter();
                target.area1.SetWriteCounter(counter);
                target.area2.SetWriteCounter(static_cast<uint16_t>(counter + 1));
            } else {
                tv::AssignWriteCounters(c.c1, c.c2,
                                        c.keepCurrent ? present.CurrentArea() : tv::OtherArea(present.CurrentArea()),
                                        target);
            }
            flash.writesLeft = cut;
            const bool done = tv::WriteAreas(flash, c.c1, c.c2, target);
            EXPECT_EQ(done, cut == 64) << c.name << " cut " << cut;
            AreaPair now{flash.Get(ConfigArea::Area1), flash.Get(ConfigArea::Area2)};
            const ConfigArea sel = now.CurrentArea();
            const ConfigRecord& selected = now.Area(sel);
            EXPECT_TRUE(selected == present.Area(sel) || selected == target.Area(sel))
                << c.name << ": cut after " << cut << " blocks leaves a torn area " << static_cast<int>(sel);
            if (cut == 64) {
                EXPECT_EQ(sel, target.CurrentArea()) << c.name;
                if (c.keepCurrent) {
                    EXPECT_EQ(sel, present.CurrentArea()) << c.name;
                }
            }
        }
    }
}

TEST(AreaWriteOrder, WritesAscendInEachAreaWithTheCounterBlockLast) {
    FlashModel flash;
    AreaPair target{Record(1, 4), Record(2, 5)};
    ASSERT_TRUE(tv::WriteAreas(flash, 4, 3, target));  // area 1 current now: area 2 first
    ASSERT_EQ(flash.writes.size(), 64u);
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(flash.writes[i], 0x7000u + 128 * i);
        EXPECT_EQ(flash.writes[32 + i], 0x3000u + 128 * i);
    }
}

// ---- Migration ------------------------------------------------------------------------------------------

ConfigRecord UserRecord() {
    ConfigRecord r = tv::DefaultConfigRecord();
    for (size_t i = 0; i < tv::kConfigRecordSize - 2; ++i) r[i] = static_cast<uint8_t>(i * 7 + 3);
    r.SetWriteCounter(0x0042);
    return r;
}

bool SameRange(const ConfigRecord& a, const ConfigRecord& b, size_t first, size_t end) {
    return std::equal(a.bytes.begin() + first, a.bytes.begin() + end, b.bytes.begin() + first);
}

TEST(Migration, RecordByHardwareType) {
    const ConfigRecord old = UserRecord();
    const ConfigRecord& def = tv::DefaultConfigRecord();
    struct Case {
        int type;
        bool lanReset, modemMove;
    };
    const Case cases[] = {{0, true, false}, {1, true, true},  {2, false, false}, {3, false, false},
                          {4, false, false}, {5, true, true}, {6, true, false},  {7, false, false}};
    for (const Case& c : cases) {
        const ConfigRecord m = tv::MigrateRecord(old, c.type);
        SCOPED_TRACE(c.type);
        EXPECT_EQ(m.WriteCounter(), 0x0042);
        EXPECT_EQ(m.Word(cfg::kChecksum1), tv::Checksum1(m));
        EXPECT_TRUE(tv::Checksum2Valid(m));
        // Everything outside 400-7FF and F00-FFD, and the checksums, as it was.
        EXPECT_TRUE(SameRange(m, old, 0x000, 0x17E));
        EXPECT_TRUE(SameRange(m, old, 0x180, 0x1FE));
        EXPECT_TRUE(SameRange(m, old, 0x200, 0x400));
        EXPECT_TRUE(SameRange(m, old, 0x800, 0xF00));
        EXPECT_EQ(SameRange(m, def, 0xF00, 0xFFE), c.lanReset);
        EXPECT_EQ(SameRange(m, old, 0xF00, 0xFFE), !c.lanReset);
        if (!c.modemMove) {
            EXPECT_TRUE(SameRange(m, def, 0x400, 0x800));
        }
    }
}

TEST(Migration, ModemSettingsMoveToTheNewLayout) {
    const ConfigRecord old = UserRecord();
    const ConfigRecord m = tv::MigrateRecord(old, 1);
    struct Move {
        size_t from, to, length;
    };
    const Move moves[] = {{0xE00, 0x400, 26}, {0xF00, 0x500, 4},  {0xF04, 0x504, 16}, {0xF14, 0x514, 1},
                          {0xF15, 0x515, 132}, {0xF99, 0x599, 8}, {0xFA1, 0x5A1, 5},  {0xFA6, 0x5A6, 84},
                          {0xFFA, 0x5FA, 4}};
    for (const Move& mv : moves)
        EXPECT_TRUE(std::equal(old.bytes.begin() + mv.from, old.bytes.begin() + mv.from + mv.length,
                               m.bytes.begin() + mv.to))
            << std::hex << mv.from;
    // The gaps of the new layout keep the defaults.
    const ConfigRecord& def = tv::DefaultConfigRecord();
    EXPECT_TRUE(SameRange(m, def, 0x41A, 0x500));
    EXPECT_TRUE(SameRange(m, def, 0x5FE, 0x800));
}

// ---- Files ----------------------------------------------------------------------------------------------

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tv-config-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        setenv("TOLVANE_HOME", (dir + "/program").c_str(), 1);
        setenv("TOLVANE_CONFIG", (dir + "/settings/tolvane/Tolvane.ini").c_str(), 1);
        mkdir((dir + "/program").c_str(), 0755);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        unsetenv("TOLVANE_HOME");
        unsetenv("TOLVANE_CONFIG");
    }
    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::vector<std::string> Files(const std::string& folder) const {
        std::vector<std::string> names;
        std::string cmd = "ls -A '" + folder + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        char line[512];
        while (p && fgets(line, sizeof line, p)) {
            std::string s = line;
            if (!s.empty() && s.back() == '\n') s.pop_back();
            names.push_back(s);
        }
        if (p) pclose(p);
        return names;
    }
    std::string dir;
};

std::tm Time(int day, int month, int year, int hour, int minute) {
    std::tm t{};
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year - 1900;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

TEST_F(FileTest, BackupNamesAndContent) {
    const std::tm t = Time(5, 1, 2027, 9, 7);
    EXPECT_EQ(tv::BackupFileName(t), "0501270907.CFG");
    EXPECT_EQ(tv::FallbackBackupFileName(t), "05012709.CFG");
    EXPECT_EQ(tv::FennicBackupFileName(t), "05012709.MEM");

    const AreaPair areas{Record(1, 3), Record(2, 4)};
    const std::string first = tv::WriteConfigBackup(areas, t);
    EXPECT_EQ(first, dir + "/program/0501270907.CFG");
    const std::vector<uint8_t> bytes = Read(first);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_TRUE(std::equal(areas.area1.bytes.begin(), areas.area1.bytes.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(areas.area2.bytes.begin(), areas.area2.bytes.end(), bytes.begin() + 4096));

    // A second backup in the same minute keeps the first one.
    const AreaPair other{Record(5, 1), Record(6, 2)};
    EXPECT_EQ(tv::WriteConfigBackup(other, t), dir + "/program/0501270907-1.CFG");
    EXPECT_EQ(Read(first), bytes);
    EXPECT_EQ(Files(dir + "/program").size(), 2u);  // no temporary files left
}

TEST_F(FileTest, BackupFallsBackToTheSettingsFolder) {
    setenv("TOLVANE_HOME", (dir + "/missing/program").c_str(), 1);
    const std::tm t = Time(31, 12, 1999, 23, 59);
    const std::string path = tv::WriteConfigBackup(AreaPair{Record(1, 3), Record(2, 4)}, t);
    EXPECT_EQ(path, dir + "/settings/tolvane/31129923.CFG");
    EXPECT_EQ(Read(path).size(), 8192u);
    // Neither place writable: no backup, nothing left behind.
    setenv("TOLVANE_CONFIG", (dir + "/program/plainfile/x.ini").c_str(), 1);
    std::ofstream(dir + "/program/plainfile") << "x";
    EXPECT_EQ(tv::WriteConfigBackup(AreaPair{Record(1, 3), Record(2, 4)}, t), "");
}

TEST_F(FileTest, AtomicFileAppearsOnlyWhenCommitted) {
    const std::string path = dir + "/program/SPEICHER.MEM";
    {
        tv::AtomicFile f;
        ASSERT_TRUE(f.Open(path));
        const uint8_t data[3] = {1, 2, 3};
        ASSERT_TRUE(f.Write(data, 3));
        EXPECT_TRUE(Files(dir + "/program").size() == 1 && access(path.c_str(), F_OK) != 0);
    }  // dropped uncommitted
    EXPECT_TRUE(Files(dir + "/program").empty());

    std::ofstream(path) << "old";
    const uint8_t data[2] = {9, 8};
    EXPECT_EQ(tv::WriteFileAtomically(path, data, 2), path);  // replaces
    EXPECT_EQ(Read(path), (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(tv::WriteFileAtomically(dir + "/nowhere/x.mem", data, 2), "");
}

// ---- Source of every configuration write ---------------------------------------------------------------

// What an area can hold when it is read.
enum class Held {
    Sound,         // a sealed record
    Damaged,       // a record whose checksum 2 no longer matches (marker 5555, type byte of a model)
    Empty,         // never written: all FF
    Foreign,       // other memory: checksum 2 wrong, marker not 5555, type byte F8 (no model)
    ForeignSealed,  // the same memory with the marker 5555 ...
    ForeignTyped,   // ... or with a model's type byte (Tekkon, BF) ...
    ForeignSummed,  // ... or with a matching checksum 2: each alone makes it a record
};

// Checksum 2 computed here: 8505 plus the 126 bytes from 180, little-endian at 1FE.
uint16_t Sum2(const ConfigRecord& r) {
    uint16_t sum = 0x8505;
    for (size_t i = 0x180; i < 0x1FE; ++i) sum = static_cast<uint16_t>(sum + r[i]);
    return sum;
}

ConfigRecord Holding(Held h, uint8_t fill, uint16_t counter) {
    ConfigRecord r;
    switch (h) {
        case Held::Sound: return Record(fill, counter);
        case Held::Damaged:
            r = Record(fill, counter);
            r[0x185] ^= 0x01;  // the factory block changed, its checksum did not
            return r;
        case Held::Empty: r.bytes.fill(0xFF); return r;
        default: break;
    }
    // What a large flash's loader shows at 83000 plus offset 0: the address's low byte XOR 5A.
    for (size_t i = 0; i < r.bytes.size(); ++i) r[i] = static_cast<uint8_t>(((0x83000 + i) & 0xFF) ^ 0x5A);
    r[0x400] = fill;  // tells two such areas apart
    if (h == Held::ForeignSealed) {
        r[0x1F0] = 0x55;
        r[0x1F1] = 0x55;
    }
    if (h == Held::ForeignTyped) r[0x1A2] = 0xBF;
    if (h == Held::ForeignSummed) {
        const uint16_t sum = Sum2(r);
        r[0x1FE] = static_cast<uint8_t>(sum);
        r[0x1FF] = static_cast<uint8_t>(sum >> 8);
    }
    return r;
}

TEST(WriteSource, EmptyDamagedOrForeignAreasTakeTheOtherRecordAndForeignMemoryIsRefused) {
    // The premise: the foreign pattern fails all three tests of a record.
    const ConfigRecord foreign = Holding(Held::Foreign, 1, 0);
    ASSERT_EQ(foreign[0x1A2], 0xF8);
    ASSERT_NE(foreign[0x1F0] | foreign[0x1F1] << 8, 0x5555);
    ASSERT_NE(foreign[0x1FE] | foreign[0x1FF] << 8, Sum2(foreign));

    enum Src { P1, P2, E };  // present area 1's record, area 2's record, an empty area
    struct Case {
        Held a1, a2;
        bool refused;
        Src s1 = P1, s2 = P2;
    };
    const Case cases[] = {
        {Held::Sound, Held::Sound, false, P1, P2},
        {Held::Sound, Held::Empty, false, P1, P1},
        {Held::Empty, Held::Sound, false, P2, P2},
        {Held::Sound, Held::Damaged, false, P1, P1},
        {Held::Damaged, Held::Sound, false, P2, P2},
        {Held::Damaged, Held::Empty, false, P1, P1},
        {Held::Empty, Held::Damaged, false, P2, P2},
        {Held::Damaged, Held::Damaged, false, P1, P2},
        {Held::Sound, Held::Foreign, false, P1, P1},
        {Held::Foreign, Held::Sound, false, P2, P2},
        {Held::Damaged, Held::Foreign, false, P1, P1},
        {Held::Foreign, Held::Damaged, false, P2, P2},
        {Held::Empty, Held::Empty, false, E, E},
        {Held::Empty, Held::Foreign, true},
        {Held::Foreign, Held::Empty, true},
        {Held::Foreign, Held::Foreign, true},
        {Held::ForeignSealed, Held::Empty, false, P1, P1},
        {Held::Empty, Held::ForeignTyped, false, P2, P2},
        {Held::ForeignSummed, Held::Foreign, false, P1, P1},
        {Held::ForeignSealed, Held::ForeignTyped, false, P1, P2},
    };
    for (const Case& c : cases) {
        for (const auto& [k1, k2] : {std::pair<uint16_t, uint16_t>{5, 6}, {6, 5}, {5, 0xFFFF}, {0xFFFF, 0xFFFE}}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.a1) << "/" << static_cast<int>(c.a2) << " counters "
                                            << std::hex << k1 << " " << k2);
            const AreaPair present{Holding(c.a1, 0x11, k1), Holding(c.a2, 0x22, k2)};
            const std::optional<AreaPair> source = tv::ConfigWriteSource(present);
            if (c.refused) {
                EXPECT_FALSE(source);
                continue;
            }
            ASSERT_TRUE(source);
            ConfigRecord empty;
            empty.bytes.fill(0xFF);
            auto expected = [&](Src s) -> const ConfigRecord& {
                return s == P1 ? present.area1 : s == P2 ? present.area2 : empty;
            };
            EXPECT_TRUE(source->area1 == expected(c.s1));
            EXPECT_TRUE(source->area2 == expected(c.s2));
        }
    }
}

// ---- Backup checks and dump ranges ------------------------------------------------------------------------

TEST(BackupCheck, AcceptsOnlyCompleteSaneBackups) {
    const AreaPair good{Record(1, 3), Record(2, 4)};
    auto bytes = [](const AreaPair& p) { return p.Bytes(); };
    std::string why;
    EXPECT_TRUE(tv::CheckBackup(bytes(good), &why)) << why;

    ConfigRecord erased;
    erased.bytes.fill(0xFF);
    EXPECT_TRUE(tv::CheckBackup(bytes(AreaPair{erased, good.area2}))) << "a never-written area 1 loses against area 2";

    std::vector<uint8_t> shortFile = bytes(good);
    shortFile.pop_back();
    std::vector<uint8_t> longFile = bytes(good);
    longFile.push_back(0);
    ConfigRecord damaged = good.area2;
    damaged[0x185] ^= 1;
    // An erased area 2 (counter FFFF) is the one the adapter would select.
    const std::vector<std::vector<uint8_t>> bad = {{}, shortFile, longFile, bytes(AreaPair{good.area1, damaged}),
                                                   bytes(AreaPair{erased, erased}), bytes(AreaPair{good.area1, erased})};
    for (const auto& b : bad) {
        why.clear();
        EXPECT_FALSE(tv::CheckBackup(b, &why)) << b.size();
        EXPECT_FALSE(why.empty());
    }
}

TEST(DumpRange, Parse) {
    using R = std::optional<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char* text;
        R want;
    };
    const Case cases[] = {
        {"", R({0x80000, 0x100000})},         {"  ", R({0x80000, 0x100000})},
        {"80000-80100", R({0x80000, 0x80100})}, {"3000 4000", R({0x3000, 0x4000})},
        {"a1000,A1080", R({0xA1000, 0xA1080})}, {" 0-80 ", R({0, 0x80})},
        {"80100-80000", std::nullopt},          {"80000-80000", std::nullopt},
        {"80000", std::nullopt},                {"8000g-9000", std::nullopt},
        {"123456789-2", std::nullopt},          {"-", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tv::ParseDumpRange(c.text, 0x80000, 0x100000), c.want) << c.text;
}

}  // namespace
