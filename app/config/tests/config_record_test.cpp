/*
 * Checks the configuration record library in isolation: the default record is compared byte for
 * byte with a layout written out here by hand through ExpectedRecord, which starts all FF and sets
 * only the named regions. Further tests work through the checksum arithmetic, sealing, the choice
 * of the current copy from two write counters, rebuilding an old record, parsing and applying
 * hardware configuration text, stamping new images, and the bus parameter block layout. Most tests
 * build records from DefaultConfigRecord, change a few bytes, and then check both checksums and
 * the bytes that must or must not change.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config_record.h"
#include "strings.h"

namespace {

using tv::ConfigArea;
using tv::ConfigRecord;
namespace cfg = tv::cfg;

// The default record written out independently from the layout table: every named region and its
// default bytes; everything else must be FF.
class ExpectedRecord {
public:
    // Every byte not set by a helper stays FF; at() makes a write past the record end throw and
    // fail the test.
    ExpectedRecord() { bytes_.assign(tv::kConfigRecordSize, 0xFF); }
    // Two hex digits per byte, e.g. "8813A00F" at 0x134 sets 0x134..0x137 to 88 13 A0 0F.
    void Hex(size_t offset, const std::string& hex) {
        for (size_t i = 0; i < hex.size(); i += 2) bytes_.at(offset + i / 2) = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    void Fill(size_t offset, size_t width, uint8_t v) {
        for (size_t i = 0; i < width; ++i) bytes_.at(offset + i) = v;
    }
    // Copies text and pads the rest of the width; text longer than width is cut, e.g. "ADMIN  " in
    // width 8 ends with one 0x00.
    void Text(size_t offset, size_t width, const std::string& text, uint8_t pad) {
        for (size_t i = 0; i < width; ++i) bytes_.at(offset + i) = i < text.size() ? static_cast<uint8_t>(text[i]) : pad;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> DefaultAsWritten() {
    ExpectedRecord e;
    e.Text(0x002, 14, "Adapter Name", 0x00);
    e.Text(0x010, 8, "ADMIN  ", 0x00);
    e.Fill(0x018, 136, 0x00);
    e.Hex(0x0A0, "00033C003C000000");
    e.Text(0x0A8, 72, "AT&FE0L1M1Q0V1&C1S0=1", 0x00);
    e.Text(0x0F0, 40, "ATX3DT", 0x00);
    e.Hex(0x118, "ABABAB");
    e.Text(0x11B, 17, "ATH", 0x00);
    e.Hex(0x12C, "1027401F02FF0001");
    e.Hex(0x134, "8813A00F");
    // Bus parameters
    e.Hex(0x138, "17009F013C0090011400" "00" "14" "FF" "00" "7E" "05" "010103" "81" "FF" "000100" "0C00" "1400" "3C00" "0000");
    e.Hex(0x158, "0000FFFFFF");
    e.Hex(0x15D, "AA");
    e.Fill(0x180, 20, ' ');
    e.Fill(0x1A8, 4, ' ');
    e.Hex(0x1F0, "AAAA");
    e.Hex(0x200, "00");
    e.Hex(0x20A, "AA");
    e.Text(0x20C, 4, "0", ' ');
    e.Hex(0x214, "00FFFE00FF000201FFFFFE00");
    // Eight slots 32 bytes apart; only the first 16 bytes of each become spaces, the other 16 stay
    // FF.
    for (size_t slot = 0; slot < 8; ++slot) e.Fill(0x230 + slot * 32, 16, ' ');
    e.Fill(0x400, 26, 0x00);
    e.Text(0x460, 64, "", 0x00);               // APN: operator-specific, left empty
    e.Text(0x4A0, 16, "", 0x00);
    e.Text(0x4B0, 16, "", 0x00);
    e.Text(0x4C0, 64, "pool.ntp.org", 0x00);   // time server
    e.Hex(0x500, "080001");
    e.Fill(0x503, 18, 0x00);
    // Four 33-byte fields from 0x515: 32 spaces and a 0x00, ending at 0x598.
    for (size_t f = 0; f < 4; ++f) e.Text(0x515 + f * 33, 33, std::string(32, ' '), 0x00);
    e.Hex(0x5A3, "50FFFF");
    // Four 21-byte fields from 0x5A6: 20 spaces and a 0x00, ending at 0x5F9.
    for (size_t f = 0; f < 4; ++f) e.Text(0x5A6 + f * 21, 21, std::string(20, ' '), 0x00);
    // Consecutive starts bound each region; 0xF00 only closes the last one, so six regions are
    // written, e.g. 0xE40 gets 00 followed by 63 spaces up to 0xE7F.
    const size_t mail[] = {0xE00, 0xE20, 0xE40, 0xE80, 0xEC0, 0xEE0, 0xF00};
    for (size_t i = 0; i + 1 < std::size(mail); ++i) {
        e.Hex(mail[i], "00");
        e.Fill(mail[i] + 1, mail[i + 1] - mail[i] - 1, ' ');
    }
    e.Hex(0xF00, "0B0000F40000A8C03801359EE2FC");
    e.Fill(0xF0E, 16, ' ');
    e.Hex(0xF20, "00FF");
    e.Fill(0xF22, 10, 0x00);
    e.Fill(0xF30, 8, ' ');
    return e.bytes();
}

// Stops at the first differing byte and prints its offset in hex.
TEST(ConfigRecord, DefaultRecordByteForByte) {
    const std::vector<uint8_t> expected = DefaultAsWritten();
    const ConfigRecord& actual = tv::DefaultConfigRecord();
    for (size_t i = 0; i < tv::kConfigRecordSize; ++i) {
        ASSERT_EQ(actual.bytes[i], expected[i]) << "offset " << std::hex << i;
    }
    // Spot checks of the parsed views.
    EXPECT_EQ(actual.WriteCounter(), 0xFFFF);
    // The default record is unsealed: checksum 1 and the counter read as FFFF.
    EXPECT_EQ(actual.Word(cfg::kChecksum1), 0xFFFF);
    EXPECT_EQ(tv::ReadBusParams(actual), tv::BusParamBlock{});
}

// The sum starts at 0x8505 and adds each byte modulo 65536: 382 bytes of FF give 0x8505 + 382*255
// = 131463, and 131463 - 131072 = 0x187.
TEST(ConfigRecord, ChecksumStartsAt8505) {
    const std::vector<uint8_t> ff(382, 0xFF);
    EXPECT_EQ(tv::ConfigChecksum(ff.data(), ff.size()), 0x0187);
    EXPECT_EQ(tv::ConfigChecksum(nullptr, 0), 0x8505);
    const uint8_t one[] = {0x01, 0x02};
    EXPECT_EQ(tv::ConfigChecksum(one, 2), 0x8508);
    // Wraps modulo 65536.
    const std::vector<uint8_t> many(300, 0xFF);
    EXPECT_EQ(tv::ConfigChecksum(many.data(), many.size()), (0x8505 + 300 * 0xFF) & 0xFFFF);
}

TEST(ConfigRecord, SealWritesMarkerBeforeTheChecksums) {
    ConfigRecord r = tv::DefaultConfigRecord();
    r[0x005] = 0x12;  // some content
    tv::Seal(r);
    EXPECT_EQ(r[0x1F0], 0x55);
    EXPECT_EQ(r[0x1F1], 0x55);
    unsigned sum1 = 0x8505, sum2 = 0x8505;
    for (size_t i = 0; i < 0x17E; ++i) sum1 += r[i];
    for (size_t i = 0x180; i < 0x1FE; ++i) sum2 += r[i];
    EXPECT_EQ(r[0x17E], sum1 & 0xFF);
    EXPECT_EQ(r[0x17F], (sum1 >> 8) & 0xFF);
    EXPECT_EQ(r[0x1FE], sum2 & 0xFF);
    EXPECT_EQ(r[0x1FF], (sum2 >> 8) & 0xFF);
    EXPECT_TRUE(tv::Checksum2Valid(r));
    r[0x190] ^= 1;
    EXPECT_FALSE(tv::Checksum2Valid(r));
}

// Each pair is checked through the counter function and through the record form, which must pick
// the same area.
TEST(ConfigRecord, CurrentCopyByWriteCounters) {
    struct Case {
        uint16_t c1, c2;
        ConfigArea expected;
    };
    const Case cases[] = {
        {0xFFFF, 0xFFFF, ConfigArea::Area1},  // never written: equal
        {0x0000, 0xFFFF, ConfigArea::Area2},  // 0 is not FFFF + 1
        {0x0001, 0x0000, ConfigArea::Area1},
        {0x0000, 0x0000, ConfigArea::Area1},
        {0x0005, 0x0000, ConfigArea::Area2},  // c2 = 0 wins against c1 other than 0, 1
        {0x0002, 0x0000, ConfigArea::Area2},
        {0x0003, 0x0002, ConfigArea::Area1},
        {0x0009, 0x0002, ConfigArea::Area1},
        {0x0002, 0x0003, ConfigArea::Area2},
        {0xFFFF, 0xFFFE, ConfigArea::Area1},  // c1 = c2 + 1
        {0xFFFF, 0x0005, ConfigArea::Area2},  // FFFF loses
        {0xFFFF, 0x0000, ConfigArea::Area2},
        {0xFFFE, 0xFFFF, ConfigArea::Area2},
        {0xFFFE, 0x0001, ConfigArea::Area1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tv::SelectCurrentArea(c.c1, c.c2), c.expected) << std::hex << c.c1 << "/" << c.c2;
        ConfigRecord a1, a2;
        a1.SetWriteCounter(c.c1);
        a2.SetWriteCounter(c.c2);
        // SelectCurrentCopy returns a reference to one of its arguments, so the chosen record is
        // identified by address.
        EXPECT_EQ(&tv::SelectCurrentCopy(a1, a2), c.expected == ConfigArea::Area1 ? &a1 : &a2);
    }
}

// An old record as an adapter in the field holds it: changed settings, factory data, counter 0x0042.
ConfigRecord FieldRecord(uint8_t type) {
    ConfigRecord r = tv::DefaultConfigRecord();
    std::memcpy(&r[0x002], "Halle 7\0", 8);
    std::memcpy(r.bytes.data() + 0x180, "150320241407 serial", 19);
    r[0x15D] = 0x11;
    r[0x15F] = 0x22;
    r[0x160] = 0x33;
    r[0x161] = 0x44;
    r[0x1A0] = 0xEE;
    r[0x1A1] = 0x01;
    r[0x1A2] = type;
    for (size_t i = 0x1A3; i <= 0x1A7; ++i) r[i] = 0x07;
    r[0xF00] = 0x99;  // LAN settings changed
    r[0x000] = 0x00;
    r[0x131] = 0x06;
    r.SetWriteCounter(0x0042);
    tv::Seal(r);
    return r;
}

// Rebuild keeps the production date, 0x15D, 0x160, 0x161 and 0x1A0 and the counter, resets 0x1A1
// and 0x1A3..0x1A7 to FF, and chooses 0x000, 0x131 and 0x20A from the type, host flag and Quintra
// flag.
TEST(ConfigRecord, RebuildKeepsFactoryBytesAndResetsSettings) {
    struct Case {
        uint8_t type;
        bool host, quintra;
        uint8_t marker000, baud131, type1A2, hw15F, host20A;
    };
    const Case cases[] = {
        {0xEF, false, false, 0xAA, 0x03, 0xEF, 0x22, 0xAA},  // Telvar: modem marker and 19200
        {0xFE, true, false, 0xAA, 0x03, 0xFE, 0x22, 0xFF},   // Modrix, via USB-serial
        {0xFF, false, false, 0xFF, 0xFF, 0xFF, 0x22, 0xAA},  // Draxel: defaults
        {0xFE, false, true, 0xFF, 0xFF, 0xDF, 0x53, 0xAA},   // Quintra variant replaces the type first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.type) << " host " << c.host << " quintra " << c.quintra);
        const ConfigRecord old = FieldRecord(c.type);
        const ConfigRecord r = tv::Rebuild(old, c.host, c.quintra);
        EXPECT_EQ(r[0x000], c.marker000);
        EXPECT_EQ(r[0x131], c.baud131);
        EXPECT_EQ(r[0x1A2], c.type1A2);
        EXPECT_EQ(r[0x15F], c.hw15F);
        EXPECT_EQ(r[0x20A], c.host20A);
        EXPECT_EQ(0, std::memcmp(r.bytes.data() + 0x180, old.bytes.data() + 0x180, 20));  // production date kept
        EXPECT_EQ(r[0x15D], 0x11);
        EXPECT_EQ(r[0x160], 0x33);
        EXPECT_EQ(r[0x161], 0x44);
        EXPECT_EQ(r[0x1A0], 0xEE);
        EXPECT_EQ(r[0x1A1], 0xFF);
        for (size_t i = 0x1A3; i <= 0x1A7; ++i) EXPECT_EQ(r[i], 0xFF) << std::hex << i;
        EXPECT_EQ(r.Word(0x1F0), 0x5555);
        EXPECT_EQ(r.WriteCounter(), 0x0042);
        // Settings back to their defaults: adapter name, LAN settings.
        EXPECT_EQ(0, std::memcmp(r.bytes.data() + 0x002, "Adapter Name", 12));
        EXPECT_EQ(r[0xF00], 0x0B);
        EXPECT_EQ(r.Word(0x17E), tv::Checksum1(r));
        EXPECT_TRUE(tv::Checksum2Valid(r));
        // Nothing else differs from the default record.
        const ConfigRecord& d = tv::DefaultConfigRecord();
        // From 0x200 to two bytes short of the end, only 0x20A may differ from the default, so the
        // LAN settings at 0xF00 are checked as reset too.
        for (size_t i = 0x200; i < tv::kConfigRecordSize - 2; ++i) {
            if (i == 0x20A) continue;
            ASSERT_EQ(r[i], d[i]) << std::hex << i;
        }
    }
}

// 0xAA+0x53+0xEE+0x01+0xFE+0x02+0x03+0x04+0x05+0x06+0x07 = 0x305, so the check byte is 05; the bad
// inputs are one digit short, one too many, a wrong check byte, a non-hex digit and empty text.
TEST(ConfigRecord, HardwareConfigText) {
    // 11 data bytes and their sum's low byte.
    const std::string good = "AA53EE01FE02030405060705";
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(sum + std::stoul(good.substr(2 * i, 2), nullptr, 16));
    ASSERT_EQ(sum, 0x05);
    auto parsed = tv::HardwareConfig::Parse(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->data[0], 0xAA);
    EXPECT_EQ(parsed->data[10], 0x07);
    EXPECT_TRUE(tv::HardwareConfig::Parse("aa53ee01fe02030405060705"));  // lower case digits
    for (const char* bad : {"AA53EE01FE0203040506070", "AA53EE01FE020304050607050", "AA53EE01FE02030405060706",
                            "AA53EE01FE02030405060G05", ""}) {
        EXPECT_FALSE(tv::HardwareConfig::Parse(bad)) << bad;
    }

    ConfigRecord r = tv::DefaultConfigRecord();
    tv::ApplyHardwareConfig(r, *parsed);
    // data[0] and data[1] go to 0x15D and 0x15F, data[2..8] to 0x1A0..0x1A6, data[9] and data[10]
    // to 0x160 and 0x161; FromRecord must read them back in that order.
    const size_t offsets[] = {0x15D, 0x15F, 0x1A0, 0x1A1, 0x1A2, 0x1A3, 0x1A4, 0x1A5, 0x1A6, 0x160, 0x161};
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(r[offsets[i]], parsed->data[i]) << i;
    EXPECT_EQ(r.Word(0x1F0), 0xAAAA);  // marker left as read
    EXPECT_EQ(r.Word(0x17E), tv::Checksum1(r));
    EXPECT_TRUE(tv::Checksum2Valid(r));
    EXPECT_EQ(tv::HardwareConfig::FromRecord(r).data, parsed->data);
}

// Index 0..7 selects the type byte; only indexes 1 and 5 (FE and EF) also get the AA marker at
// 0x000 and 03 at 0x131.
TEST(ConfigRecord, StampForNewImages) {
    struct Case {
        int index;
        uint8_t type, marker000, baud131;
    };
    const Case cases[] = {{0, 0xFF, 0xFF, 0xFF}, {1, 0xFE, 0xAA, 0x03}, {2, 0xFD, 0xFF, 0xFF}, {3, 0xF7, 0xFF, 0xFF},
                          {4, 0xFB, 0xFF, 0xFF}, {5, 0xEF, 0xAA, 0x03}, {6, 0xDF, 0xFF, 0xFF}, {7, 0xBF, 0xFF, 0xFF}};
    std::tm t{};
    t.tm_mday = 5;
    t.tm_mon = 0;  // January
    t.tm_year = 2026 - 1900;
    t.tm_hour = 9;
    t.tm_min = 7;
    for (const Case& c : cases) {
        auto areas = tv::Stamp(c.index, t);
        ASSERT_TRUE(areas) << c.index;
        for (const ConfigRecord* r : {&areas->area1, &areas->area2}) {
            EXPECT_EQ((*r)[0x1A2], c.type);
            EXPECT_EQ((*r)[0x1A0], 0xEE);
            EXPECT_EQ((*r)[0x1A1], 0xFF);
            EXPECT_EQ((*r)[0x1A3], 0xFF);
            EXPECT_EQ((*r)[0x000], c.marker000);
            EXPECT_EQ((*r)[0x131], c.baud131);
            // The date is written as day, month, four-digit year, hour and minute, two digits each
            // except the year, then eight spaces to fill 20 bytes; tm_mon 0 becomes 01.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->bytes.data() + 0x180), 20), "050120260907        ");
            EXPECT_EQ(r->Word(0x1F0), 0x5555);
            EXPECT_EQ(r->Word(0x17E), tv::Checksum1(*r));
            EXPECT_TRUE(tv::Checksum2Valid(*r));
        }
        // Counters 0000 and FFFF make area 2 current, as in the 0000/FFFF case above.
        EXPECT_EQ(areas->area1.WriteCounter(), 0x0000);
        EXPECT_EQ(areas->area2.WriteCounter(), 0xFFFF);
        EXPECT_EQ(&tv::SelectCurrentCopy(areas->area1, areas->area2), &areas->area2);
    }
    // December 31, 1999 at 23:59 checks that tm_mon 11 is written as 12 and tm_year as 1999.
    t.tm_mday = 31;
    t.tm_mon = 11;
    t.tm_year = 1999 - 1900;
    t.tm_hour = 23;
    t.tm_min = 59;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tv::Stamp(0, t)->area1.bytes.data() + 0x180), 12), "311219992359");
    // Indexes outside 0..7 yield no images.
    EXPECT_FALSE(tv::Stamp(-1, t));
    EXPECT_FALSE(tv::Stamp(8, t));
}

// Multi-byte fields are stored low byte first at fixed block offsets: ttr at 0, tslot at 2, baud
// index at 12, tset at 24, maxTsdr at 28, reserved30 at 30; Parse must undo Serialize exactly.
TEST(ConfigRecord, BusParamBlockPositions) {
    tv::BusParamBlock b;
    b.ttr = 0x1234;
    b.tslot = 0xABCD;
    b.baudIndex = 4;
    b.ownAddress = 2;
    b.highestAddress = 31;
    b.flags = 0x80;
    b.profile = 0x01;
    b.tset = 0x0102;
    b.maxTsdr = 0x0A0B;
    b.reserved30 = 0xBEEF;
    uint8_t raw[32];
    std::memset(raw, 0xCC, sizeof raw);
    b.Serialize(raw);
    EXPECT_EQ(raw[0], 0x34);
    EXPECT_EQ(raw[1], 0x12);
    EXPECT_EQ(raw[2], 0xCD);
    EXPECT_EQ(raw[3], 0xAB);
    EXPECT_EQ(raw[12], 4);
    EXPECT_EQ(raw[13], 2);
    EXPECT_EQ(raw[14], 31);
    EXPECT_EQ(raw[19], 0x80);
    EXPECT_EQ(raw[20], 0x01);
    EXPECT_EQ(raw[24], 0x02);
    EXPECT_EQ(raw[25], 0x01);
    EXPECT_EQ(raw[28], 0x0B);
    EXPECT_EQ(raw[30], 0xEF);
    EXPECT_EQ(raw[31], 0xBE);
    EXPECT_EQ(tv::BusParamBlock::Parse(raw), b);

    ConfigRecord r = tv::DefaultConfigRecord();
    // The block sits at 0x138, so the baud index lands at 0x138 + 12 = 0x144 and the last byte at
    // 0x157.
    tv::WriteBusParams(r, b);
    EXPECT_EQ(r[0x138], 0x34);
    EXPECT_EQ(r[0x144], 4);  // baud-rate index at record 144
    EXPECT_EQ(r[0x157], 0xBE);
    EXPECT_EQ(r[0x158], 0x00);  // untouched neighbour
    EXPECT_EQ(tv::ReadBusParams(r), b);
}

TEST(ConfigRecord, SmallHelpers) {
    // Baud indexes above 12 are clamped to 12, and an unknown type maps to name id 0.
    EXPECT_EQ(tv::ClampBaudIndex(11), 11);
    EXPECT_EQ(tv::ClampBaudIndex(12), 12);
    EXPECT_EQ(tv::ClampBaudIndex(0xFF), 12);
    EXPECT_STREQ(tv::Text(tv::HardwareTypeNameId(0xFD)), "PC104-Karter");
    EXPECT_STREQ(tv::Text(tv::HardwareTypeNameId(0xEF)), "Telvar Analog/GSM/ISDN");
    EXPECT_EQ(tv::HardwareTypeNameId(0x12), 0);
    const std::vector<uint8_t> four(4096, 0xFF);
    EXPECT_TRUE(tv::ConfigRecord::FromBytes(four.data(), four.size())->AllFF());
    // A buffer one byte short of a record is rejected.
    EXPECT_FALSE(tv::ConfigRecord::FromBytes(four.data(), 4095));
}

}  // namespace
