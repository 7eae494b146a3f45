/*
 * Builds and maintains the adapter's 4096-byte configuration record entirely through byte offsets
 * into one array. Compile-time checks prove that the region tables tile the record and the bus
 * block without gaps. MakeDefault fills the factory image once; Rebuild and Stamp copy it, lay
 * factory-owned bytes over it, then set the marker and the checksums. Two 16-bit additive
 * checksums cover 000-17D and 180-1FD, so any edit in those ranges must be followed by
 * UpdateChecksums. The write counters at FFE decide which of the two flash copies is current.
 * BusParamBlock and HardwareConfig are parsed and serialized views onto fixed offsets inside the
 * record.
 */
#include "config_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "strings.h"

namespace tv {

namespace {

// The record's regions in address order; they must tile the 4096 bytes without gap or overlap.
struct Region {
    // Offset and width in bytes of one region; the tiling checks below use it.
    size_t offset, width;
};
// The order matters: LayoutTiles expects each entry to start exactly where the one before ends. A
// new field is added by splitting a reserved region, not by appending.
constexpr Region kLayout[] = {
    {cfg::kModemMarker, 1},      {0x001, 1},                   {cfg::kAdapterName, 14},
    {cfg::kAdminName, 8},        {cfg::kAccessEntries, 136},   {cfg::kModemCall, 8},
    {cfg::kModemInit, 72},       {cfg::kDialPrefix, 40},       {cfg::kModemEscape, 3},
    {cfg::kHangUp, 17},          {cfg::kSerialParams, 8},      {cfg::kTiming1, 2},
    {cfg::kTiming2, 2},          {cfg::kBusParams, BusParamBlock::kSize}, {cfg::kReserved158, 5},
    {cfg::kHwByte0, 1},          {cfg::kReserved15E, 1},       {cfg::kHwByte1, 1},
    {cfg::kHwByte9, 1},          {cfg::kHwByte10, 1},          {cfg::kReserved162, 28},
    {cfg::kChecksum1, 2},        {cfg::kFactoryText, 20},      {cfg::kReserved194, 12},
    {cfg::kHwByte2, 1},          {cfg::kHwByte3, 1},           {cfg::kTypeByte, 1},
    {cfg::kHwByte5, 4},          {cfg::kReserved1A7, 1},       {cfg::kReservedText1A8, 4},
    {cfg::kReserved1AC, 68},     {cfg::kBlockMarker, 2},       {cfg::kReserved1F2, 12},
    {cfg::kChecksum2, 2},        {cfg::kReserved200, 10},      {cfg::kHostInterface, 1},
    {cfg::kReserved20B, 1},      {cfg::kTextSetting20C, 4},    {cfg::kReserved210, 4},
    {cfg::kDeviceSettings, 12},  {cfg::kReserved220, 16},      {cfg::kTextTable, 256},
    {cfg::kReserved330, 208},    {cfg::kModemSettings400, 26}, {cfg::kReserved41A, 70},
    {cfg::kApnServer, 64},       {cfg::kApnUser, 16},          {cfg::kApnPassword, 16},
    {cfg::kNtpServer, 64},       {cfg::kModemSettings500, 3},  {cfg::kModemSettings503, 18},
    {cfg::kModemTexts515, 132},  {cfg::kModemSettings599, 10}, {cfg::kModemSettings5A3, 3},
    {cfg::kModemTexts5A6, 84},   {cfg::kModemSettings5FA, 4},  {cfg::kReserved5FE, 2050},
    {cfg::kInternetMail, 256},   {cfg::kLanSettings, 14},      {cfg::kLanText, 16},
    {cfg::kReservedF1E, 2},      {cfg::kLanSettingF20, 2},     {cfg::kLanSettingsF22, 10},
    {cfg::kReservedF2C, 4},      {cfg::kLanTextF30, 8},        {cfg::kReservedF38, 198},
    {cfg::kWriteCounter, 2},
};

// Walks kLayout and fails on any gap, overlap or out-of-order entry, then requires the end to be
// 4096. For example, {0,1} and {1,1} leave next at 2, and the adapter-name entry {2,14} moves it
// to 16 (0x10), which must be where the admin-name entry starts.
constexpr bool LayoutTiles() {
    size_t next = 0;
    for (const Region& r : kLayout) {
        if (r.offset != next) return false;
        next = r.offset + r.width;
    }
    return next == kConfigRecordSize;
}
static_assert(LayoutTiles(), "configuration record regions must tile 4096 bytes");
// Checksum 1 covers 0x17E bytes from 000, so its own word at 17E is not part of the sum.
static_assert(cfg::kChecksum1 == cfg::kChecksum1Length, "checksum 1 covers the bytes before it");
// 0x180 + 0x7E = 0x1FE: checksum 2 ends right where its stored word begins, and neither checksum
// range contains the other checksum's word.
static_assert(cfg::kFactoryText + cfg::kChecksum2Length == cfg::kChecksum2, "checksum 2 covers 180-1FD");
static_assert(cfg::kFactoryBlock + cfg::kFactoryBlockLength == 0x200);
// The modem baud index is byte 5 of the eight serial-parameter bytes, so writing it overwrites
// part of what MakeDefault put there.
static_assert(cfg::kSerialParams + 5 == cfg::kModemBaudIndex);

// Positions of the bus-parameter block tile its 32 bytes as well.
constexpr Region kBusLayout[] = {
    {BusParamBlock::kTtr, 2},        {BusParamBlock::kTslot, 2},          {BusParamBlock::kTiming4, 2},
    {BusParamBlock::kTiming6, 2},    {BusParamBlock::kTiming8, 2},        {BusParamBlock::kTqui, 1},
    {BusParamBlock::kGap, 1},        {BusParamBlock::kBaudIndex, 1},      {BusParamBlock::kOwnAddress, 1},
    {BusParamBlock::kHighestAddress, 1}, {BusParamBlock::kRetryLimit, 1}, {BusParamBlock::kSettings16, 3},
    {BusParamBlock::kFlags, 1},      {BusParamBlock::kProfile, 1},        {BusParamBlock::kSettings21, 3},
    {BusParamBlock::kTset, 2},       {BusParamBlock::kMinTsdr, 2},        {BusParamBlock::kMaxTsdr, 2},
    {BusParamBlock::kReserved30, 2},
};
// The same tiling proof as LayoutTiles, run against the 32-byte bus-parameter block.
constexpr bool BusLayoutTiles() {
    size_t next = 0;
    for (const Region& r : kBusLayout) {
        if (r.offset != next) return false;
        next = r.offset + r.width;
    }
    return next == BusParamBlock::kSize;
}
static_assert(BusLayoutTiles(), "bus-parameter positions must tile 32 bytes");

// Defaults of the operator-specific GPRS and time-server fields: neutral placeholders. The access
// point, user and password stay empty (the operator's values are entered on the GSM page); the time
// server names the public NTP pool.
constexpr const char* kDefaultApnServer = "";
constexpr const char* kDefaultApnUser = "";
constexpr const char* kDefaultApnPassword = "";
constexpr const char* kDefaultNtpServer = "pool.ntp.org";

// Reads little-endian on any host; the bytes 88 13, for example, give 0x1388 = 5000.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Writes low byte first, the inverse of Le16.
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Writes into the record's array by offset; callers take their offsets and widths from the layout
// constants.
class Builder {
public:
    explicit Builder(ConfigRecord& r) : r_(r) {}
    void Fill(size_t offset, size_t width, uint8_t value) { std::fill_n(r_.bytes.begin() + offset, width, value); }
    void Bytes(size_t offset, std::initializer_list<uint8_t> values) {
        std::copy(values.begin(), values.end(), r_.bytes.begin() + offset);
    }
    // Text, then `pad` up to the field's width.
    void Text(size_t offset, size_t width, const char* text, uint8_t pad) {
        // Text longer than the field is cut off with no terminator. "Adapter Name" has 12
        // characters, so in the 14-byte field it gets two 00 pad bytes; "ATH" in 17 bytes gets 14.
        size_t n = std::min(width, std::strlen(text));
        std::memcpy(r_.bytes.data() + offset, text, n);
        Fill(offset + n, width - n, pad);
    }
    void Word(size_t offset, uint16_t value) { PutLe16(r_.bytes.data() + offset, value); }

private:
    ConfigRecord& r_;
};

// Every byte starts as FF, so regions that are never touched keep FF. These include the reserved
// regions, both checksum words, the block marker's neighbours and the write counter. No checksums
// are computed here.
ConfigRecord MakeDefault() {
    ConfigRecord r;
    r.bytes.fill(0xFF);
    Builder b(r);
    b.Text(cfg::kAdapterName, 14, "Adapter Name", 0x00);
    b.Text(cfg::kAdminName, 8, "ADMIN  ", 0x00);
    b.Fill(cfg::kAccessEntries, 136, 0x00);
    b.Bytes(cfg::kModemCall, {0x00, 0x03, 0x3C, 0x00, 0x3C, 0x00, 0x00, 0x00});
    b.Text(cfg::kModemInit, 72, "AT&FE0L1M1Q0V1&C1S0=1", 0x00);
    b.Text(cfg::kDialPrefix, 40, "ATX3DT", 0x00);
    b.Bytes(cfg::kModemEscape, {0xAB, 0xAB, 0xAB});
    b.Text(cfg::kHangUp, 17, "ATH", 0x00);
    // Byte 5 of these eight (FF) is the modem baud index, which ApplyTypeDependentBytes may
    // replace.
    b.Bytes(cfg::kSerialParams, {0x10, 0x27, 0x40, 0x1F, 0x02, 0xFF, 0x00, 0x01});
    // Stored as 88 13.
    b.Word(cfg::kTiming1, 5000);
    b.Word(cfg::kTiming2, 4000);
    // The member initializers of a default-constructed BusParamBlock supply the default bus
    // parameters.
    BusParamBlock{}.Serialize(r.bytes.data() + cfg::kBusParams);
    b.Bytes(cfg::kReserved158, {0x00, 0x00, 0xFF, 0xFF, 0xFF});
    r.bytes[cfg::kHwByte0] = 0xAA;
    b.Fill(cfg::kFactoryText, cfg::kFactoryTextLength, ' ');
    b.Fill(cfg::kReservedText1A8, 4, ' ');
    // AAAA rather than the sealed marker 5555: the default image counts as sealed only after Seal
    // or Rebuild.
    b.Word(cfg::kBlockMarker, 0xAAAA);
    r.bytes[cfg::kReserved200] = 0x00;
    r.bytes[cfg::kHostInterface] = 0xAA;
    // Gives "0" followed by three blanks.
    b.Text(cfg::kTextSetting20C, 4, "0", ' ');
    b.Bytes(cfg::kDeviceSettings, {0x00, 0xFF, 0xFE, 0x00, 0xFF, 0x00, 0x02, 0x01, 0xFF, 0xFF, 0xFE, 0x00});
    // Eight 32-byte slots; only the first 16 bytes of each are blanked, and the other 16 stay FF.
    for (size_t slot = 0; slot < 8; ++slot) b.Fill(cfg::kTextTable + slot * 32, 16, ' ');
    b.Fill(cfg::kModemSettings400, 26, 0x00);
    b.Text(cfg::kApnServer, 64, kDefaultApnServer, 0x00);
    b.Text(cfg::kApnUser, 16, kDefaultApnUser, 0x00);
    b.Text(cfg::kApnPassword, 16, kDefaultApnPassword, 0x00);
    b.Text(cfg::kNtpServer, 64, kDefaultNtpServer, 0x00);
    b.Bytes(cfg::kModemSettings500, {0x08, 0x00, 0x01});
    b.Fill(cfg::kModemSettings503, 18, 0x00);
    // Four 33-byte fields (4 x 33 = 132) fill the kModemTexts515 region exactly.
    for (size_t field = 0; field < 4; ++field) {  // 32 blanks and 00
        b.Fill(cfg::kModemTexts515 + field * 33, 32, ' ');
        r.bytes[cfg::kModemTexts515 + field * 33 + 32] = 0x00;
    }
    b.Bytes(cfg::kModemSettings5A3, {0x50, 0xFF, 0xFF});
    // Four 21-byte fields (4 x 21 = 84) fill the kModemTexts5A6 region.
    for (size_t field = 0; field < 4; ++field) {  // 20 blanks and 00
        b.Fill(cfg::kModemTexts5A6 + field * 21, 20, ' ');
        r.bytes[cfg::kModemTexts5A6 + field * 21 + 20] = 0x00;
    }
    // Internet/Mail: each field starts with 00 and is blank-filled up to the next one.
    constexpr size_t kMailFields[] = {0xE00, 0xE20, 0xE40, 0xE80, 0xEC0, 0xEE0, 0xF00};
    // The last entry, F00, only marks where the sixth field ends, so six fields are written across
    // E00-EFF. For example, E00 becomes 00 and E01-E1F, 31 bytes, become blanks.
    for (size_t i = 0; i + 1 < std::size(kMailFields); ++i) {
        r.bytes[kMailFields[i]] = 0x00;
        b.Fill(kMailFields[i] + 1, kMailFields[i + 1] - kMailFields[i] - 1, ' ');
    }
    b.Bytes(cfg::kLanSettings, {0x0B, 0x00, 0x00, 0xF4, 0x00, 0x00, 0xA8, 0xC0, 0x38, 0x01, 0x35, 0x9E, 0xE2, 0xFC});
    b.Fill(cfg::kLanText, 16, ' ');
    b.Bytes(cfg::kLanSettingF20, {0x00, 0xFF});
    b.Fill(cfg::kLanSettingsF22, 10, 0x00);
    b.Fill(cfg::kLanTextF30, 8, ' ');
    return r;
}

// Only the type codes FE and EF get the modem marker AA and baud index 3. Every other code leaves
// both bytes as the record holds them, which is FF in the default image.
void ApplyTypeDependentBytes(ConfigRecord& r, uint8_t type) {
    if (type == kTypeModrix || type == kTypeTelvar) {
        r.bytes[cfg::kModemMarker] = 0xAA;
        r.bytes[cfg::kModemBaudIndex] = 0x03;  // 19200 baud
    }
}

}  // namespace

// at(offset + 1) throws std::out_of_range before the raw two-byte read if the word would reach
// past byte 4095.
uint16_t ConfigRecord::Word(size_t offset) const {
    (void)bytes.at(offset + 1);  // bounds
    return Le16(bytes.data() + offset);
}

void ConfigRecord::SetWord(size_t offset, uint16_t value) {
    (void)bytes.at(offset + 1);  // bounds
    PutLe16(bytes.data() + offset, value);
}

// True only when every one of the 4096 bytes is FF.
bool ConfigRecord::AllFF() const {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

std::optional<ConfigRecord> ConfigRecord::FromBytes(const uint8_t* data, size_t length) {
    // A null pointer or any length other than 4096 gives nullopt.
    if (!data || length != kConfigRecordSize) return std::nullopt;
    ConfigRecord r;
    std::memcpy(r.bytes.data(), data, kConfigRecordSize);
    return r;
}

// Built on the first call and then shared; callers that need to change it copy it first, as
// Rebuild and Stamp do.
const ConfigRecord& DefaultConfigRecord() {
    static const ConfigRecord record = MakeDefault();
    return record;
}

// Starts at 0x8505 and adds each byte modulo 65536; the cast makes the sum wrap. Two FF bytes give
// 0x8505 + 0x1FE = 0x8703, and a length of 0 returns 0x8505.
uint16_t ConfigChecksum(const uint8_t* bytes, size_t length) {
    uint16_t sum = cfg::kChecksumStart;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    return sum;
}

uint16_t Checksum1(const ConfigRecord& record) { return ConfigChecksum(record.bytes.data(), cfg::kChecksum1Length); }

uint16_t Checksum2(const ConfigRecord& record) {
    return ConfigChecksum(record.bytes.data() + cfg::kFactoryText, cfg::kChecksum2Length);
}

// Must run after the last edit inside 000-17D or 180-1FD. Edits elsewhere, such as the write
// counter at FFE, do not change either sum.
void UpdateChecksums(ConfigRecord& record) {
    record.SetWord(cfg::kChecksum1, Checksum1(record));
    record.SetWord(cfg::kChecksum2, Checksum2(record));
}

// Compares the stored word at 1FE with a fresh sum over 180-1FD.
bool Checksum2Valid(const ConfigRecord& record) { return record.Word(cfg::kChecksum2) == Checksum2(record); }

bool LooksLikeConfigRecord(const ConfigRecord& record) {
    // The marker test accepts a sealed record even when its checksum is stale.
    if (Checksum2Valid(record) || record.Word(cfg::kBlockMarker) == cfg::kSealedMarker) return true;
    const uint8_t type = record.TypeByte();
    // kTypeTekkon has no name in HardwareTypeNameId, which returns 0 for it, so it is accepted
    // separately.
    return HardwareTypeNameId(type) != 0 || type == kTypeTekkon;
}

// The marker at 1F0 lies inside checksum 2's range, so it must be written before the checksums are
// computed.
void Seal(ConfigRecord& record) {
    record.SetWord(cfg::kBlockMarker, cfg::kSealedMarker);
    UpdateChecksums(record);
}

ConfigArea SelectCurrentArea(uint16_t c1, uint16_t c2) {
    // Widened to 32 bits so that b + 1 for c2 = FFFF is 0x10000 instead of wrapping to 0.
    const uint32_t a = c1, b = c2;  // c2 + 1 without wrap-around
    // Area 1 wins if c1 = c2 + 1, if the counters are equal, or if c1 > c2 unless c1 is FFFF or c2
    // is 0. Examples: 5/4 gives area 1. 0/FFFF, the freshly stamped pair, gives area 2. FFFF/3
    // gives area 2. 7/0 gives area 2. 3/7 gives area 2.
    if (a == b + 1 || a == b || (a > b && a != 0xFFFF && b != 0)) return ConfigArea::Area1;
    return ConfigArea::Area2;
}

const ConfigRecord& SelectCurrentCopy(const ConfigRecord& area1, const ConfigRecord& area2) {
    // Returns a reference to one of the two arguments, so it stays valid only as long as they do.
    return SelectCurrentArea(area1.WriteCounter(), area2.WriteCounter()) == ConfigArea::Area1 ? area1 : area2;
}

ConfigRecord Rebuild(const ConfigRecord& old, bool hostInterface, bool quintraVariant) {
    // 1. What the old record keeps.
    uint8_t hw0 = old[cfg::kHwByte0], hw1 = old[cfg::kHwByte1], hw9 = old[cfg::kHwByte9], hw10 = old[cfg::kHwByte10];
    // The 20 factory-text bytes from 180, which hold the production stamp.
    std::array<uint8_t, cfg::kFactoryTextLength> factoryText;
    std::copy_n(old.bytes.begin() + cfg::kFactoryText, factoryText.size(), factoryText.begin());
    // Covers 1A0-1A7, the type byte at 1A2 included.
    std::array<uint8_t, 8> hwBlock;  // 1A0-1A7
    std::copy_n(old.bytes.begin() + cfg::kHwByte2, hwBlock.size(), hwBlock.begin());
    // The old counter is taken now and put back in step 7, so the rebuilt copy keeps its place in
    // SelectCurrentArea.
    const uint16_t counter = old.WriteCounter();

    // 2.-3.
    ConfigRecord r = DefaultConfigRecord();
    // The default already holds AA; only a true argument changes the byte, to FF.
    r[cfg::kHostInterface] = hostInterface ? 0xFF : 0xAA;
    // 4.
    if (quintraVariant) {
        // Index 2, which is 0x1A2 - 0x1A0, is the type byte inside the copied block.
        hwBlock[cfg::kTypeByte - cfg::kHwByte2] = kTypeQuintra;
        hw1 = 'S';
    }
    // 5.
    std::copy(factoryText.begin(), factoryText.end(), r.bytes.begin() + cfg::kFactoryText);
    std::copy(hwBlock.begin(), hwBlock.end(), r.bytes.begin() + cfg::kHwByte2);
    // Of the old 1A0-1A7 block, only 1A0 and the type byte at 1A2 survive the next two writes.
    r[cfg::kHwByte3] = 0xFF;
    // Five bytes from 1A3 run through 1A7.
    std::fill_n(r.bytes.begin() + cfg::kHwByte5, 5, 0xFF);  // 1A3-1A7
    // 6.
    ApplyTypeDependentBytes(r, hwBlock[cfg::kTypeByte - cfg::kHwByte2]);
    // 7.
    r[cfg::kHwByte0] = hw0;
    r[cfg::kHwByte1] = hw1;
    r[cfg::kHwByte9] = hw9;
    r[cfg::kHwByte10] = hw10;
    // Setting the marker and counter here, before step 8, lets the checksums include the marker;
    // the counter lies outside both ranges.
    r.SetWord(cfg::kBlockMarker, cfg::kSealedMarker);
    r.SetWriteCounter(counter);
    // 8.
    UpdateChecksums(r);
    return r;
}

int HardwareTypeNameId(uint8_t typeCode) {
    // kTypeTekkon is not listed and falls to the default case, 0.
    switch (typeCode) {
        case kTypeDraxel: return IDS_CFG_TYPE_DRAXEL;
        case kTypeModrix: return IDS_CFG_TYPE_MODRIX;
        case kTypePelcor: return IDS_CFG_TYPE_PELCOR;
        case kTypeLanvor: return IDS_CFG_TYPE_LANVOR;
        case kTypeKetrel: return IDS_CFG_TYPE_KETREL;
        case kTypeTelvar: return IDS_CFG_TYPE_TELVAR;
        case kTypeQuintra: return IDS_CFG_TYPE_QUINTRA;
        default: return 0;
    }
}

std::optional<uint8_t> HardwareTypeCode(int typeIndex) {
    // Array order is the index order: 0 gives FF and 7 gives BF.
    static constexpr uint8_t kCodes[] = {kTypeDraxel, kTypeModrix, kTypePelcor, kTypeLanvor,
                                         kTypeKetrel, kTypeTelvar, kTypeQuintra, kTypeTekkon};
    // Negative indexes and 8 or more give nullopt.
    if (typeIndex < 0 || typeIndex >= static_cast<int>(std::size(kCodes))) return std::nullopt;
    return kCodes[typeIndex];
}

namespace {
// -1 for any character that is not a hex digit; both letter cases are accepted.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<HardwareConfig> HardwareConfig::Parse(std::string_view text) {
    // kSize + 1 = 12 bytes, so exactly 24 characters are needed; any other length fails before any
    // digit is read.
    if (text.size() != 2 * (kSize + 1)) return std::nullopt;
    std::array<uint8_t, kSize + 1> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The high nibble comes first: "3A" gives 0x3A.
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    uint8_t sum = 0;
    // An 8-bit sum of the 11 data bytes. Eleven 01 bytes, for example, need the check byte 0B, so
    // the valid text is "01" eleven times followed by "0B".
    for (size_t i = 0; i < kSize; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != bytes[kSize]) return std::nullopt;
    HardwareConfig config;
    std::copy_n(bytes.begin(), kSize, config.data.begin());
    return config;
}

HardwareConfig HardwareConfig::FromRecord(const ConfigRecord& record) {
    HardwareConfig config;
    // Reads through the bounds-checked operator[], at the positions kOffsets lists in data order.
    for (size_t i = 0; i < kSize; ++i) config.data[i] = record[kOffsets[i]];
    return config;
}

void ApplyHardwareConfig(ConfigRecord& record, const HardwareConfig& config) {
    // All 11 positions lie inside a checksum range (15D-161 in range 1, 1A0-1A6 in range 2), so
    // both checksums are recomputed; the marker keeps its value.
    for (size_t i = 0; i < HardwareConfig::kSize; ++i) record[HardwareConfig::kOffsets[i]] = config.data[i];
    UpdateChecksums(record);
}

std::optional<StampedAreas> Stamp(int typeIndex, const std::tm& t) {
    // An index outside 0..7 ends here with nullopt.
    std::optional<uint8_t> type = HardwareTypeCode(typeIndex);
    if (!type) return std::nullopt;
    ConfigRecord r = DefaultConfigRecord();
    r[cfg::kTypeByte] = *type;
    // Factory bytes for a new image: 1A0 EE, 1A1 FF and the first of the bytes from 1A3 FF, on top
    // of the chosen type code.
    r[cfg::kHwByte2] = 0xEE;
    r[cfg::kHwByte3] = 0xFF;
    r[cfg::kHwByte5] = 0xFF;
    ApplyTypeDependentBytes(r, *type);
    // Each field reduced to its width, so out-of-range calendar values never spill over.
    auto field = [](int v, int mod) { return ((v % mod) + mod) % mod; };
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d%02d%04d%02d%02d", field(t.tm_mday, 100), field(t.tm_mon + 1, 100),
                  field(t.tm_year + 1900, 10000), field(t.tm_hour, 100), field(t.tm_min, 100));
    // Only the 12 digits are copied, day, month, year, hour and minute in that order; the other 8
    // factory-text bytes keep the default blanks.
    std::memcpy(r.bytes.data() + cfg::kFactoryText, digits, 12);
    // Both copies start identical and differ only in their write counter, which is set before
    // sealing.
    StampedAreas areas{r, r};
    areas.area1.SetWriteCounter(0x0000);
    Seal(areas.area1);
    // Counters 0000 and FFFF make SelectCurrentArea pick area 2.
    areas.area2.SetWriteCounter(0xFFFF);
    Seal(areas.area2);
    return areas;
}

std::optional<StampedAreas> Stamp(int typeIndex) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX reentrant form and fills the caller's tm.
    localtime_r(&now, &local);
    return Stamp(typeIndex, local);
}

