// The configuration side of an update against the simulated adapter: the "-BSREAD" dump "mem.mem"
// before the update writes anything, and the migration with its backup file in the update loader.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "config_access.h"
#include "config_record.h"
#include "engine_sim_fixture.h"
#include "strings.h"

namespace tv::test {
namespace {

class BsRead : public EngineSim {
protected:
    void SetUp() override {
        EngineSim::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        ASSERT_EQ(chdir(home_.c_str()), 0);  // "mem.mem" goes to the working directory
        App().commandLine = "-BSREAD";
    }
    void TearDown() override {
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
        EngineSim::TearDown();
    }

    // A Draxel with firmware 1.76 and the files for 1.78.
    void Adapter() {
        lorvek::Config c;
        c.model = lorvek::Model::Draxel;
        c.version = "1.76";
        Start(c);
        Flash(FirmwareImage(kOsFileKinds[1], 176, 0x40000, 3));
        WriteOsFile(OsFileName(kOsFileKinds[1], 178), WithTrailer(FirmwareImage(kOsFileKinds[1], 178, 0x40000, 4)));
        WriteOsFile("LOADER.UPD", BuildLoaderImage(51200, 1));
        WriteOsFile("mpiurl.up2", WithTrailer(SpecialLoaderImage("1.11")));
        ctx.rawAdapterVersion = "V1.76";
        ctx.secondGenFamily = true;
        ctx.blockProtocol = true;
        ctx.modelCode = 0;
        ctx.hardwareCode = '0';
        ASSERT_TRUE(FindNewestOsFile(ctx, view));
    }

    std::string Dump() const {
        std::ifstream f(home_ + "/" + kLoaderDumpFileName, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    std::string cwd_;
    UpdateSequence sequence{ctx, out};
};

// 512 KiB from 80000 in the loader, then the question; No ends the update before any write.
TEST_F(BsRead, DumpHoldsTheFlashAndNoStopsTheUpdate) {
    Adapter();
    const std::vector<uint8_t> flash = sim->ReadMemory(0, kLoaderDumpLength);
    view.answers = {Answer::No};
    sequence.RunUpdate();
    EXPECT_TRUE(Contains(view.TextsOf(upd::kStatusLine), Text(IDS_UPD_MEMORY_READ)));
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back().text, Text(IDS_UPD_DUMP_QUESTION));
    const std::string dump = Dump();
    EXPECT_EQ(std::vector<uint8_t>(dump.begin(), dump.end()), flash);
    EXPECT_TRUE(sim->LoaderWrites().empty());
}

// The adapter falls silent in the middle of the dump: the update stops with "Speicher nicht
// gelesen" and an earlier "mem.mem" is left as it was, not replaced by a part.
TEST_F(BsRead, ABrokenDumpLeavesTheEarlierFile) {
    Adapter();
    std::ofstream(home_ + "/" + kLoaderDumpFileName) << "earlier dump";
    std::atomic<bool> done{false};
    std::thread silencer([&] {
        while (!done && sim->BytesToProgram().size() < 40000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sim->SetSilent(true);
    });
    sequence.RunUpdate();
    done = true;
    silencer.join();
    EXPECT_TRUE(Contains(view.TextsOf(upd::kStatusLine), Text(IDS_UPD_MEMORY_NOT_READ)));
    EXPECT_EQ(Dump(), "earlier dump");
    for (const auto& e : std::filesystem::directory_iterator(home_))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// ---- Migration in the update loader ---------------------------------------------------------------

class UpdateMigration : public EngineSim {
protected:
    // A Modrix in its update loader; area 1 current with the older layout's modem settings.
    void ModrixInLoader() {
        lorvek::Config c;
        c.model = lorvek::Model::Modrix;
        Start(c);
        ConfigRecord r = DefaultConfigRecord();
        r[cfg::kTypeByte] = kTypeModrix;
        for (size_t i = 0xE00; i < 0xFFE; ++i) r[i] = static_cast<uint8_t>(i * 7 + 1);
        Seal(r);
        old1 = r;
        old1.SetWriteCounter(0x31);
        old2 = r;
        old2.SetWriteCounter(0x30);
        sim->WriteMemory(kConfigArea1Write, std::vector<uint8_t>(old1.bytes.begin(), old1.bytes.end()));
        sim->WriteMemory(kConfigArea2Write, std::vector<uint8_t>(old2.bytes.begin(), old2.bytes.end()));
        ctx.modelCode = 1;
        ctx.secondGenFamily = true;
        ASSERT_NO_FATAL_FAILURE(EnterUpdateLoader());
    }

    // Both areas carry the migrated record, area 2 with the counter one above.
    void ExpectMigrated() {
        const auto a1 = sim->ReadMemory(kConfigArea1Write, kConfigRecordSize);
        const auto a2 = sim->ReadMemory(kConfigArea2Write, kConfigRecordSize);
        const ConfigRecord r1 = *ConfigRecord::FromBytes(a1.data(), a1.size());
        const ConfigRecord r2 = *ConfigRecord::FromBytes(a2.data(), a2.size());
        EXPECT_EQ(r1.WriteCounter(), 0x31);
        EXPECT_EQ(r2.WriteCounter(), 0x32);
        const ConfigRecord& d = DefaultConfigRecord();
        for (const ConfigRecord* r : {&r1, &r2}) {
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0x400, r->bytes.begin() + 0x41A, old1.bytes.begin() + 0xE00));
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0x504, r->bytes.begin() + 0x514, old1.bytes.begin() + 0xF04));
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0x5E5, r->bytes.begin() + 0x5FA, old1.bytes.begin() + 0xFE5));
            EXPECT_TRUE(std::equal(r->bytes.begin() + 0xF00, r->bytes.begin() + 0xFFE, d.bytes.begin() + 0xF00));
            EXPECT_TRUE(Checksum2Valid(*r));
        }
    }

    ConfigRecord old1, old2;
};

