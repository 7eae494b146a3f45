// The adapter's 4096-byte configuration record (two copies in flash: configuration areas 1 and 2),
// its default content, its checksums, the choice of the current copy, the factory rebuild, the
// hardware configuration and the records stamped into new firmware images.
//
// All access goes through byte offsets; multi-byte numbers in the record are little-endian
// whatever the host is. Nothing relies on the layout of a C++ struct.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace tv {

inline constexpr size_t kConfigRecordSize = 4096;

// Record offsets.
namespace cfg {
inline constexpr size_t kModemMarker = 0x000;     // AA for hardware types FE and EF, else FF
inline constexpr size_t kAdapterName = 0x002;     // 14
inline constexpr size_t kAdminName = 0x010;       // 8
inline constexpr size_t kAccessEntries = 0x018;   // 136
inline constexpr size_t kModemCall = 0x0A0;       // 8
inline constexpr size_t kModemInit = 0x0A8;       // 72
inline constexpr size_t kDialPrefix = 0x0F0;      // 40
inline constexpr size_t kModemEscape = 0x118;     // 3
inline constexpr size_t kHangUp = 0x11B;          // 17
inline constexpr size_t kSerialParams = 0x12C;    // 8
inline constexpr size_t kModemBaudIndex = 0x131;  // inside the serial parameters
inline constexpr size_t kTiming1 = 0x134;
inline constexpr size_t kTiming2 = 0x136;
inline constexpr size_t kBusParams = 0x138;       // 32, BusParamBlock
inline constexpr size_t kReserved158 = 0x158;     // 5
inline constexpr size_t kHwByte0 = 0x15D;
inline constexpr size_t kReserved15E = 0x15E;
inline constexpr size_t kHwByte1 = 0x15F;         // 53 "S": S5-to-MPI function
inline constexpr size_t kHwByte9 = 0x160;
inline constexpr size_t kHwByte10 = 0x161;
inline constexpr size_t kReserved162 = 0x162;     // 28
inline constexpr size_t kChecksum1 = 0x17E;       // over 000-17D
inline constexpr size_t kFactoryText = 0x180;     // 20; production date and time in the first 12
inline constexpr size_t kReserved194 = 0x194;     // 12
inline constexpr size_t kHwByte2 = 0x1A0;         // factory variant
inline constexpr size_t kHwByte3 = 0x1A1;
inline constexpr size_t kTypeByte = 0x1A2;        // hardware configuration byte 4
inline constexpr size_t kHwByte5 = 0x1A3;         // bytes 5-8 at 1A3-1A6
inline constexpr size_t kReserved1A7 = 0x1A7;
inline constexpr size_t kReservedText1A8 = 0x1A8; // 4
inline constexpr size_t kReserved1AC = 0x1AC;     // 68
inline constexpr size_t kBlockMarker = 0x1F0;     // 2
inline constexpr size_t kReserved1F2 = 0x1F2;     // 12
inline constexpr size_t kChecksum2 = 0x1FE;       // over 180-1FD
inline constexpr size_t kReserved200 = 0x200;     // 10
inline constexpr size_t kHostInterface = 0x20A;   // FF: USB-serial converter or the maker's virtual COM port
inline constexpr size_t kReserved20B = 0x20B;
inline constexpr size_t kTextSetting20C = 0x20C;  // 4
inline constexpr size_t kReserved210 = 0x210;     // 4
inline constexpr size_t kDeviceSettings = 0x214;  // 12
inline constexpr size_t kReserved220 = 0x220;     // 16
inline constexpr size_t kTextTable = 0x230;       // 8 x 32
inline constexpr size_t kReserved330 = 0x330;     // 208
inline constexpr size_t kModemSettings400 = 0x400; // 26
inline constexpr size_t kReserved41A = 0x41A;     // 70
inline constexpr size_t kApnServer = 0x460;       // 64
inline constexpr size_t kApnUser = 0x4A0;         // 16
inline constexpr size_t kApnPassword = 0x4B0;     // 16
inline constexpr size_t kNtpServer = 0x4C0;       // 64
inline constexpr size_t kModemSettings500 = 0x500; // 3
inline constexpr size_t kModemSettings503 = 0x503; // 18
inline constexpr size_t kModemTexts515 = 0x515;   // 4 x 33
inline constexpr size_t kModemSettings599 = 0x599; // 10
inline constexpr size_t kModemSettings5A3 = 0x5A3; // 3
inline constexpr size_t kModemTexts5A6 = 0x5A6;   // 4 x 21
inline constexpr size_t kModemSettings5FA = 0x5FA; // 4
inline constexpr size_t kReserved5FE = 0x5FE;     // 2050
inline constexpr size_t kInternetMail = 0xE00;    // 256
inline constexpr size_t kLanSettings = 0xF00;     // 14
inline constexpr size_t kLanText = 0xF0E;         // 16
inline constexpr size_t kReservedF1E = 0xF1E;     // 2
inline constexpr size_t kLanSettingF20 = 0xF20;   // 2
inline constexpr size_t kLanSettingsF22 = 0xF22;  // 10
inline constexpr size_t kReservedF2C = 0xF2C;     // 4
inline constexpr size_t kLanTextF30 = 0xF30;      // 8
inline constexpr size_t kReservedF38 = 0xF38;     // 198
inline constexpr size_t kWriteCounter = 0xFFE;    // 2

inline constexpr size_t kChecksum1Length = 0x17E;  // 382 bytes from 000
inline constexpr size_t kChecksum2Length = 0x7E;   // 126 bytes from 180
inline constexpr size_t kFactoryTextLength = 20;
inline constexpr size_t kFactoryBlock = 0x180;     // the factory block 180-1FF
inline constexpr size_t kFactoryBlockLength = 0x80;

inline constexpr uint16_t kSealedMarker = 0x5555;
inline constexpr uint16_t kChecksumStart = 0x8505;
}  // namespace cfg

