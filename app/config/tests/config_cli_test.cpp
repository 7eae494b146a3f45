// tolvane-cli config run as a user runs it, against a simulated adapter owned by this test process:
// show, backup and restore, hardware configuration, factory reset and dump, with their exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config_record.h"
#include "lorvek_sim.h"
#include "run_program.h"
#include "strings.h"

namespace tv {
namespace {

using Result = tv::test::ProgramResult;

using Bytes = std::vector<uint8_t>;

// Substring test, so expected lines can sit anywhere in the program's stdout or stderr.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds a sealed record from the defaults with factory text, the Telvar type, baud index 6 and an
// adapter-name byte equal to fill, so the two areas set up below differ in visible settings.
ConfigRecord Record(uint8_t fill, uint16_t counter) {
    ConfigRecord r = DefaultConfigRecord();
    const char date[] = "0304202309150000LVK1";
    std::copy(date, date + cfg::kFactoryTextLength, r.bytes.begin() + cfg::kFactoryText);
    r[cfg::kTypeByte] = kTypeTelvar;
    r[cfg::kAdapterName] = fill;
    r[cfg::kBusParams + BusParamBlock::kBaudIndex] = 0x06;
    // Fills 0x600..0xDFF with the low byte of fill + i, e.g. fill 0x11 gives 0x11 at 0x600 and
    // 0x12 at 0x601, so a swapped or truncated area shows up in a byte comparison.
    for (size_t i = 0x600; i < 0xE00; ++i) r[i] = static_cast<uint8_t>(fill + i);
    Seal(r);
    // The counter is set after sealing; the restore test compares records only up to
    // cfg::kWriteCounter, so the counter itself is judged only by which area it makes current.
    r.SetWriteCounter(counter);
    return r;
}

class ConfigCli : public ::testing::Test {
protected:
    // Each test gets its own temporary directory and a fresh simulator; area 1 gets counter 3 and
    // area 2 counter 4, which SelectCurrentArea resolves to area 2.
    void SetUp() override {
        char tmpl[] = "/tmp/tv-config-cli-XXXXXX";
        // mkdtemp rewrites the XXXXXX in tmpl to the created name; a fatal failure here keeps the
        // test body from running.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        lorvek::Config c;
        c.model = lorvek::Model::Telvar;
        c.largeFlash = true;
        c.receiveTimeoutMs = 2000;
        sim = std::make_unique<lorvek::Simulator>(c);
        ASSERT_TRUE(sim->Start());
        area1 = Record(0x11, 0x0003);
        area2 = Record(0x22, 0x0004);  // current
        sim->WriteMemory(kConfigArea1Write, Bytes(area1.bytes.begin(), area1.bytes.end()));
        sim->WriteMemory(kConfigArea2Write, Bytes(area2.bytes.begin(), area2.bytes.end()));
    }
    // Removes every file the runs wrote, including backups, dumps and the ini under dir.
    void TearDown() override {
        sim->Stop();
        std::filesystem::remove_all(dir);
    }

    // `tolvane-cli config ARGS --port COM1 --direct` with stdin from /dev/null and only our variables.
    Result Run(std::vector<std::string> args) {
        // The binary path is inserted in front of "config" later, so argv ends up as TOLVANE_CLI
        // config ARGS --port COM1 --direct.
        args.insert(args.begin(), "config");
        for (const char* a : {"--port", "COM1", "--direct"}) args.push_back(a);
        // TOLVANE_PORTS maps the name COM1 onto the simulator's slave path, and the settings file
        // and HOME both point into the per-test directory.
        std::vector<std::string> env = {"TOLVANE_CONFIG=" + dir + "/Tolvane.ini", "TOLVANE_HOME=" TOLVANE_BIN_DIR,
                                        "TOLVANE_PORTS=COM1=" + sim->SlavePath(), "HOME=" + dir,
                                        "PATH=/usr/bin:/bin"};
        // Sanitizer options and the time scale are copied in only when set in the test's own
        // environment.
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TOLVANE_TIME_SCALE"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        args.insert(args.begin(), TOLVANE_CLI);
        return tv::test::RunProgram(std::move(args), std::move(env), dir);
    }

