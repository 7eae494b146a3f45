// Configuration memory access against the simulated adapter: the flash-offset probe and the area
// reads in both modes, the selection of the current copy, the masked writes on the wire, factory
// reset, hardware configuration, migration with its backup file, power loss and refused writes
// during area writes, the Fennic factory settings and the memory dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config_access.h"
#include "engine_sim_fixture.h"
#include "lorvek_sim.h"
#include "portlin.h"
#include "scripted_view.h"
#include "strings.h"
#include "toolapp.h"
#include "update_context.h"
#include "update_output.h"
#include "update_sequence.h"

namespace tv {
namespace {

using Bytes = std::vector<uint8_t>;

// A sealed record with recognisable settings: name, bus baud index, LAN settings and 600-DFF.
ConfigRecord Record(uint8_t fill, uint16_t counter, uint8_t typeByte = kTypeDraxel) {
    ConfigRecord r = DefaultConfigRecord();
    const char name[] = "Mein Kabel";
    std::copy(name, name + sizeof name, r.bytes.begin() + cfg::kAdapterName);
    const char date[] = "0102202412345678WERK";  // production date and time, then the rest of the text
    std::copy(date, date + cfg::kFactoryTextLength, r.bytes.begin() + cfg::kFactoryText);
    r[cfg::kTypeByte] = typeByte;
    r[cfg::kHwByte2] = 0xEE;
    r[cfg::kBusParams + BusParamBlock::kBaudIndex] = static_cast<uint8_t>(fill % 12);
    for (size_t i = cfg::kModemSettings400; i < 0x800; ++i) r[i] = static_cast<uint8_t>(fill ^ i);
    for (size_t i = cfg::kLanSettings; i < cfg::kWriteCounter; ++i) r[i] = static_cast<uint8_t>(fill + i);
    for (size_t i = 0x600; i < 0xE00; ++i) r[i] = static_cast<uint8_t>(fill + 3 * i);
    Seal(r);
    r.SetWriteCounter(counter);
    return r;
}

Bytes Raw(const ConfigRecord& r) { return Bytes(r.bytes.begin(), r.bytes.end()); }

ConfigRecord FromFlash(const lorvek::Simulator& sim, uint32_t address) {
    const Bytes b = sim.ReadMemory(address, kConfigRecordSize);
    return *ConfigRecord::FromBytes(b.data(), b.size());
}

bool Shown(const ScriptedView& view, const std::string& text) {
    return std::any_of(view.messages.begin(), view.messages.end(), [&](const auto& m) { return m.text == text; });
}

// The command frames 80 (write) the program sent, in order: address and the data as sent.
struct WriteFrame {
    uint32_t address;
    Bytes data;
};
std::vector<WriteFrame> WriteFrames(const Bytes& sent) {
    std::vector<WriteFrame> frames;
    for (size_t i = 0; i + 134 <= sent.size(); ++i) {
        if (sent[i] != 0x80) continue;
        uint32_t sum = 0;
        for (size_t k = i; k < i + 132; ++k) sum += sent[k];
        if (static_cast<uint16_t>(sent[i + 132] << 8 | sent[i + 133]) != static_cast<uint16_t>(sum)) continue;
        const uint32_t address = static_cast<uint32_t>(sent[i + 1] << 16 | sent[i + 2] << 8 | sent[i + 3]);
        frames.push_back({address, Bytes(sent.begin() + static_cast<long>(i) + 4, sent.begin() + static_cast<long>(i) + 132)});
        i += 133;
    }
    return frames;
}

class ConfigSim : public test::EngineSim {
protected:
    using EngineSim::Start;
    void Start(lorvek::Model model = lorvek::Model::Draxel, bool largeFlash = false) {
        lorvek::Config c;
        c.model = model;
        c.largeFlash = largeFlash;
        Start(c);
    }

    void PutAreas(const ConfigRecord& a1, const ConfigRecord& a2) {
        sim->WriteMemory(kConfigArea1Write, Raw(a1));
        sim->WriteMemory(kConfigArea2Write, Raw(a2));
    }
    AreaPair FlashAreas() const { return {FromFlash(*sim, kConfigArea1Write), FromFlash(*sim, kConfigArea2Write)}; }

