// `tolvane-cli mkimage` end to end: the files it writes pass the program's own search and checks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "config_record.h"
#include "os_fixture.h"

namespace {

class MkImageCliTest : public ostest::OsFolderTest {
protected:
    // Runs the program with a private settings file and no ports; returns its exit status. Its
    // standard error is kept in err_.
    int Cli(std::vector<std::string> args) {
        args.insert(args.begin(), TOLVANE_CLI);
        const std::string config = "TOLVANE_CONFIG=" + root_ + "/Tolvane.ini";
        std::vector<char*> argv, envp = {const_cast<char*>(config.c_str()), const_cast<char*>("TOLVANE_PORTS=")};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const std::string errPath = root_ + "/err";
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(null, 1);
            dup2(err, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream in(errPath);
        err_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::filesystem::remove(errPath);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The folder's file names and contents.
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder_)) {
            std::ifstream in(e.path(), std::ios::binary);
            out[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }

    std::string err_;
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
    ASSERT_EQ(Cli({"mkimage", "--loader", "bin", "--size", "1000", "--out", folder_, "--force"}), 0);  // --set wrote one
    EXPECT_EQ(std::filesystem::file_size(Folder() + "LOADER.BIN"), 1000u);
    tv::UpdateContext fennic;
    fennic.osPath = Folder() + "mpiv170.upd";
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

// Files already in the folder (the live OS folder without --out) are replaced only with --force,
// whatever the case of their names; without it nothing at all is written.
TEST_F(MkImageCliTest, ExistingFilesAreReplacedOnlyWithForce) {
    Write("LOADER.UPD", {'r', 'e', 'a', 'l'});
    Write("loader.bin", {'f', 'w'});
    const auto before = Contents();

    EXPECT_EQ(Cli({"mkimage", "UP2", "1.76", "--set", "-BS=" + folder_}), 1);
    EXPECT_NE(err_.find("Datei vorhanden: " + Folder() + "LOADER.UPD"), std::string::npos) << err_;
    EXPECT_TRUE(Contents() == before);
    EXPECT_EQ(Cli({"mkimage", "--loader", "BIN", "--out", folder_}), 1);
    EXPECT_NE(err_.find(Folder() + "loader.bin"), std::string::npos) << err_;
    EXPECT_TRUE(Contents() == before);

    EXPECT_EQ(Cli({"mkimage", "UP2", "1.76", "--set", "--force", "-BS=" + folder_}), 0) << err_;
    const auto after = Contents();
    EXPECT_EQ(after.at("LOADER.UPD").size(), 0xC000u);
    EXPECT_EQ(after.at("loader.bin").size(), 0xC000u);  // replaced under its own name
    EXPECT_EQ(after.count("LOADER.BIN"), 0u);
    EXPECT_EQ(after.count("MPIV176.UP2"), 1u);
}

// Numbers are decimal (a leading zero too) or hexadecimal with 0x; anything else is refused.
TEST_F(MkImageCliTest, NumbersAreDecimalOrHexadecimal) {
    struct Case {
        const char* text;
        size_t size;  // 0: refused
    };
    const Case cases[] = {
        {"100", 100}, {"0100", 100}, {"0x100", 256}, {"0X1f", 31}, {"017", 17},
        {"0x", 0}, {"12abc", 0}, {"-5", 0}, {"+5", 0}, {" 5", 0}, {"0x1g", 0}, {"1e3", 0}, {"0b11", 0},
        {"", 0}, {"99999999999999999999999", 0}, {"0x10000000000000000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::filesystem::remove(Folder() + "LOADER.UPD");
        const int status = Cli({"mkimage", "--loader", "UPD", "--size", c.text, "--out", folder_});
        if (c.size) {
            EXPECT_EQ(status, 0) << err_;
            EXPECT_EQ(std::filesystem::file_size(Folder() + "LOADER.UPD"), c.size);
        } else {
            EXPECT_EQ(status, 2);
            EXPECT_NE(err_.find(std::string("Ungültiger Wert für --size: ") + c.text + "\n"), std::string::npos) << err_;
            EXPECT_FALSE(std::filesystem::exists(Folder() + "LOADER.UPD"));
        }
    }
}

}  // namespace