// Configuration areas: write addresses in flash, read addresses (plus the flash offset).
inline constexpr uint32_t kConfigArea1Write = 0x3000;
inline constexpr uint32_t kConfigArea2Write = 0x7000;
inline constexpr uint32_t kConfigArea1Read = 0x83000;
inline constexpr uint32_t kConfigArea2Read = 0x87000;
inline constexpr uint32_t kLargeFlashOffset = 0x80000;

struct ConfigRecord {
    std::array<uint8_t, kConfigRecordSize> bytes{};

    uint8_t& operator[](size_t offset) { return bytes.at(offset); }
    uint8_t operator[](size_t offset) const { return bytes.at(offset); }
    uint16_t Word(size_t offset) const;              // little-endian
    void SetWord(size_t offset, uint16_t value);
    uint16_t WriteCounter() const { return Word(cfg::kWriteCounter); }
    void SetWriteCounter(uint16_t value) { SetWord(cfg::kWriteCounter, value); }
    uint8_t TypeByte() const { return bytes[cfg::kTypeByte]; }
    bool AllFF() const;

    // A record from exactly 4096 bytes; nullopt for any other length.
    static std::optional<ConfigRecord> FromBytes(const uint8_t* data, size_t length);
    bool operator==(const ConfigRecord&) const = default;
};

// The factory image of the record.
const ConfigRecord& DefaultConfigRecord();

// Start with 8505, add every byte, modulo 65536.
uint16_t ConfigChecksum(const uint8_t* bytes, size_t length);
uint16_t Checksum1(const ConfigRecord& record);  // over 000-17D
uint16_t Checksum2(const ConfigRecord& record);  // over 180-1FD
// Checksum 1 into 17E, then checksum 2 into 1FE.
void UpdateChecksums(ConfigRecord& record);
// Whether the stored checksum 2 matches the factory block (the sound-area test before an update).
bool Checksum2Valid(const ConfigRecord& record);
// Whether the bytes can be a configuration record at all: checksum 2 valid, or the marker 5555,
// or a known hardware type code at 1A2. Other memory read in place of an area fails all three.
bool LooksLikeConfigRecord(const ConfigRecord& record);
// Marker 5555 at 1F0, then checksum 1 and checksum 2.
void Seal(ConfigRecord& record);

enum class ConfigArea { Area1 = 1, Area2 = 2 };
// The current copy by the write counters c1 (area 1) and c2 (area 2).
ConfigArea SelectCurrentArea(uint16_t c1, uint16_t c2);
const ConfigRecord& SelectCurrentCopy(const ConfigRecord& area1, const ConfigRecord& area2);

// The factory reset of one area: the default record with the old record's factory-owned bytes and
// write counter; `hostInterface`: reached through a USB-serial converter or a virtual COM port.
ConfigRecord Rebuild(const ConfigRecord& old, bool hostInterface, bool quintraVariant);