    // After a restart (command 04 or a power loss) the firmware runs the protocol again.
    void AwaitFirmware() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sim->ModeName() != "protocol" && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(sim->ModeName(), "protocol");
        ASSERT_EQ(App().OpenLinkPort(19200, 8, 'O', 1), 1);
    }
};

// ---- Reads in both modes -----------------------------------------------------------------------------

struct FlashCase {
    const char* name;
    bool large;
    uint32_t offset;
};
const FlashCase kFlashCases[] = {{"small mirrored flash", false, 0}, {"large flash", true, kLargeFlashOffset}};

TEST_F(ConfigSim, OffsetProbeAndAreaReadsInBothModesFollowTheFlashSize) {
    for (const FlashCase& fc : kFlashCases) {
        SCOPED_TRACE(fc.name);
        Start(lorvek::Model::Draxel, fc.large);
        const ConfigRecord a1 = Record(0x11, 4), a2 = Record(0x22, 5);
        PutAreas(a1, a2);

        EXPECT_EQ(ProbeFlashOffset(), std::optional<uint32_t>(fc.offset));
        AreaPair operating;
        ASSERT_TRUE(ReadAreasOperating(fc.offset, operating));
        EXPECT_TRUE(operating.area1 == a1);
        EXPECT_TRUE(operating.area2 == a2);
        // The wrong offset reads something else: the probe is what makes the reads right.
        AreaPair wrong;
        ASSERT_TRUE(ReadAreasOperating(fc.offset ^ kLargeFlashOffset, wrong));
        EXPECT_FALSE(wrong.area1 == a1);

        SerialLoader loader(view);
        ASSERT_EQ(loader.Enter(true), SerialLoader::EnterResult::Ok);
        AreaPair loaderRead;
        ASSERT_TRUE(ReadAreasLoader(loader, fc.offset, loaderRead));
        EXPECT_TRUE(loaderRead.area1 == a1);
        EXPECT_TRUE(loaderRead.area2 == a2);
        EXPECT_TRUE(loader.EndLoaderMode());

        ComCloseAll();
        sim->Stop();
    }
}

// The current copy by the write counters, its baud index (above 11 shown as 12), read with four
// memory read telegrams per run at the probed offset.
TEST_F(ConfigSim, CurrentSettingsSelectTheCopyByItsCounter) {
    struct Case {
        uint16_t c1, c2;
        ConfigArea expected;
    };
    const Case cases[] = {{0xFFFF, 0xFFFF, ConfigArea::Area1}, {0x0000, 0xFFFF, ConfigArea::Area2},
                          {0x0001, 0x0000, ConfigArea::Area1}, {0x0005, 0x0006, ConfigArea::Area2},
                          {0x0007, 0x0000, ConfigArea::Area2}, {0x0009, 0x0003, ConfigArea::Area1}};
    Start(lorvek::Model::Draxel, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.c1 << " " << c.c2);
        ConfigRecord a1 = Record(0x11, c.c1), a2 = Record(0x22, c.c2);
        a1[cfg::kBusParams + BusParamBlock::kBaudIndex] = 0x04;
        a2[cfg::kBusParams + BusParamBlock::kBaudIndex] = 0xFF;
        PutAreas(a1, a2);
        const std::optional<CurrentSettings> s = ReadCurrentSettings(view);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->flashOffset, kLargeFlashOffset);
        EXPECT_EQ(s->counter1, c.c1);
        EXPECT_EQ(s->counter2, c.c2);
        EXPECT_EQ(s->area, c.expected);
        EXPECT_EQ(s->baudIndex, c.expected == ConfigArea::Area1 ? 4 : kBaudIndexAutomatic);
    }
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ConfigSim, CurrentSettingsReportAFailedRead) {
    Start();
    sim->SetSilent(true);
    EXPECT_FALSE(ReadCurrentSettings(view));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, Text(IDS_CFA_RECEIVE_FAILED));
}

// ---- Writes on the wire ------------------------------------------------------------------------------

TEST_F(ConfigSim, AreaWritesGoMaskedOnTheWireAndLandPlainInTheFlash) {
    Start();
    PutAreas(Record(0x11, 6), Record(0x22, 5));
    SerialLoader loader(view);
    ASSERT_EQ(loader.Enter(true), SerialLoader::EnterResult::Ok);
    sim->ClearTranscript();
    const ConfigRecord target = Record(0x5A, 7);
    const ConfigRecord copy = target;
    ASSERT_TRUE(WriteArea(loader, ConfigArea::Area2, target));
    EXPECT_TRUE(target == copy);  // the caller's record is as it was

    const std::vector<WriteFrame> frames = WriteFrames(sim->BytesFromProgram());
    ASSERT_EQ(frames.size(), kAreaBlocks);
    for (size_t i = 0; i < kAreaBlocks; ++i) {
        EXPECT_EQ(frames[i].address, kConfigArea2Write + 128 * i);
        for (size_t k = 0; k < 128; ++k)
            ASSERT_EQ(frames[i].data[k], target.bytes[128 * i + k] ^ kFlashWriteMask) << "block " << i << " byte " << k;
    }
    EXPECT_TRUE(FromFlash(*sim, kConfigArea2Write) == target);
    EXPECT_TRUE(loader.EndLoaderMode());
}

// ---- Factory reset -------------------------------------------------------------------------------------

TEST_F(ConfigSim, FactoryResetKeepsFactoryDataAndResetsNameAndLanInBothAreas) {
    for (const FlashCase& fc : kFlashCases) {
        SCOPED_TRACE(fc.name);
        Start(lorvek::Model::Lanvor, fc.large);
        const ConfigRecord old1 = Record(0x11, 6, kTypeLanvor), old2 = Record(0x22, 5, kTypeLanvor);
        PutAreas(old1, old2);  // area 1 current
        view.messages.clear();
        ASSERT_TRUE(FactoryReset(view, FactoryResetKind::Default, fc.offset));
        EXPECT_TRUE(Shown(view, Text(IDS_CFA_FACTORY_OK)));
        EXPECT_FALSE(Shown(view, Text(IDS_CFA_FACTORY_ERROR)));

        const AreaPair now = FlashAreas();
        for (ConfigArea a : {ConfigArea::Area1, ConfigArea::Area2}) {
            const ConfigRecord& r = now.Area(a);
            SCOPED_TRACE(static_cast<int>(a));
            EXPECT_TRUE(std::equal(r.bytes.begin() + cfg::kFactoryText, r.bytes.begin() + cfg::kFactoryText + 20,
                                   old1.bytes.begin() + cfg::kFactoryText));
            EXPECT_EQ(r.TypeByte(), kTypeLanvor);
            const ConfigRecord& d = DefaultConfigRecord();
            EXPECT_TRUE(std::equal(r.bytes.begin() + cfg::kAdapterName, r.bytes.begin() + cfg::kAdapterName + 14,
                                   d.bytes.begin() + cfg::kAdapterName));
            EXPECT_TRUE(std::equal(r.bytes.begin() + cfg::kLanSettings, r.bytes.begin() + cfg::kWriteCounter,
                                   d.bytes.begin() + cfg::kLanSettings));
            EXPECT_EQ(r.Word(cfg::kChecksum1), Checksum1(r));
            EXPECT_TRUE(Checksum2Valid(r));
        }
        // The copy that was not current was written first, the current one second: it stays current.
        EXPECT_EQ(now.CurrentArea(), ConfigArea::Area1);
        EXPECT_EQ(now.area2.WriteCounter(), 7);
        EXPECT_EQ(now.area1.WriteCounter(), 8);
        // Command 04 restarted the firmware.
        AwaitFirmware();
        ComCloseAll();
        sim->Stop();
    }
}