// Reads 32 bytes from p without a length check; callers point it at the block inside a record or
// at a telegram payload of that size.
BusParamBlock BusParamBlock::Parse(const uint8_t* p) {
    BusParamBlock b;
    b.ttr = Le16(p + kTtr);
    b.tslot = Le16(p + kTslot);
    b.timing4 = Le16(p + kTiming4);
    b.timing6 = Le16(p + kTiming6);
    b.timing8 = Le16(p + kTiming8);
    b.tqui = p[kTqui];
    b.gap = p[kGap];
    b.baudIndex = p[kBaudIndex];
    b.ownAddress = p[kOwnAddress];
    b.highestAddress = p[kHighestAddress];
    b.retryLimit = p[kRetryLimit];
    std::copy_n(p + kSettings16, 3, b.settings16.begin());
    b.flags = p[kFlags];
    b.profile = p[kProfile];
    std::copy_n(p + kSettings21, 3, b.settings21.begin());
    b.tset = Le16(p + kTset);
    b.minTsdr = Le16(p + kMinTsdr);
    b.maxTsdr = Le16(p + kMaxTsdr);
    b.reserved30 = Le16(p + kReserved30);
    return b;
}

// Writes every position that Parse reads, so Parse of a serialized block compares equal to the
// original.
void BusParamBlock::Serialize(uint8_t* p) const {
    PutLe16(p + kTtr, ttr);
    PutLe16(p + kTslot, tslot);
    PutLe16(p + kTiming4, timing4);
    PutLe16(p + kTiming6, timing6);
    PutLe16(p + kTiming8, timing8);
    p[kTqui] = tqui;
    p[kGap] = gap;
    p[kBaudIndex] = baudIndex;
    p[kOwnAddress] = ownAddress;
    p[kHighestAddress] = highestAddress;
    p[kRetryLimit] = retryLimit;
    std::copy(settings16.begin(), settings16.end(), p + kSettings16);
    p[kFlags] = flags;
    p[kProfile] = profile;
    std::copy(settings21.begin(), settings21.end(), p + kSettings21);
    PutLe16(p + kTset, tset);
    PutLe16(p + kMinTsdr, minTsdr);
    PutLe16(p + kMaxTsdr, maxTsdr);
    PutLe16(p + kReserved30, reserved30);
}

BusParamBlock ReadBusParams(const ConfigRecord& record) {
    return BusParamBlock::Parse(record.bytes.data() + cfg::kBusParams);
}

void WriteBusParams(ConfigRecord& record, const BusParamBlock& params) {
    params.Serialize(record.bytes.data() + cfg::kBusParams);
}

// Indexes 0-11 pass unchanged; 12 to 255 all become 12.
uint8_t ClampBaudIndex(uint8_t index) { return index > 11 ? kBaudIndexAutomatic : index; }

}  // namespace tv