// Hardware type codes (record 1A2).
inline constexpr uint8_t kTypeDraxel = 0xFF;
inline constexpr uint8_t kTypeModrix = 0xFE;
inline constexpr uint8_t kTypePelcor = 0xFD;
inline constexpr uint8_t kTypeLanvor = 0xF7;
inline constexpr uint8_t kTypeKetrel = 0xFB;
inline constexpr uint8_t kTypeTelvar = 0xEF;
inline constexpr uint8_t kTypeQuintra = 0xDF;
inline constexpr uint8_t kTypeTekkon = 0xBF;
// String-table number of the name shown for a type code; 0 for an unknown code.
int HardwareTypeNameId(uint8_t typeCode);
// Type code of a hardware type index 0 Draxel ... 6 Quintra (7 Tekkon: its type byte BF); nullopt
// outside 0..7.
std::optional<uint8_t> HardwareTypeCode(int typeIndex);

// The factory-owned bytes, entered as 24 hexadecimal digits: 11 data bytes and a check byte.
struct HardwareConfig {
    static constexpr size_t kSize = 11;
    static constexpr std::array<size_t, kSize> kOffsets = {cfg::kHwByte0, cfg::kHwByte1, cfg::kHwByte2,
                                                           cfg::kHwByte3, cfg::kTypeByte, cfg::kHwByte5,
                                                           cfg::kHwByte5 + 1, cfg::kHwByte5 + 2,
                                                           cfg::kHwByte5 + 3, cfg::kHwByte9, cfg::kHwByte10};
    std::array<uint8_t, kSize> data{};

    // Exactly 24 hexadecimal digits whose 12th byte is the low 8 bits of the sum of the first 11.
    static std::optional<HardwareConfig> Parse(std::string_view text);
    // The bytes as the record holds them.
    static HardwareConfig FromRecord(const ConfigRecord& record);
};
// Places the 11 bytes and recomputes both checksums (the marker stays as it is).
void ApplyHardwareConfig(ConfigRecord& record, const HardwareConfig& config);

// Records of a new firmware image: area 1 with counter 0000, area 2 with FFFF (area 2 current).
struct StampedAreas {
    ConfigRecord area1, area2;
};
// Stamp for a hardware type index (see HardwareTypeCode) and the production time (local time:
// day, month 1-12, four-digit year, hour, minute as 12 digits at 180); nullopt for a bad index.
std::optional<StampedAreas> Stamp(int typeIndex, const std::tm& localTime);
std::optional<StampedAreas> Stamp(int typeIndex);  // now

// Bus parameters: 32 bytes at record 138, also the payload of the bus-parameter telegrams.
struct BusParamBlock {
    static constexpr size_t kSize = 32;
    // Positions inside the block.
    static constexpr size_t kTtr = 0, kTslot = 2, kTiming4 = 4, kTiming6 = 6, kTiming8 = 8, kTqui = 10,
                            kGap = 11, kBaudIndex = 12, kOwnAddress = 13, kHighestAddress = 14,
                            kRetryLimit = 15, kSettings16 = 16, kFlags = 19, kProfile = 20, kSettings21 = 21,
                            kTset = 24, kMinTsdr = 26, kMaxTsdr = 28, kReserved30 = 30;

    uint16_t ttr = 0x0017;         // target rotation time / 256; FFFF = not set
    uint16_t tslot = 415;          // bit times
    uint16_t timing4 = 60;         // carried
    uint16_t timing6 = 400;        // carried
    uint16_t timing8 = 20;         // carried
    uint8_t tqui = 0;
    uint8_t gap = 20;
    uint8_t baudIndex = 0xFF;      // above 11: automatic
    uint8_t ownAddress = 0;
    uint8_t highestAddress = 126;  // 15, 31, 63 or 126
    uint8_t retryLimit = 5;
    std::array<uint8_t, 3> settings16 = {0x01, 0x01, 0x03};  // carried
    uint8_t flags = 0x81;          // bit 0 clear: the PC is the only master
    uint8_t profile = 0xFF;        // FF MPI, 00 DP, 01 Standard, 02 Universal, 03 user-defined
    std::array<uint8_t, 3> settings21 = {0x00, 0x01, 0x00};  // carried
    uint16_t tset = 12;
    uint16_t minTsdr = 20;
    uint16_t maxTsdr = 60;
    uint16_t reserved30 = 0;

    static BusParamBlock Parse(const uint8_t* block);  // 32 bytes
    void Serialize(uint8_t* block) const;              // 32 bytes
    bool operator==(const BusParamBlock&) const = default;
};
BusParamBlock ReadBusParams(const ConfigRecord& record);
void WriteBusParams(ConfigRecord& record, const BusParamBlock& params);

// Baud-rate index as shown: values above 11 become 12 ("Automatik").
inline constexpr uint8_t kBaudIndexAutomatic = 12;
uint8_t ClampBaudIndex(uint8_t index);

}  // namespace tv