// An adapter whose area 2 was never written (all FF, both counters FFFF: area 1 current). Area 2
// is written first and is the selected copy until area 1 is done: it is rebuilt from area 1's
// record, so a power loss in between leaves a record with the factory data selected. A complete
// reset keeps area 1 current.
TEST_F(ConfigSim, FactoryResetOfANeverWrittenSecondAreaUsesTheFirstAreasFactoryData) {
    Start(lorvek::Model::Telvar);
    const ConfigRecord old1 = Record(0x11, 0xFFFF, kTypeTelvar);
    ConfigRecord never;
    never.bytes.fill(0xFF);
    PutAreas(old1, never);
    auto expectFactoryData = [&](const ConfigRecord& r) {
        EXPECT_EQ(r.TypeByte(), kTypeTelvar);
        EXPECT_EQ(r[cfg::kModemMarker], 0xAA);  // the Telvar's modem marker and modem port rate
        EXPECT_EQ(r[cfg::kModemBaudIndex], 0x03);
        EXPECT_TRUE(std::equal(r.bytes.begin() + cfg::kFactoryText, r.bytes.begin() + cfg::kFactoryText + 20,
                               old1.bytes.begin() + cfg::kFactoryText));
        EXPECT_TRUE(Checksum2Valid(r));
    };

    sim->SetPowerLossAtConfigWrite(40);  // area 1, the second, is being written
    EXPECT_FALSE(FactoryReset(view, FactoryResetKind::Default, 0));
    AwaitFirmware();
    AreaPair now = FlashAreas();
    ASSERT_EQ(now.CurrentArea(), ConfigArea::Area2);
    expectFactoryData(now.area2);

    PutAreas(old1, never);
    ASSERT_TRUE(FactoryReset(view, FactoryResetKind::Default, 0));
    now = FlashAreas();
    ASSERT_EQ(now.CurrentArea(), ConfigArea::Area1);
    expectFactoryData(now.area1);
    expectFactoryData(now.area2);
}

// A backup whose second area is empty, restored while its current copy (area 1) is current in the
// adapter: area 2 is written first and becomes the selected copy; it gets the backup's record.
TEST_F(ConfigSim, RestoreOfABackupWithAnEmptyAreaNeverSelectsAnEmptyCopy) {
    Start();
    PutAreas(Record(0x11, 5), Record(0x22, 4));
    ConfigRecord never;
    never.bytes.fill(0xFF);
    const AreaPair backup{Record(0x33, 0x10), never};
    sim->SetPowerLossAtConfigWrite(40);
    view.answers = {Answer::Yes};
    EXPECT_FALSE(RestoreAreas(view, backup, 0, "test.cfg"));
    AwaitFirmware();
    const AreaPair now = FlashAreas();
    ASSERT_EQ(now.CurrentArea(), ConfigArea::Area2);
    EXPECT_TRUE(std::equal(now.area2.bytes.begin(), now.area2.bytes.begin() + cfg::kWriteCounter,
                           backup.area1.bytes.begin()));
}

// "Quintra Mode AUS": after the question the cable announces its loader by itself (here: a
// cable in its boot loader, announcing every second); no reset telegram is sent. No: nothing.
TEST_F(ConfigSim, QuintraModeOffTakesTheCablesOwnAnnouncement) {
    lorvek::Config c;
    c.model = lorvek::Model::Quintra;
    c.bootLoader = true;
    Start(c);
    const ConfigRecord old1 = Record(0x11, 2, kTypeQuintra), old2 = Record(0x22, 1, kTypeQuintra);
    PutAreas(old1, old2);

    view.answers = {Answer::No};
    EXPECT_FALSE(FactoryReset(view, FactoryResetKind::QuintraOff, 0));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, Text(IDS_CFA_QUINTRA_QUESTION));
    EXPECT_TRUE(sim->BytesFromProgram().empty());

    view.messages.clear();
    view.answers = {Answer::Yes};
    ASSERT_TRUE(FactoryReset(view, FactoryResetKind::QuintraOff, 0));
    EXPECT_TRUE(Shown(view, Text(IDS_CFA_FACTORY_OK)));
    const Bytes sent = sim->BytesFromProgram();
    const Bytes restart = {0x01, 0x55, 0x21};
    EXPECT_EQ(std::search(sent.begin(), sent.end(), restart.begin(), restart.end()), sent.end());
    const AreaPair now = FlashAreas();
    EXPECT_EQ(now.CurrentArea(), ConfigArea::Area1);
    EXPECT_TRUE(now.area1 == [&] {
        ConfigRecord r = Rebuild(old1, false, false);
        r.SetWriteCounter(now.area1.WriteCounter());
        return r;
    }());
    EXPECT_EQ(now.area1[cfg::kHwByte1], old1[cfg::kHwByte1]);  // the Quintra variant is not forced
}

// A block refused once and then taken: the reset is done, but the NAK suppresses the message.
// Refused four times: the reset fails and the current copy is untouched.
TEST_F(ConfigSim, RefusedAreaWritesSuppressTheMessageOrFailWithTheBlockAddress) {
    Start();
    const ConfigRecord old1 = Record(0x11, 5), old2 = Record(0x22, 6);  // area 2 current: area 1 first
    PutAreas(old1, old2);
    sim->RefuseWrites(0x3280, 1);
    EXPECT_TRUE(FactoryReset(view, FactoryResetKind::Default, 0));
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(FlashAreas().CurrentArea(), ConfigArea::Area2);
    EXPECT_EQ(FlashAreas().area1.WriteCounter(), 7);

    AwaitFirmware();
    PutAreas(old1, old2);
    sim->RefuseWrites(0x3280, 4);
    EXPECT_FALSE(FactoryReset(view, FactoryResetKind::Default, 0));
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(view.messages[0].text, TextF(IDS_CFA_AREA1_WRITE_FAILED, 0x3280ul));
    EXPECT_EQ(view.messages[1].text, Text(IDS_CFA_FACTORY_ERROR));
    const AreaPair now = FlashAreas();
    EXPECT_EQ(now.CurrentArea(), ConfigArea::Area2);
    EXPECT_TRUE(now.area2 == old2);
}

