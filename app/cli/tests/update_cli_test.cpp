// tolvane-cli update and demo run as a user runs them, against simulated adapters on
// pseudo-terminals owned by this test process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lorvek_sim.h"
#include "osfiles.h"
#include "osimage_builder.h"
#include "run_program.h"

namespace {

using Result = tv::test::ProgramResult;
using tv::test::ReadWholeFile;

constexpr const char* kScale = "10";  // the program's and the simulator's time-outs shrink alike
constexpr uint32_t kSpecialLoaderVersionAt = 0x2FF8;
constexpr uint32_t kArea1 = 0x3000, kArea2 = 0x7000, kAreaSize = 0x1000;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int CountLinesStartingWith(const std::string& text, const std::string& start) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) ++n;
    return n;
}

struct ModelCase {
    lorvek::Model model;
    size_t kindIndex;  // into kOsFileKinds
    bool lan;
};

class UpdateCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TOLVANE_TIME_SCALE", kScale, 1);  // before the first simulator reads it
        char tmpl[] = "/tmp/tolvane-update-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        bs_ = dir_ + "/BS/";
        std::filesystem::create_directories(bs_);
        setenv("TOLVANE_CONFIG", (dir_ + "/Tolvane.ini").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);  // no service socket: nothing is posted
        setenv("TMPDIR", dir_.c_str(), 1);
        setenv("TOLVANE_PORTS", "", 1);
    }
    void TearDown() override {
        if (sim_) sim_->Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // env: assignments put before the program, e.g. "TOLVANE_TIME_SCALE=4".
    Result Run(const std::string& args, const std::string& env = {}) {
        return tv::test::RunCliInShell(TOLVANE_CLI, args, env, dir_);
    }

    static size_t ImageSize(const tv::OsFileKind& kind) {
        const int code = kind.modelCode;
        return code == 3 || code == 4 || code == 5 || code == 7 ? 0x80000 : 0x40000;
    }

    // A folder as mkimage --set makes it, with the firmware `version` of the kind.
    void WriteOsFolder(const tv::OsFileKind& kind, int version) {
        tv::OsImageParams params;
        params.kind = &kind;
        params.version = version;
        params.size = ImageSize(kind);
        std::string error;
        ASSERT_TRUE(tv::WriteFileAtomic(bs_ + tv::OsFileName(kind, version), *tv::BuildOsImage(params), &error)) << error;
        ASSERT_TRUE(tv::WriteFileAtomic(bs_ + "LOADER.UPD", tv::BuildLoaderImage(0xC000, 1), &error)) << error;
        ASSERT_TRUE(tv::WriteFileAtomic(bs_ + "LOADER.BIN", tv::BuildLoaderImage(0xC000, 2), &error)) << error;
        for (const tv::OsFileKind& k : tv::kOsFileKinds) {
            if (!k.specialLoader) continue;
            ASSERT_TRUE(tv::WriteFileAtomic(bs_ + k.specialLoader, tv::BuildSpecialLoader(0x40000, 3), &error)) << error;
        }
    }

    // An adapter that runs `version` of the kind, flashed as an update leaves it: the image
    // with its configuration areas, and the current special loader.
    lorvek::Simulator& StartAdapter(lorvek::Model model, const tv::OsFileKind& kind, int version) {
        lorvek::Config config;
        config.model = model;
        config.version = tv::MarkerVersion(version);
        config.memorySize = ImageSize(kind);
        config.receiveTimeoutMs = 2000;  // patient with the version check's paced frames on a busy machine
        sim_ = std::make_unique<lorvek::Simulator>(config);
        tv::OsImageParams params;
        params.kind = &kind;
        params.version = version;
        params.size = ImageSize(kind);
        params.seed = 99;
        params.trailer = tv::TrailerForm::None;
        std::vector<uint8_t> flash = *tv::BuildOsImage(params);
        const std::string special = tv::kCurrentSpecialLoaderVersion;
        if (kind.secondGenFamily) std::copy(special.begin(), special.end(), flash.begin() + kSpecialLoaderVersionAt);
        sim_->WriteMemory(0, kind.secondGenFamily ? lorvek::StoredFirmware(flash) : flash);
        EXPECT_TRUE(sim_->Start());
        setenv("TOLVANE_PORTS", ("COM1=" + sim_->SlavePath()).c_str(), 1);
        return *sim_;
    }

    std::vector<uint8_t> Areas() const {
        std::vector<uint8_t> a = sim_->ReadMemory(kArea1, kAreaSize), b = sim_->ReadMemory(kArea2, kAreaSize);
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    std::string UpdateArgs(const std::string& extra = {}) {
        return "--port COM1 --yes --direct update " + extra + " -BS=" + bs_;
    }

    std::string dir_, bs_;
    std::unique_ptr<lorvek::Simulator> sim_;
};

TEST_F(UpdateCliTest, UpdatesEveryModelToTheNewVersionAndKeepsItsConfiguration) {
    using lorvek::Model;
    const ModelCase cases[] = {
        {Model::Fennic, 0, false}, {Model::Draxel, 1, false}, {Model::Modrix, 2, false},
        {Model::Pelcor, 3, false}, {Model::Lanvor, 4, true},  {Model::Ketrel, 5, true},
        {Model::Telvar, 6, false}, {Model::Quintra, 7, false}, {Model::Tekkon, 8, false},
    };
    for (const ModelCase& c : cases) {
        const tv::OsFileKind& kind = tv::kOsFileKinds[c.kindIndex];
        SCOPED_TRACE(lorvek::ModelName(c.model));
        std::filesystem::remove_all(bs_);
        std::filesystem::create_directories(bs_);
        WriteOsFolder(kind, 178);
        lorvek::Simulator& sim = StartAdapter(c.model, kind, 176);
        const std::vector<uint8_t> areasBefore = Areas();
        const std::string log = dir_ + "/update.log";
        std::remove(log.c_str());

        const Result r = Run(UpdateArgs("--log " + log));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, "Update erlaubt: V1.76 -> V1.78\n")) << r.out;
        EXPECT_TRUE(Contains(r.out, "Update erfolgreich: das Kabel meldet jetzt V1.78.\n")) << r.out;
        EXPECT_EQ(sim.FirmwareVersion(), "1.78");
        EXPECT_TRUE(sim.FirmwareValid());
        const std::string saved = ReadWholeFile(log);
        EXPECT_TRUE(Contains(r.out, "Protokoll gespeichert: " + log)) << r.out;
        if (kind.secondGenFamily) {
            EXPECT_EQ(Areas(), areasBefore) << "the configuration areas were rewritten";
            EXPECT_TRUE(Contains(saved, "Betriebssystem schreiben")) << saved;
            // LAN adapters are updated at 19200; the others at the probed 115200.
            EXPECT_EQ(Contains(saved, "Baudrate einstellen"), !c.lan) << saved;
            EXPECT_EQ(Contains(r.out, "Bitte beachten Sie, das ein Update über WLAN (Funk)"), c.lan) << r.out;
            // Off a terminal the block counter prints once, the stage bar shows the rest.
            EXPECT_EQ(CountLinesStartingWith(r.out, "Hauptprogramm übertragen 4"), 1) << r.out;
        } else {
            ASSERT_FALSE(sim.Stages().empty());
            EXPECT_EQ(sim.Stages().back().command, 'b');
            EXPECT_TRUE(sim.Stages().back().complete);
        }
        sim.Stop();
        sim_.reset();
    }
}

