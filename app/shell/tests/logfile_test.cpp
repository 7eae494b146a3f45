// The dated log files (".LOG" and the continuous-run ".DL") and the trace-file writer, on real
// files in a private log folder with a fixed clock.
#include "logfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scripted_view.h"
#include "toolapp.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the CR LF pairs and UTF-8 bytes the tests expect come
// back unchanged; a file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 7 March 2031, 09:05:04 local time.
std::time_t FixedTime(int hour = 9, int minute = 5, int second = 4) {
    // tm_year counts from 1900 and tm_mon from 0, so 131 and 2 mean 2031 and March; tm_isdst = -1
    // lets mktime decide on daylight saving, so the result is the given local wall-clock time.
    std::tm tm{};
    tm.tm_year = 2031 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 7;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Each test gets a fresh temporary log folder and a reset App whose clock is the fixture's now_,
// so a test moves time just by assigning now_.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in this writable array and creates a folder with that unique
        // name.
        char tmpl[] = "/tmp/tolvane-log-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        App().Reset();
        App().view = &view_;
        // The folder is given with its trailing slash; the expected paths are the folder, a slash,
        // and the file name.
        App().multiUpdateLogDir = dir_ + "/";
        now_ = FixedTime();
        // The lambda reads now_ at each call, so later assignments take effect; TearDown removes
        // it before the fixture is destroyed.
        LogSetClock([this] { return now_; });
    }
    void TearDown() override {
        // The logs are closed while the fixed clock is still set and before the folder is removed.
        LogClose();
        DlClose();
        LogSetClock(nullptr);
        App().Reset();
        fs::remove_all(dir_);
    }
    std::string PathOf(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
    std::time_t now_{};
    ScriptedView view_;
};

TEST_F(LogFileTest, TwoOpensInOneHourAppendToOneFileWithEndAndStartLines) {
    LogOpen();
    // The name is day, month, two-digit year and hour: 7 March 2031 at 09 gives 07033109.
    EXPECT_EQ(LogPath(), PathOf("07033109.LOG"));
    LogLine("Kabel %d: %s\n", 3, "ok");
    // LogRaw writes without the date and time prefix, as the expected "roh ab" line shows.
    LogRaw("roh %02x\n", 0xAB);
    now_ = FixedTime(9, 59, 58);
    // A second open within the same hour writes an end line and a new start line into the same
    // file.
    LogOpen();  // same hour: the same file, appended
    now_ = FixedTime(9, 59, 59);
    EXPECT_EQ(LogClose(), 0);
    EXPECT_EQ(LogPath(), "");

    EXPECT_EQ(ReadAll(PathOf("07033109.LOG")),
              "07.03.2031 09:05:04 Logfile Start 07.03.2031 09:05:04\n"
              "07.03.2031 09:05:04 Kabel 3: ok\n"
              "roh ab\n"
              "07.03.2031 09:59:58 Logfile Ende  07.03.2031 09:59:58\n"
              "07.03.2031 09:59:58 Logfile Start 07.03.2031 09:59:58\n"
              "07.03.2031 09:59:59 Logfile Ende  07.03.2031 09:59:59\n");
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(LogFileTest, ANewHourNeedsANewOpenForANewFile) {
    LogOpen();
    now_ = FixedTime(10, 0, 1);
    // After the hour changes, a line still goes to the open 09 file; only the next LogOpen picks
    // the 10 name.
    LogLine("spaet\n");  // still the 09 file
    LogOpen();
    EXPECT_EQ(LogPath(), PathOf("07033110.LOG"));
    LogClose();
    EXPECT_NE(ReadAll(PathOf("07033109.LOG")).find("07.03.2031 10:00:01 spaet\n"), std::string::npos);
    EXPECT_EQ(ReadAll(PathOf("07033110.LOG")),
              "07.03.2031 10:00:01 Logfile Start 07.03.2031 10:00:01\n"
              "07.03.2031 10:00:01 Logfile Ende  07.03.2031 10:00:01\n");
}

TEST_F(LogFileTest, WithoutAnOpenFileNothingIsWrittenOrShown) {
    LogLine("verloren\n");
    LogRaw("verloren\n");
    EXPECT_EQ(LogClose(), 0);
    EXPECT_TRUE(fs::is_empty(dir_));
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(LogFileTest, AFolderThatCantTakeTheFileGivesTheOpenMessageAndNoFile) {
    // The subfolder does not exist, so the open fails with one Stop message, and later lines add
    // no further message.
    App().multiUpdateLogDir = dir_ + "/missing/";
    LogOpen();
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].text, "LOGFile läßt sich nicht öffnen/erzeugen");
    EXPECT_EQ(view_.messages[0].icon, Icon::Stop);
    EXPECT_EQ(LogPath(), "");
    LogLine("verloren\n");
    EXPECT_EQ(view_.messages.size(), 1u);
}