// The power goes while area 1 (not current) is written: area 2 stays current and intact. When it
// goes during area 2, the new area 1 is complete and current.
TEST_F(ConfigSim, PowerLossDuringTheAreaWritesLeavesACompleteCurrentCopy) {
    struct Case {
        int write;  // the n-th configuration-area write loses the power
        ConfigArea current;
    };
    const Case cases[] = {{17, ConfigArea::Area2}, {32, ConfigArea::Area2}, {64, ConfigArea::Area1}};
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        const ConfigRecord old1 = Record(0x11, 5), old2 = Record(0x22, 6);
        PutAreas(old1, old2);
        const ConfigRecord new1 = Rebuild(old1, false, false);
        view.messages.clear();
        sim->SetPowerLossAtConfigWrite(c.write);
        EXPECT_FALSE(FactoryReset(view, FactoryResetKind::Default, 0));
        EXPECT_TRUE(Shown(view, Text(IDS_CFA_FACTORY_ERROR)));
        EXPECT_TRUE(Shown(view, c.write <= 32 ? TextF(IDS_CFA_AREA1_WRITE_FAILED, 0x3000ul + 128 * (c.write - 1))
                                              : TextF(IDS_CFA_AREA2_WRITE_FAILED, 0x7000ul + 128 * (c.write - 33))));

        // After the power returns, the program reads the areas as it always does.
        AwaitFirmware();
        const std::optional<CurrentSettings> s = ReadCurrentSettings(view);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->area, c.current);
        AreaPair read;
        ASSERT_TRUE(ReadAreasOperating(0, read));
        if (c.current == ConfigArea::Area2) {
            EXPECT_TRUE(read.area2 == old2);
        } else {
            ConfigRecord expected = new1;
            expected.SetWriteCounter(7);
            EXPECT_TRUE(read.area1 == expected);
        }
    }
}

// ---- Hardware configuration ------------------------------------------------------------------------------

std::string HwText(const std::array<uint8_t, 11>& data, int checkDelta = 0) {
    std::string text;
    unsigned sum = 0;
    char hex[3];
    for (uint8_t b : data) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
        sum += b;
    }
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>((sum + static_cast<unsigned>(checkDelta)) & 0xFF));
    return text + hex;
}

const std::array<uint8_t, 11> kHw = {0xAB, 0x53, 0xFE, 0x00, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x09, 0x0A};

TEST_F(ConfigSim, HardwareTextOfWrongLengthOrCheckSendsNothingAndShowsNothing) {
    Start();
    const std::string good = HwText(kHw);
    for (const std::string& text : {good.substr(0, 23), good + "0", HwText(kHw, 1)}) {
        SCOPED_TRACE(text);
        sim->ClearTranscript();
        view.messages.clear();
        view.answers = {Answer::Yes};
        EXPECT_FALSE(TransferHardwareConfig(view, text, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(sim->BytesFromProgram().empty());
        ASSERT_EQ(view.messages.size(), 1u);  // the question only
        EXPECT_EQ(view.messages[0].text, Text(IDS_CFA_HW_QUESTION));
    }
}

TEST_F(ConfigSim, HardwareConfigurationReachesBothAreasAndKeepsTheLastBlock) {
    Start(lorvek::Model::Draxel, true);
    const ConfigRecord old1 = Record(0x11, 3), old2 = Record(0x22, 2);
    PutAreas(old1, old2);
    Bytes trailer(128);
    for (size_t i = 0; i < trailer.size(); ++i) trailer[i] = static_cast<uint8_t>(i * 7);
    sim->WriteMemory(0x3FF80, trailer);
    view.answers = {Answer::Yes};
    ASSERT_TRUE(TransferHardwareConfig(view, HwText(kHw), kLargeFlashOffset));
    EXPECT_TRUE(Shown(view, Text(IDS_CFA_HW_DONE)));

    const AreaPair now = FlashAreas();
    for (ConfigArea a : {ConfigArea::Area1, ConfigArea::Area2}) {
        const ConfigRecord& r = now.Area(a);
        for (size_t i = 0; i < HardwareConfig::kSize; ++i) EXPECT_EQ(r[HardwareConfig::kOffsets[i]], kHw[i]) << i;
        EXPECT_EQ(r.Word(cfg::kChecksum1), Checksum1(r));
        EXPECT_TRUE(Checksum2Valid(r));
        // Nothing else changed.
        EXPECT_TRUE(std::equal(r.bytes.begin() + 0x200, r.bytes.begin() + cfg::kWriteCounter,
                               (a == ConfigArea::Area1 ? old1 : old2).bytes.begin() + 0x200));
    }
    EXPECT_EQ(now.CurrentArea(), ConfigArea::Area1);
    EXPECT_EQ(sim->ReadMemory(0x3FF80, 128), trailer);
}

// ---- Migration during an update ---------------------------------------------------------------------------

// On a Lanvor the LAN settings stay and only 400-7FF is reset; on a Draxel F00-FFD is reset too.
// Area 1 carries the counter c of the copy that was current and area 2 c + 1; the backup file
// holds both areas as they were read.
TEST_F(ConfigSim, MigrationResetsModemSettingsKeepsLanOnALanvorAndBacksUpBothAreas) {
    struct Case {
        lorvek::Model model;
        int typeIndex;
        uint8_t type;
        bool keepsLan;
        uint16_t c1, c2;
    };
    const Case cases[] = {{lorvek::Model::Lanvor, 3, kTypeLanvor, true, 8, 9},
                          {lorvek::Model::Draxel, 0, kTypeDraxel, false, 0x21, 0x20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeIndex);
        Start(c.model);
        const ConfigRecord old1 = Record(0x31, c.c1, c.type), old2 = Record(0x42, c.c2, c.type);
        PutAreas(old1, old2);
        const ConfigRecord& current = SelectCurrentCopy(old1, old2);
        const uint16_t counter = current.WriteCounter();

        SerialLoader loader(view);
        ASSERT_EQ(loader.Enter(true), SerialLoader::EnterResult::Ok);
        std::vector<std::string> status;
        MigrationResult result;
        ASSERT_TRUE(MigrateAndBackUp(loader, 0, c.typeIndex, [&](const std::string& s) { status.push_back(s); },
                                     &result));
        EXPECT_EQ(result.counter, counter);
        EXPECT_EQ(status.back(), Text(IDS_CFA_MIGRATE_DONE));

        const AreaPair now = FlashAreas();
        EXPECT_EQ(now.area1.WriteCounter(), counter);
        EXPECT_EQ(now.area2.WriteCounter(), static_cast<uint16_t>(counter + 1));
        EXPECT_EQ(now.CurrentArea(), ConfigArea::Area2);
        const ConfigRecord& d = DefaultConfigRecord();
        for (const ConfigRecord* r : {&now.area1, &now.area2}) {
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0x400, r->bytes.begin() + 0x800, d.bytes.begin() + 0x400));
            const ConfigRecord& lanFrom = c.keepsLan ? current : d;
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0xF00, r->bytes.begin() + 0xFFE, lanFrom.bytes.begin() + 0xF00));
            EXPECT_TRUE(std::equal(r->bytes.begin(), r->bytes.begin() + 0x400, current.bytes.begin()));
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0x800, r->bytes.begin() + 0xF00, current.bytes.begin() + 0x800));
            EXPECT_EQ(r->Word(cfg::kChecksum1), Checksum1(*r));
            EXPECT_TRUE(Checksum2Valid(*r));
        }

        ASSERT_FALSE(result.backupPath.empty());
        EXPECT_EQ(result.backupPath.rfind(home_ + "/", 0), 0u) << result.backupPath;
        std::ifstream f(result.backupPath, std::ios::binary);
        const Bytes backup((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Bytes expected = Raw(old1);
        const Bytes second = Raw(old2);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(backup, expected);
        std::filesystem::remove(result.backupPath);

        EXPECT_TRUE(loader.EndLoaderMode());
        ComCloseAll();
        sim->Stop();
    }
}