TEST_F(UpdateCliTest, RefusedCheckOnlyAndFailedUpdatesSetTheExitStatus) {
    const tv::OsFileKind& kind = tv::kOsFileKinds[1];  // .UP2, a Draxel
    WriteOsFolder(kind, 178);

    // The adapter runs the file's version already: refused, nothing written.
    lorvek::Simulator* sim = &StartAdapter(lorvek::Model::Draxel, kind, 178);
    Result r = Run(UpdateArgs());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Update nicht erlaubt.\n")) << r.out;
    EXPECT_TRUE(sim->LoaderWrites().empty());
    sim->Stop();

    // --check: the version check alone; the update would be allowed.
    sim = &StartAdapter(lorvek::Model::Draxel, kind, 176);
    r = Run(UpdateArgs("--check"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Update erlaubt: V1.76 -> V1.78\n")) << r.out;
    EXPECT_TRUE(sim->LoaderWrites().empty());
    EXPECT_EQ(sim->FirmwareVersion(), "1.76");
    sim->Stop();

    // A program block the flash refuses every time: the update fails, the adapter is left in its
    // loader without a valid firmware, and the program says so instead of reporting success.
    sim = &StartAdapter(lorvek::Model::Draxel, kind, 176);
    sim->RefuseWrites(0x8000, 100);
    r = Run(UpdateArgs());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "BSUpdate Fehler")) << r.out;
    EXPECT_FALSE(Contains(r.out, "Update erfolgreich")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Update fehlgeschlagen")) << r.out;
    EXPECT_FALSE(sim->FirmwareValid());
}

TEST_F(UpdateCliTest, DemoUpdatesItsAdapterKeepsTheConfigurationAndCleansUp) {
    // The demo's adapter keeps its own receive time-out: a smaller scale keeps it long enough for
    // the paced frames of the search.
    const Result r = Run("demo", "TOLVANE_TIME_SCALE=4");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Kabel an COM1 mit 19200 Baud gefunden\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Update erlaubt: V1.76 -> V1.78\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Update erfolgreich: das Kabel meldet jetzt V1.78.\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Konfiguration erhalten: beide Konfigurationsbereiche des Kabels sind unverändert.\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "Vorführung erfolgreich: Draxel an COM1 von V 1.76 auf V1.78 aktualisiert")) << r.out;
    // Its OS files lived in a temporary folder of its own, gone now.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().rfind("tolvane-demo-", 0), std::string::npos) << entry.path();
}

}  // namespace
