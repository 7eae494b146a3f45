// `tolvane-cli mkimage` end to end: the files it writes pass the program's own search and checks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "config_record.h"
#include "os_fixture.h"

namespace {

class MkImageCliTest : public ostest::OsFolderTest {
protected:
    // Runs the program with a private settings file and no ports; returns its exit status.
    int Cli(std::vector<std::string> args) {
        args.insert(args.begin(), TOLVANE_CLI);
        const std::string config = "TOLVANE_CONFIG=" + root_ + "/Tolvane.ini";
        std::vector<char*> argv, envp = {const_cast<char*>(config.c_str()), const_cast<char*>("TOLVANE_PORTS=")};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(MkImageCliTest, CompleteFolderLoadsAndChecks) {
    ASSERT_EQ(Cli({"mkimage", "UPT", "1.76", "--set", "--date", "241220251830", "--seed", "0x10", "-BS=" + folder_}), 0);
    ASSERT_EQ(Cli({"mkimage", "UPT", "V1.74", "--trailer", "xor", "--out", folder_}), 0);
    ctx_.secondGenFamily = true;
    ctx_.modelCode = 5;
    ctx_.rawAdapterVersion = "V1.70";
    ASSERT_TRUE(tv::FindNewestOsFile(ctx_, view_));
    EXPECT_EQ(ctx_.displayedFileVersion, "V1.76");
    ASSERT_TRUE(tv::CheckUpdateAllowed(ctx_, view_));
    ASSERT_TRUE(tv::LoadOsImages(ctx_, view_));
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(std::filesystem::file_size(Folder() + "MPIV176.UPT"), 0x40004u);
    auto area2 = tv::ConfigRecord::FromBytes(ctx_.mainProgramImage.data() + 0x7000, 4096);
    EXPECT_EQ(area2->TypeByte(), 0xEF);
    EXPECT_EQ(area2->bytes[0], 0xAA);  // Telvar: modem marker
    EXPECT_TRUE(tv::Checksum2Valid(*area2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area2->bytes.data() + 0x180), 12), "241220251830");

    // A first-generation file with the XOR form of the trailer, and a loader of a chosen size.
    ASSERT_EQ(Cli({"mkimage", "UPD", "170", "--trailer", "xor", "--size", "4096", "--out", folder_}), 0);
    ASSERT_EQ(Cli({"mkimage", "--loader", "bin", "--size", "1000", "--out", folder_}), 0);
    EXPECT_EQ(std::filesystem::file_size(Folder() + "LOADER.BIN"), 1000u);
    tv::UpdateContext fennic;
    fennic.osPath = tv::ToLowerAscii(Folder()) + "mpiv170.upd";
    EXPECT_TRUE(tv::LoadOsImages(fennic, view_));
    EXPECT_EQ(fennic.loaderImage.size(), 51200u);
}

TEST_F(MkImageCliTest, UsageErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {"mkimage"},
        {"mkimage", "UPX", "1.76"},
        {"mkimage", "UP2", "1.7"},
        {"mkimage", "UP2", "1.76", "--size", "0x1000"},         // no room for the configuration areas
        {"mkimage", "UP2", "1.76", "--size", "0x80001"},
        {"mkimage", "UP2", "1.76", "--trailer", "sum"},
        {"mkimage", "UP2", "1.76", "--date", "320120261200"},
        {"mkimage", "UP2", "1.76", "--size"},
        {"mkimage", "--loader", "UPD", "--special", "up2"},
        {"mkimage", "--special", "upd"},
        {"mkimage", "UP2", "1.76", "--bogus"},
    };
    for (auto args : bad) {
        args.push_back("--out");
        args.push_back(folder_);
        EXPECT_EQ(Cli(args), 2) << testing::PrintToString(args);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