// The migration writes the copy that is not current first: power lost during it leaves the old
// current copy selected and intact.
TEST_F(ConfigSim, PowerLossDuringTheMigrationKeepsTheOldCurrentCopy) {
    Start(lorvek::Model::Modrix);
    const ConfigRecord old1 = Record(0x31, 0x40, kTypeModrix), old2 = Record(0x42, 0x3F, kTypeModrix);
    PutAreas(old1, old2);  // area 1 current: area 2 is written first
    SerialLoader loader(view);
    ASSERT_EQ(loader.Enter(true), SerialLoader::EnterResult::Ok);
    sim->SetPowerLossAtConfigWrite(20);
    std::vector<std::string> status;
    MigrationResult result;
    EXPECT_FALSE(MigrateAndBackUp(loader, 0, 1, [&](const std::string& s) { status.push_back(s); }, &result));
    EXPECT_EQ(status.back(), Text(IDS_CFA_MIGRATE_WRITE2_FAILED));
    EXPECT_FALSE(result.backupPath.empty());
    const AreaPair now = FlashAreas();
    EXPECT_EQ(now.CurrentArea(), ConfigArea::Area1);
    EXPECT_TRUE(now.area1 == old1);
}

// ---- One area never written, foreign memory in place of the areas ---------------------------------------

ConfigRecord NeverWritten() {
    ConfigRecord r;
    r.bytes.fill(0xFF);
    return r;
}

// Memory that is no configuration record: what a large flash shows at 83000 with the offset
// missing (the address's low byte XOR 5A: type byte F8, no marker 5555, checksum 2 wrong).
ConfigRecord Foreign() {
    ConfigRecord r;
    for (size_t i = 0; i < r.bytes.size(); ++i) r[i] = static_cast<uint8_t>(((0x83000 + i) & 0xFF) ^ 0x5A);
    return r;
}

bool SameBytes(const ConfigRecord& a, const ConfigRecord& b, size_t first, size_t end) {
    return std::equal(a.bytes.begin() + first, a.bytes.begin() + end, b.bytes.begin() + first);
}

// The loader's write requests into an area (0x3000..0x3FFF, 0x7000..0x7FFF).
size_t AreaWrites(const lorvek::Simulator& sim) {
    const std::vector<uint32_t> writes = sim.LoaderWrites();
    return static_cast<size_t>(std::count_if(writes.begin(), writes.end(), [](uint32_t a) {
        return (a >= 0x3000 && a < 0x4000) || (a >= 0x7000 && a < 0x8000);
    }));
}

// Which area was never written and the other area's counter. With c2 = FFFF and c1 below FFFE,
// and with c1 = FFFF and c2 = FFFE, the empty area is the one the counters select.
struct NeverCase {
    ConfigArea empty;
    uint16_t otherCounter;
};
const NeverCase kNeverCases[] = {
    {ConfigArea::Area2, 5}, {ConfigArea::Area1, 0xFFFE}, {ConfigArea::Area1, 5}, {ConfigArea::Area2, 0xFFFF}};

std::string Name(const NeverCase& c) {
    return std::string(c.empty == ConfigArea::Area1 ? "area 1 empty, c2 " : "area 2 empty, c1 ") +
           std::to_string(c.otherCounter);
}

// The real record (a Telvar's, with its production date and a user's settings) in one area, the
// other area as it left the factory's programmer.
AreaPair WithNeverWritten(const NeverCase& c, const ConfigRecord& real) {
    return c.empty == ConfigArea::Area1 ? AreaPair{NeverWritten(), real} : AreaPair{real, NeverWritten()};
}

// Both areas hold a complete record and the one the counters select carries the real record's
// production date and type byte.
void ExpectCompleteRecords(const AreaPair& now, const ConfigRecord& real) {
    for (ConfigArea a : {ConfigArea::Area1, ConfigArea::Area2}) {
        SCOPED_TRACE(static_cast<int>(a));
        const ConfigRecord& r = now.Area(a);
        EXPECT_FALSE(r.AllFF());
        EXPECT_EQ(r[0x1A2], real[0x1A2]);
        EXPECT_TRUE(SameBytes(r, real, 0x180, 0x180 + 12));  // production date and time
        EXPECT_EQ(r[0x1F0], 0x55);
        EXPECT_EQ(r[0x1F1], 0x55);
        EXPECT_TRUE(Checksum2Valid(r));
    }
}