    // Reads exactly kConfigRecordSize bytes, the one size FromBytes accepts, and parses them as a
    // record.
    ConfigRecord Flash(uint32_t address) const {
        const Bytes b = sim->ReadMemory(address, kConfigRecordSize);
        return *ConfigRecord::FromBytes(b.data(), b.size());
    }
    // After a restart (command 04) the firmware runs the protocol again.
    void AwaitFirmware() const {
        // Polls every 20 ms for up to 1500 rounds, about 30 seconds, before asserting on the mode.
        for (int i = 0; i < 1500 && sim->ModeName() != "protocol"; ++i) usleep(20000);
        ASSERT_EQ(sim->ModeName(), "protocol");
    }
    // Counts loader writes seen by the simulator; tests compare counts before and after a command
    // to show it wrote nothing.
    size_t FlashWrites() const {
        const std::vector<uint32_t> w = sim->LoaderWrites();
        return w.size();
    }

    std::string dir;
    std::unique_ptr<lorvek::Simulator> sim;
    ConfigRecord area1, area2;
};

// With counters 3 and 4, show must report area 2 as current along with both counters, the baud
// index 6 and the 0xEF type written by Record.
TEST_F(ConfigCli, ShowReportsTheCurrentCopyOfALargeFlash) {
    const Result r = Run({"show"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, TextF(IDS_CLI_CONFIG_CURRENT, 2, 3, 4))) << r.out;
    EXPECT_TRUE(Contains(r.out, TextF(IDS_CLI_CONFIG_OFFSET, 0x80000ul))) << r.out;
    EXPECT_TRUE(Contains(r.out, TextF(IDS_CLI_CONFIG_BAUD, 6u, ""))) << r.out;
    EXPECT_TRUE(Contains(r.out, TextF(IDS_CLI_CONFIG_TYPE, 0xEF, Text(IDS_CFG_TYPE_TELVAR)))) << r.out;
    EXPECT_TRUE(Contains(r.out, TextF(IDS_CLI_CONFIG_FACTORY_TEXT, "0304202309150000LVK1"))) << r.out;
}

// The backup holds both areas as they are; restoring it after a factory reset brings the settings
// back with the backup's current copy current again. Without --yes nothing is written.
TEST_F(ConfigCli, BackupAndRestoreBothAreas) {
    // The backup must be area 1 followed by area 2, byte for byte, two records in total.
    const std::string backup = dir + "/areas.cfg";
    Result r = Run({"backup", backup});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes expected(area1.bytes.begin(), area1.bytes.end());
    expected.insert(expected.end(), area2.bytes.begin(), area2.bytes.end());
    const std::string file = tv::test::ReadWholeFile(backup);
    EXPECT_EQ(Bytes(file.begin(), file.end()), expected);

    // Status 2 means the confirmation was asked and, with stdin from /dev/null, got no answer.
    const size_t unasked = FlashWrites();
    r = Run({"factory-reset"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;  // the question has no answer: nothing is written
    EXPECT_EQ(FlashWrites(), unasked);
    r = Run({"factory-reset", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "WerksEin OK")) << r.out;
    // The reset restarts the adapter, so later reads and runs wait for the firmware first.
    AwaitFirmware();
    EXPECT_EQ(Flash(kConfigArea2Write)[cfg::kAdapterName], DefaultConfigRecord()[cfg::kAdapterName]);

    // The restore without --yes must leave both the write count and both areas exactly as the
    // reset left them.
    const size_t writesBefore = FlashWrites();
    const ConfigRecord reset1 = Flash(kConfigArea1Write), reset2 = Flash(kConfigArea2Write);
    r = Run({"restore", backup});
    EXPECT_EQ(r.status, 2) << r.out << r.err;  // the question has no answer
    EXPECT_EQ(FlashWrites(), writesBefore);
    EXPECT_TRUE(Flash(kConfigArea1Write) == reset1);
    EXPECT_TRUE(Flash(kConfigArea2Write) == reset2);

    r = Run({"restore", backup, "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ConfigRecord now1 = Flash(kConfigArea1Write), now2 = Flash(kConfigArea2Write);
    // Only the order of the counters is checked, since restore may write new counter values; it
    // must make area 2 current as in the backup.
    EXPECT_EQ(SelectCurrentArea(now1.WriteCounter(), now2.WriteCounter()), ConfigArea::Area2);
    EXPECT_TRUE(std::equal(now2.bytes.begin(), now2.bytes.begin() + cfg::kWriteCounter, area2.bytes.begin()));
    EXPECT_TRUE(std::equal(now1.bytes.begin(), now1.bytes.begin() + cfg::kWriteCounter, area1.bytes.begin()));
}

// Each case must exit with status 2 and put no byte on the line; clearing the transcript first
// makes BytesFromProgram cover only that run.
TEST_F(ConfigCli, UnusableInputIsAUsageErrorAndSendsNothing) {
    // 8191 bytes is one short of two 4096-byte records.
    std::ofstream(dir + "/short.cfg", std::ios::binary) << std::string(8191, '\xFF');
    Bytes damaged(area1.bytes.begin(), area1.bytes.end());
    damaged.insert(damaged.end(), area2.bytes.begin(), area2.bytes.end());
    damaged[kConfigRecordSize + cfg::kFactoryText] ^= 0x01;  // area 2's checksum 2 no longer matches
    std::ofstream(dir + "/damaged.cfg", std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                                                static_cast<std::streamsize>(damaged.size()));
    // 0xAB+0x53+0xFE+0x00+0xEF+0x01+0x02+0x03+0x04+0x09+0x0A = 0x308, whose low byte is the
    // trailing 08; the cases cut one digit, add one, or change the check byte.
    const std::string good = "AB53FE00EF01020304090A08";  // 08: the low byte of the sum of the first 11
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"hwconfig", good.substr(0, 23)}, ""},
        {{"hwconfig", good + "0"}, ""},
        {{"hwconfig", "AB53FE00EF01020304090A09"}, ""},  // check byte one off
        {{"restore", dir + "/short.cfg"}, TextF(IDS_CFA_BACKUP_SIZE, 8191ul)},
        {{"restore", dir + "/damaged.cfg"}, TextF(IDS_CFA_BACKUP_AREA_DAMAGED, 2)},
        {{"restore", dir + "/missing.cfg"}, ""},
        {{"dump", "90000", "80000", dir + "/x.mem"}, ""},
        {{"backup", dir + "/a", dir + "/b"}, ""},
        {{"factory-reset", "--offset", "40000"}, ""},
        {{"erase"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        sim->ClearTranscript();
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(sim->BytesFromProgram().empty());
        if (!c.message.empty()) {
            EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        }
    }
    // The dump with start above end must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.mem"));
}

// hwconfig must write the same hardware bytes into both areas and keep checksum 2 valid in each.
TEST_F(ConfigCli, HardwareConfigurationAndDump) {
    Result r = Run({"hwconfig", "AB53FE00EF01020304090A08", "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, Text(IDS_CFA_HW_DONE))) << r.out;
    for (uint32_t at : {kConfigArea1Write, kConfigArea2Write}) {
        const ConfigRecord rec = Flash(at);
        EXPECT_EQ(rec[cfg::kHwByte0], 0xAB);
        EXPECT_EQ(rec[cfg::kHwByte1], 0x53);
        EXPECT_EQ(rec[cfg::kTypeByte], 0xEF);
        EXPECT_EQ(rec[cfg::kHwByte10], 0x0A);
        EXPECT_TRUE(Checksum2Valid(rec));
    }

    const std::string path = dir + "/area1.mem";
    AwaitFirmware();
    // 0x104000 - 0x103000 = 0x1000 bytes, one record, which must match area 1 as read from flash.
    r = Run({"dump", "103000", "104000", path});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string dumped = tv::test::ReadWholeFile(path);
    const ConfigRecord a1 = Flash(kConfigArea1Write);
    EXPECT_EQ(Bytes(dumped.begin(), dumped.end()), Bytes(a1.bytes.begin(), a1.bytes.end()));
}

}  // namespace
}  // namespace tv
