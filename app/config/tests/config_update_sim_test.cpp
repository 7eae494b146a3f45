// The configuration side of an update against the simulated adapter: the "-BSREAD" dump "mem.mem"
// before the update writes anything.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "config_access.h"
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

}  // namespace
}  // namespace tv::test