TEST_F(ConfigSim, FactoryResetWithOneAreaNeverWrittenRebuildsTheRealRecord) {
    Start(lorvek::Model::Telvar);
    for (const NeverCase& c : kNeverCases) {
        SCOPED_TRACE(Name(c));
        const ConfigRecord real = Record(0x11, c.otherCounter, 0xEF);
        const AreaPair before = WithNeverWritten(c, real);
        PutAreas(before.area1, before.area2);
        view.messages.clear();
        ASSERT_TRUE(FactoryReset(view, FactoryResetKind::Default, 0));
        EXPECT_TRUE(Shown(view, Text(IDS_CFA_FACTORY_OK)));
        const AreaPair now = FlashAreas();
        ExpectCompleteRecords(now, real);
        // Rebuilt: the Telvar's modem marker and rate, the name back to "Adapter Name".
        const ConfigRecord& r = now.Current();
        EXPECT_EQ(r[0x000], 0xAA);
        EXPECT_EQ(r[0x131], 0x03);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes[0x002])), "Adapter Name");
        AwaitFirmware();
    }
}

TEST_F(ConfigSim, HardwareConfigurationWithOneAreaNeverWrittenKeepsTheRealRecord) {
    Start(lorvek::Model::Telvar);
    std::array<uint8_t, 11> hw = kHw;
    hw[4] = 0xEF;  // the type byte stays a Telvar's
    for (const NeverCase& c : kNeverCases) {
        SCOPED_TRACE(Name(c));
        const ConfigRecord real = Record(0x11, c.otherCounter, 0xEF);
        const AreaPair before = WithNeverWritten(c, real);
        PutAreas(before.area1, before.area2);
        view.messages.clear();
        view.answers = {Answer::Yes};
        ASSERT_TRUE(TransferHardwareConfig(view, HwText(hw), 0));
        EXPECT_TRUE(Shown(view, Text(IDS_CFA_HW_DONE)));
        AwaitFirmware();
        const AreaPair now = FlashAreas();
        ExpectCompleteRecords(now, real);
        for (ConfigArea a : {ConfigArea::Area1, ConfigArea::Area2}) {
            const ConfigRecord& r = now.Area(a);
            const size_t at[11] = {0x15D, 0x15F, 0x1A0, 0x1A1, 0x1A2, 0x1A3, 0x1A4, 0x1A5, 0x1A6, 0x160, 0x161};
            for (size_t i = 0; i < 11; ++i) EXPECT_EQ(r[at[i]], hw[i]) << i;
            // The user's settings are the real record's.
            EXPECT_TRUE(SameBytes(r, real, 0x000, 0x15D));
            EXPECT_TRUE(SameBytes(r, real, 0x200, 0xFFE));
        }
    }
}

// A backup restored onto an adapter with a never-written area: the backup's current record ends
// current, and both areas hold the backup's records.
TEST_F(ConfigSim, RestoreOntoAnAdapterWithANeverWrittenAreaMakesTheBackupCurrent) {
    Start();
    const AreaPair backup{Record(0x33, 0x10), Record(0x44, 0x0F)};  // area 1 current
    for (const NeverCase& c : kNeverCases) {
        SCOPED_TRACE(Name(c));
        const AreaPair before = WithNeverWritten(c, Record(0x11, c.otherCounter));
        PutAreas(before.area1, before.area2);
        view.messages.clear();
        view.answers = {Answer::Yes};
        ASSERT_TRUE(RestoreAreas(view, backup, 0, "test.cfg"));
        AwaitFirmware();
        const AreaPair now = FlashAreas();
        EXPECT_TRUE(SameBytes(now.Current(), backup.area1, 0, 0xFFE));
        EXPECT_TRUE(SameBytes(now.area1, backup.area1, 0, 0xFFE));
        EXPECT_TRUE(SameBytes(now.area2, backup.area2, 0, 0xFFE));
    }
}

// The migration of a Telvar whose second area was never written (c2 = FFFF selects it): the
// working record is the real one, so the Telvar stays a Telvar with its modem settings moved; area
// 1 carries the counter c of the copy that was selected and area 2 c + 1.
TEST_F(ConfigSim, MigrationWithOneAreaNeverWrittenMigratesTheRealRecord) {
    Start(lorvek::Model::Telvar);
    for (const NeverCase& c : kNeverCases) {
        SCOPED_TRACE(Name(c));
        const ConfigRecord real = Record(0x31, c.otherCounter, 0xEF);
        const AreaPair before = WithNeverWritten(c, real);
        PutAreas(before.area1, before.area2);
        SerialLoader loader(view);
        ASSERT_EQ(loader.Enter(true), SerialLoader::EnterResult::Ok);
        MigrationResult result;
        ASSERT_TRUE(MigrateAndBackUp(loader, 0x80000, 5, {}, &result));
        EXPECT_TRUE(loader.EndLoaderMode());
        const AreaPair now = FlashAreas();
        ExpectCompleteRecords(now, real);
        // c is the counter of the copy that was selected: FFFF where that was the empty area.
        const uint16_t counter = before.Current().WriteCounter();
        EXPECT_EQ(counter, c.empty == ConfigArea::Area1 && c.otherCounter == 5 ? 5 : 0xFFFF);
        EXPECT_EQ(result.counter, counter);
        EXPECT_EQ(now.area1.WriteCounter(), counter);
        EXPECT_EQ(now.area2.WriteCounter(), static_cast<uint16_t>(counter + 1));
        EXPECT_EQ(now.CurrentArea(), ConfigArea::Area2);
        for (const ConfigRecord* r : {&now.area1, &now.area2}) {
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0x400, r->bytes.begin() + 0x41A, real.bytes.begin() + 0xE00));
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0x515, r->bytes.begin() + 0x536, real.bytes.begin() + 0xF15));
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0x5FA, r->bytes.begin() + 0x5FE, real.bytes.begin() + 0xFFA));
            EXPECT_TRUE(SameBytes(*r, real, 0x000, 0x17E));  // the name and the bus settings stay
        }
        // The backup holds the areas as they were read.
        std::ifstream f(result.backupPath, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Bytes expected = Raw(before.area1);
        const Bytes second = Raw(before.area2);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(file, expected);
        std::filesystem::remove(result.backupPath);
        AwaitFirmware();
    }
}