TEST_F(UpdateMigration, TheBackupIsLoggedAndTheModemSettingsMove) {
    ModrixInLoader();
    ASSERT_TRUE(MigrateConfigForUpdate(engine));
    ExpectMigrated();
    std::string path;
    for (const std::string& line : ctx.log)
        if (line.rfind("Konfigurationssicherung /", 0) == 0) path = line.substr(24);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(home_ + "/", 0), 0u) << path;
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> backup((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> expected(old1.bytes.begin(), old1.bytes.end());
    expected.insert(expected.end(), old2.bytes.begin(), old2.bytes.end());
    EXPECT_EQ(backup, expected);
    EXPECT_TRUE(Contains(ctx.log, Text(IDS_CFA_MIGRATE_DONE)));
}

// Neither the program folder nor the fallback folder can take the backup: the update log says so
// and the migration goes on.
TEST_F(UpdateMigration, ABackupThatCannotBeWrittenIsLogged) {
    ModrixInLoader();
    const std::string file = home_ + "/plain-file";
    std::ofstream(file) << "x";
    setenv("TOLVANE_HOME", file.c_str(), 1);
    setenv("TOLVANE_CONFIG", (file + "/cfg/Tolvane.ini").c_str(), 1);
    ASSERT_TRUE(MigrateConfigForUpdate(engine));
    EXPECT_TRUE(Contains(ctx.log, "Konfigurationssicherung nicht geschrieben"));
    ExpectMigrated();
}


// The migration in the update loader of a Telvar whose second area was never written (c2 = FFFF
// selects it) takes the real record; with memory that is no configuration record in place of the
// areas it backs them up, logs why and writes nothing.
TEST_F(UpdateMigration, NeverWrittenAreaAndForeignMemory) {
    struct Case {
        const char* name;
        bool foreign;
    };
    for (const Case& c : {Case{"area 2 never written", false}, Case{"foreign memory", true}}) {
        SCOPED_TRACE(c.name);
        lorvek::Config config;
        config.model = lorvek::Model::Telvar;
        Start(config);
        ConfigRecord real = DefaultConfigRecord();
        std::memcpy(&real.bytes[0x180], "010220241234", 12);
        real[0x1A0] = 0xEE;
        real[0x1A2] = 0xEF;
        for (size_t i = 0xE00; i < 0xFFE; ++i) real[i] = static_cast<uint8_t>(i * 5 + 2);
        Seal(real);
        real.SetWriteCounter(0x12);
        std::vector<uint8_t> area1(real.bytes.begin(), real.bytes.end()), area2(kConfigRecordSize, 0xFF);
        if (c.foreign) {
            // Type byte F8, no marker 5555, checksum 2 wrong: the address's low byte XOR 5A.
            for (size_t i = 0; i < kConfigRecordSize; ++i) area1[i] = area2[i] = static_cast<uint8_t>(i ^ 0x5A);
        }
        sim->WriteMemory(0x3000, area1);
        sim->WriteMemory(0x7000, area2);
        ctx = UpdateContext();
        ctx.modelCode = 5;
        ctx.secondGenFamily = true;
        ASSERT_NO_FATAL_FAILURE(EnterUpdateLoader());

        EXPECT_EQ(MigrateConfigForUpdate(engine), !c.foreign);
        size_t areaWrites = 0;
        for (uint32_t a : sim->LoaderWrites()) areaWrites += (a >= 0x3000 && a < 0x4000) || (a >= 0x7000 && a < 0x8000);
        const auto now1 = sim->ReadMemory(0x3000, kConfigRecordSize), now2 = sim->ReadMemory(0x7000, kConfigRecordSize);
        if (c.foreign) {
            EXPECT_TRUE(Contains(ctx.log, kNoConfigRecordLog));
            EXPECT_FALSE(Contains(ctx.log, Text(IDS_CFA_MIGRATE_DONE)));
            EXPECT_EQ(areaWrites, 0u);
            EXPECT_EQ(now1, area1);
            EXPECT_EQ(now2, area2);
        } else {
            EXPECT_EQ(areaWrites, 64u);
            for (const auto* bytes : {&now1, &now2}) {
                const ConfigRecord r = *ConfigRecord::FromBytes(bytes->data(), bytes->size());
                EXPECT_EQ(r[0x1A2], 0xEF);
                EXPECT_TRUE(std::equal(r.bytes.begin() + 0x180, r.bytes.begin() + 0x18C, real.bytes.begin() + 0x180));
                EXPECT_TRUE(std::equal(r.bytes.begin() + 0x400, r.bytes.begin() + 0x41A, real.bytes.begin() + 0xE00));
                EXPECT_TRUE(std::equal(r.bytes.begin() + 0x5A6, r.bytes.begin() + 0x5FE, real.bytes.begin() + 0xFA6));
                EXPECT_TRUE(Checksum2Valid(r));
            }
            const ConfigRecord r1 = *ConfigRecord::FromBytes(now1.data(), now1.size());
            const ConfigRecord r2 = *ConfigRecord::FromBytes(now2.data(), now2.size());
            // The empty area 2 was the selected copy (c2 = FFFF): c = FFFF, area 2 then 0000.
            EXPECT_EQ(r1.WriteCounter(), 0xFFFF);
            EXPECT_EQ(r2.WriteCounter(), 0x0000);
        }
        // The backup holds the areas as read.
        std::string path;
        for (const std::string& line : ctx.log)
            if (line.rfind("Konfigurationssicherung /", 0) == 0) path = line.substr(24);
        ASSERT_FALSE(path.empty());
        std::ifstream f(path, std::ios::binary);
        std::vector<uint8_t> expected = area1;
        expected.insert(expected.end(), area2.begin(), area2.end());
        EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), expected);
        std::filesystem::remove(path);
        ComCloseAll();
        sim->Stop();
    }
}

}  // namespace
}  // namespace tv::test