// A write that fails (the file-size limit reached) shows its message per line; the file stays open.
TEST_F(LogFileTest, AFailedWriteShowsItsMessageAndKeepsTheFile) {
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    LogOpen();
    DlOpen();
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // The start line "07.03.2031 09:05:04 Logfile Start 07.03.2031 09:05:04\n" is 54 bytes, under
    // 80, while each 100-character line goes past it; the limit is per file, so the .DL start line
    // fits too.
    small.rlim_cur = 80;  // the start line fits, the next lines don't
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    LogLine("%s\n", std::string(100, 'x').c_str());
    LogLine("%s\n", std::string(100, 'y').c_str());
    DlLine("%s\n", std::string(100, 'z').c_str());
    // The limit is restored before the checks, so later writes, including the one at the end, are
    // not cut off.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    ASSERT_EQ(view_.messages.size(), 3u);
    EXPECT_EQ(view_.messages[0].text, "*.LOG nicht beschreibbar");
    EXPECT_EQ(view_.messages[0].icon, Icon::Exclamation);
    EXPECT_EQ(view_.messages[1].text, "*.LOG nicht beschreibbar");
    EXPECT_EQ(view_.messages[2].text, "*.DL nicht beschreibbar");
    EXPECT_EQ(LogPath(), PathOf("07033109.LOG"));
    LogLine("wieder\n");
    EXPECT_EQ(view_.messages.size(), 3u);
}

TEST_F(LogFileTest, ContinuousRunLogIsItsOwnFileWithItsOwnTexts) {
    LogOpen();
    DlOpen();
    EXPECT_EQ(DlPath(), PathOf("07033109.DL"));
    DlLine("Lauf %d\n", 1);
    DlRaw("roh\n");
    LogLine("log\n");
    DlClose();
    LogClose();
    EXPECT_EQ(ReadAll(PathOf("07033109.DL")),
              "07.03.2031 09:05:04 Dauerlauf Start 07.03.2031 09:05:04\n"
              "07.03.2031 09:05:04 Lauf 1\n"
              "roh\n"
              "07.03.2031 09:05:04 Dauerlauf Ende  07.03.2031 09:05:04\n");
    EXPECT_EQ(ReadAll(PathOf("07033109.LOG")),
              "07.03.2031 09:05:04 Logfile Start 07.03.2031 09:05:04\n"
              "07.03.2031 09:05:04 log\n"
              "07.03.2031 09:05:04 Logfile Ende  07.03.2031 09:05:04\n");
}

TEST_F(LogFileTest, AnExistingFileIsAppendedNotReplaced) {
    { std::ofstream(PathOf("07033109.LOG")) << "vorher\n"; }
    LogOpen();
    LogClose();
    // rfind with position 0 tests for a prefix: the old text must be followed directly by the
    // start line.
    EXPECT_EQ(ReadAll(PathOf("07033109.LOG")).rfind("vorher\n07.03.2031 09:05:04 Logfile Start", 0), 0u);
}

TEST_F(LogFileTest, TraceFileLinesEndWithCrLfAndReplaceTheOldFile) {
    std::string path = PathOf("Tolvane.LOG");
    { std::ofstream(path) << "alter Inhalt, der laenger ist\n"; }
    ASSERT_TRUE(SaveTraceFile(path, {"[00001] STX", "[00002] DLE ä"}));
    EXPECT_EQ(ReadAll(path), "[00001] STX\r\n[00002] DLE ä\r\n");
    // Saving into a folder that does not exist returns false and does not create the folder.
    EXPECT_FALSE(SaveTraceFile(PathOf("missing/Tolvane.LOG"), {"x"}));
    EXPECT_FALSE(fs::exists(PathOf("missing")));
}

}  // namespace
}  // namespace tv