// The migration when the counters select a never-written area: the power goes while the second
// area is written. The copy the counters select afterwards is a complete record (the migrated
// real record), never a torn one.
TEST_F(ConfigSim, PowerLossDuringTheMigrationOfANeverWrittenAreaLeavesACompleteRecordSelected) {
    Start(lorvek::Model::Telvar);
    for (const NeverCase& c : {kNeverCases[0], kNeverCases[1]}) {
        for (int cut : {40, 63}) {
            SCOPED_TRACE(Name(c) + ", power lost at area write " + std::to_string(cut));
            const ConfigRecord real = Record(0x31, c.otherCounter, 0xEF);
            const AreaPair before = WithNeverWritten(c, real);
            PutAreas(before.area1, before.area2);
            SerialLoader loader(view);
            ASSERT_EQ(loader.Enter(true), SerialLoader::EnterResult::Ok);
            sim->SetPowerLossAtConfigWrite(cut);
            MigrationResult result;
            EXPECT_FALSE(MigrateAndBackUp(loader, 0x80000, 5, {}, &result));
            std::filesystem::remove(result.backupPath);
            AwaitFirmware();
            const AreaPair now = FlashAreas();
            const ConfigRecord& selected = now.Current();
            EXPECT_EQ(selected[0x1A2], 0xEF);
            EXPECT_TRUE(Checksum2Valid(selected));
            EXPECT_TRUE(SameBytes(selected, real, 0x800, 0xE00));  // past the torn half of any block written
            EXPECT_TRUE(std::equal(selected.bytes.begin() + 0x400, selected.bytes.begin() + 0x41A,
                                   real.bytes.begin() + 0xE00));
        }
    }
}

// Memory that is no configuration record where the areas are read: the areas overwritten in the
// flash, or a large flash read without its offset. Every path ends with its failure and writes
// nothing into the areas.
struct ForeignCase {
    const char* name;
    bool largeFlash;  // read at offset 0 (0x83000: other memory); else foreign bytes in the areas
};
const ForeignCase kForeignCases[] = {{"foreign bytes in the areas", false}, {"large flash read at offset 0", true}};

TEST_F(ConfigSim, ForeignMemoryInPlaceOfTheAreasIsNeverWrittenBack) {
    for (const ForeignCase& fc : kForeignCases) {
        SCOPED_TRACE(fc.name);
        Start(lorvek::Model::Draxel, fc.largeFlash);
        if (fc.largeFlash)
            PutAreas(Record(0x11, 4), Record(0x22, 5));
        else
            PutAreas(Foreign(), Foreign());
        const Bytes flashBefore = sim->ReadMemory(0, 0x10000);

        // Factory reset.
        view.messages.clear();
        EXPECT_FALSE(FactoryReset(view, FactoryResetKind::Default, 0));
        EXPECT_TRUE(Shown(view, Text(IDS_CFA_FACTORY_ERROR)));
        EXPECT_FALSE(Shown(view, Text(IDS_CFA_FACTORY_OK)));
        EXPECT_EQ(AreaWrites(*sim), 0u);
        AwaitFirmware();

        // Hardware configuration: refused before the loader is entered.
        view.messages.clear();
        view.answers = {Answer::Yes};
        EXPECT_FALSE(TransferHardwareConfig(view, HwText(kHw), 0));
        EXPECT_TRUE(Shown(view, Text(IDS_CFA_MEMORY_READ_FAILED)));
        EXPECT_FALSE(Shown(view, Text(IDS_CFA_HW_DONE)));
        EXPECT_EQ(AreaWrites(*sim), 0u);

        // Migration: the backup holds what was read, nothing is written.
        ASSERT_EQ(App().OpenLinkPort(19200, 8, 'O', 1), 1);
        {
            SerialLoader loader(view);
            ASSERT_EQ(loader.Enter(true), SerialLoader::EnterResult::Ok);
            std::vector<std::string> status;
            MigrationResult result;
            EXPECT_FALSE(MigrateAndBackUp(loader, 0x80000, 0, [&](const std::string& t) { status.push_back(t); },
                                          &result));
            EXPECT_TRUE(result.noRecord);
            EXPECT_FALSE(test::Contains(status, Text(IDS_CFA_MIGRATE_DONE)));
            EXPECT_EQ(AreaWrites(*sim), 0u);
            std::filesystem::remove(result.backupPath);
            EXPECT_TRUE(loader.EndLoaderMode());
        }
        EXPECT_EQ(sim->ReadMemory(0, 0x10000), flashBefore);
        ComCloseAll();
        sim->Stop();
    }
}

// "Quintra Mode AUS" without a flash offset on a large-flash Quintra in its boot loader: the
// offset is measured in loader mode and the real records are rebuilt (not the memory at 83000).
TEST_F(ConfigSim, QuintraModeOffMeasuresTheFlashOffsetInLoaderMode) {
    lorvek::Config c;
    c.model = lorvek::Model::Quintra;
    c.bootLoader = true;
    c.largeFlash = true;
    Start(c);
    const ConfigRecord old1 = Record(0x11, 2, 0xDF), old2 = Record(0x22, 1, 0xDF);
    PutAreas(old1, old2);
    view.answers = {Answer::Yes};
    ASSERT_TRUE(FactoryReset(view, FactoryResetKind::QuintraOff, std::nullopt));
    EXPECT_TRUE(Shown(view, Text(IDS_CFA_FACTORY_OK)));
    const AreaPair now = FlashAreas();
    EXPECT_EQ(now.CurrentArea(), ConfigArea::Area1);
    for (ConfigArea a : {ConfigArea::Area1, ConfigArea::Area2}) {
        const ConfigRecord& old = a == ConfigArea::Area1 ? old1 : old2;
        ConfigRecord expected = Rebuild(old, false, false);
        expected.SetWriteCounter(now.Area(a).WriteCounter());
        EXPECT_TRUE(now.Area(a) == expected) << static_cast<int>(a);
        EXPECT_EQ(now.Area(a)[0x1A2], 0xDF);
    }
    // The probe read 80000 and 180000, the areas at 103000 and 107000.
    const Bytes sent = sim->BytesFromProgram();
    for (const Bytes& read : {Bytes{0x40, 0x08, 0x00, 0x00}, Bytes{0x40, 0x18, 0x00, 0x00}, Bytes{0x40, 0x10, 0x30, 0x00},
                              Bytes{0x40, 0x10, 0x70, 0x00}})
        EXPECT_NE(std::search(sent.begin(), sent.end(), read.begin(), read.end()), sent.end())
            << testing::PrintToString(read);
}

// ---- Fennic ---------------------------------------------------------------------------------------------------

class FennicSim : public ConfigSim {
protected:
    void StartFennic(const char* version) {
        lorvek::Config c;
        c.model = lorvek::Model::Fennic;
        c.version = version;
        Start(c);
        ctx.rawAdapterVersion = std::string("V") + version;
        ctx.secondGenFamily = false;
    }
    // What the operation showed and logged, for a failure's report.
    std::string Trace() const {
        std::string t;
        for (const auto& m : view.messages) t += "message: " + m.text + "\n";
        for (const auto& l : ctx.log) t += "log: " + l + "\n";
        return t;
    }
};

TEST_F(FennicSim, FactorySettingsBackUpTheAreaAndWriteTheNewRecordWithTheFirstGenerationLoader) {
    StartFennic("2.30");
    Bytes old(0x200);
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 13 + 1);
    old[0x1A0] = 0x00;
    old[0x1A1] = 0x00;
    sim->WriteMemory(0x1000, old);
    sim->WriteMemory(0x7000, Bytes(0x1000, 0x5A));
    view.answers = {Answer::Yes};
    ASSERT_TRUE(FennicFactorySettings(engine)) << Trace();
    EXPECT_TRUE(Shown(view, Text(IDS_CFA_FENNIC_SET)));

    // Blocks 81000 and A1000 differ: variant EE.
    const Bytes record = BuildFennicRecord(old, false);
    ASSERT_EQ(record.size(), kConfigRecordSize);
    EXPECT_EQ(record[0x1A0], 0xEE);
    EXPECT_EQ(sim->ReadMemory(0x1000, kConfigRecordSize), record);
    EXPECT_EQ(sim->ReadMemory(0x7000, kConfigRecordSize), Bytes(kConfigRecordSize, 0xFF));

    // The backup: the old area as read, in the program folder.
    int backups = 0;
    for (const auto& e : std::filesystem::directory_iterator(home_)) {
        if (e.path().extension() != ".MEM") continue;
        ++backups;
        std::ifstream f(e.path(), std::ios::binary);
        EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), old);
    }
    EXPECT_EQ(backups, 1);
}

TEST_F(FennicSim, FactorySettingsRefuseAnOlderFirmwareAndStopOnNo) {
    StartFennic("2.21");
    sim->WriteMemory(0x1000, Bytes(0x200, 0x33));
    EXPECT_FALSE(FennicFactorySettings(engine));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, Text(IDS_CFA_FENNIC_OLD));
    EXPECT_TRUE(sim->BytesFromProgram().empty());

    ComCloseAll();
    sim->Stop();
    view.messages.clear();
    StartFennic("2.22");
    sim->WriteMemory(0x1000, Bytes(0x200, 0x33));
    view.answers = {Answer::No};
    EXPECT_FALSE(FennicFactorySettings(engine));
    EXPECT_EQ(sim->ReadMemory(0x1000, 0x200), Bytes(0x200, 0x33));
    EXPECT_TRUE(sim->Stages().empty());
}

// ---- Dumps ------------------------------------------------------------------------------------------------------

TEST_F(ConfigSim, DumpWritesTheRangeThroughTheFlashWindowOrNoFile) {
    Start(lorvek::Model::Draxel, true);
    Bytes flash(0x800);
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<uint8_t>(i ^ (i >> 8));
    sim->WriteMemory(0x3000, flash);
    const std::string path = home_ + "/SPEICHER.MEM";
    DumpResult result;
    ASSERT_TRUE(DumpMemoryRange(view, 0x103000, 0x103800, path, &result));
    EXPECT_EQ(result.path, path);
    std::ifstream f(path, std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), flash);
    EXPECT_EQ(view.TextsOf(kAccessStatusControl).back(), TextF(IDS_CFA_DUMP_BLOCK, 0x103780ul));

    // A dump that fails leaves no file, and an old one as it was.
    std::ofstream(path, std::ios::trunc) << "old";
    view.messages.clear();
    sim->SetSilent(true);
    EXPECT_FALSE(DumpMemoryRange(view, 0x103000, 0x103800, path));
    std::ifstream again(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), "old");
    EXPECT_FALSE(view.messages.empty());
}

TEST_F(ConfigSim, LoaderDumpIsCompleteOrAbsent) {
    Start(lorvek::Model::Draxel, true);
    Bytes flash(0x1000);
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<uint8_t>(i * 31);
    sim->WriteMemory(0, flash);
    SerialLoader loader(view);
    ASSERT_EQ(loader.Enter(true), SerialLoader::EnterResult::Ok);
    const std::string path = home_ + "/mem.mem";
    ASSERT_TRUE(DumpLoaderMemory(loader, kLoaderReadBase + kLargeFlashOffset, 0x1000, path));
    std::ifstream f(path, std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), flash);

    const std::string second = home_ + "/mem2.mem";
    sim->SetSilent(true);
    EXPECT_FALSE(DumpLoaderMemory(loader, kLoaderReadBase + kLargeFlashOffset, 0x1000, second));
    EXPECT_FALSE(std::filesystem::exists(second));
    for (const auto& e : std::filesystem::directory_iterator(home_))
        EXPECT_EQ(e.path().filename().string().rfind("mem2", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace tv
