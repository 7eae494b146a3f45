// The transcript, the link to the slave, and the lorvek-sim program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lorvek_sim.h"
#include "program_side.h"

using namespace simtest;

namespace {

// The handshake tests check these bytes against RequestFrame('V', 0); here they are also matched
// in the transcript text.
const std::vector<uint8_t> kVersionRequest = {0x01, 0x55, 0x56, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03, 0x11};

std::string TempDir() {
    char pattern[] = "/tmp/lorvek-sim-test.XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string LinkTarget(const std::string& path) {
    char buf[256];
    // One byte of the buffer is kept free, and the string is built from the count returned, since
    // readlink does not end its result with a zero. A missing link or an error gives an empty
    // string.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// A version request as the program makes it; returns the record.
std::vector<uint8_t> ReadVersion(ProgramSide& p) {
    // Returns no bytes at the first step that goes wrong. Otherwise it reads exactly ten record
    // bytes and acknowledges them with DLE.
    if (p.Request(kVersionRequest) != DLE || p.ReadByte() != STX) return {};
    p.Send(DLE);
    std::vector<uint8_t> record = p.Read(10);
    p.Send(DLE);
    return record;
}

}  // namespace

TEST(Transcript, RecordsBothWaysInOrderWithRates) {
    lorvek::Config c;
    c.model = lorvek::Model::Fennic;
    c.version = "1.23";
    lorvek::Simulator sim(c);
    ASSERT_TRUE(sim.Start());
    ProgramSide program(sim.SlavePath());
    program.SetBaud(38400);
    program.Send(STX);  // ignored: wrong rate
    EXPECT_TRUE(program.ReadUntilQuiet(200).empty());
    // Back at the adapter's rate, the same STX starts an exchange that is answered.
    program.SetBaud(19200);
    ASSERT_EQ(ReadVersion(program).size(), 10u);
    EXPECT_TRUE(program.ReadUntilQuiet(200).empty());

    struct Step {
        bool fromProgram;
        std::vector<uint8_t> bytes;
    };
    // The check 0x0F is the XOR of the nine bytes before it: 01 55 56 31 2E 32 33 10 03.
    const std::vector<uint8_t> record = {0x01, 'U', 'V', '1', '.', '2', '3', DLE, ETX, 0x0F};
    // The program sends two STX, the first at the wrong rate; after that the direction follows the
    // handshake.
    const Step steps[] = {{true, {STX}}, {true, {STX}}, {false, {DLE}}, {true, kVersionRequest},
                          {false, {DLE, STX}}, {true, {DLE}}, {false, record}, {true, {DLE}}};
    std::vector<lorvek::TranscriptByte> t = sim.Transcript();
    size_t i = 0;
    for (const Step& step : steps) {
        for (uint8_t b : step.bytes) {
            ASSERT_LT(i, t.size());
            EXPECT_EQ(t[i].fromProgram, step.fromProgram) << "byte " << i;
            EXPECT_EQ(t[i].value, b) << "byte " << i;
            // Only the first byte was sent at 38400, and it is the only one marked ignored.
            EXPECT_EQ(t[i].baud, i == 0 ? 38400u : 19200u) << "byte " << i;
            EXPECT_EQ(t[i].ignored, i == 0) << "byte " << i;
            if (i > 0) {
                // A byte's time may be earlier than its predecessor's by up to 1000 us, no more.
                EXPECT_GE(t[i].timeUs + 1000, t[i - 1].timeUs);
            }
            ++i;
        }
    }
    // No byte beyond the listed steps may appear in the transcript.
    EXPECT_EQ(i, t.size());

    std::string text = lorvek::FormatTranscript(t);
    // Each expected line shows direction, rate and the bytes in hex, and an ignored byte carries
    // the word ignored.
    EXPECT_NE(text.find(" P>A  38400  02 ignored\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" P>A  19200  01 55 56 00 00 00 00 10 03 11\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" A>P  19200  01 55 56 31 2E 32 33 10 03 0F\n"), std::string::npos) << text;

    std::string dir = TempDir();
    ASSERT_TRUE(sim.WriteTranscript(dir + "/t.txt"));
    EXPECT_EQ(ReadFile(dir + "/t.txt"), text);
    sim.ClearTranscript();
    EXPECT_TRUE(sim.Transcript().empty());
    unlink((dir + "/t.txt").c_str());
    rmdir(dir.c_str());
}

TEST(Link, MadeReplacedAndRemovedButNeverOverARegularFile) {
    std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string link = dir + "/adapter";
    // A link pointing nowhere is put in place first, and Start must replace it with one to the
    // slave.
    ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0);  // a stale link is replaced
    {
        lorvek::Config c;
        c.linkPath = link;
        lorvek::Simulator sim(c);
        ASSERT_TRUE(sim.Start());
        EXPECT_EQ(LinkTarget(link), sim.SlavePath());
        ProgramSide program(link);  // the program opens the link
        ASSERT_TRUE(program.ok());
        EXPECT_EQ(ReadVersion(program).size(), 10u);
        // Stop removes the link, so lstat no longer finds it.
        sim.Stop();
        struct stat st {};
        EXPECT_NE(lstat(link.c_str(), &st), 0);  // removed
    }
    {
        // With a regular file at the link path, Start fails with EEXIST and the file keeps its
        // contents.
        std::ofstream(link) << "keep me";
        lorvek::Config c;
        c.linkPath = link;
        lorvek::Simulator sim(c);
        errno = 0;
        EXPECT_FALSE(sim.Start());
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ReadFile(link), "keep me");
    }
    unlink(link.c_str());
    rmdir(dir.c_str());
}

TEST(Config, InvalidSettingsRefused) {
    // A setting counts as refused only when Start fails and sets errno to EINVAL; errno is cleared
    // first so an older value cannot pass.
    auto refused = [](auto change) {
        lorvek::Config c;
        change(c);
        lorvek::Simulator sim(c);
        errno = 0;
        return !sim.Start() && errno == EINVAL;
    };
    EXPECT_TRUE(refused([](lorvek::Config& c) { c.version = "1.7"; }));
    EXPECT_TRUE(refused([](lorvek::Config& c) { c.baud = 12345; }));
    EXPECT_TRUE(refused([](lorvek::Config& c) { c.sleepBaud = 38400; }));
    EXPECT_TRUE(refused([](lorvek::Config& c) { c.bootReply.clear(); }));
    EXPECT_TRUE(refused([](lorvek::Config& c) { c.memorySize = size_t{1} << 40; }));
    // The default Config must start, so each refusal above comes from its single change.
    EXPECT_FALSE(refused([](lorvek::Config&) {}));
    lorvek::Model m;
    // ParseModel takes the name in capitals and refuses a shortened one.
    EXPECT_TRUE(lorvek::ParseModel("QUINTRA", m));
    EXPECT_EQ(m, lorvek::Model::Quintra);
    EXPECT_FALSE(lorvek::ParseModel("quintr", m));
}

TEST(Program, RunsUntilTerminatedAndWritesItsTranscript) {
    std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string link = dir + "/adapter", transcript = dir + "/transcript.txt", out = dir + "/out.txt";
    // The child sends its standard output to out.txt and runs the program with its link and
    // transcript in the temporary directory; exit code 127 marks a failed execl.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        // An ignored SIGINT stays ignored across execl, yet the kill below expects exit status 0.
        // So the program must end on SIGINT even when it starts with the signal ignored.
        signal(SIGINT, SIG_IGN);  // as a shell starts a background job
        execl(LORVEK_SIM_PROGRAM, "lorvek-sim", "--model", "fennic", "--version", "1.68", "--link",
              link.c_str(), "--transcript", transcript.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waits for the link to appear (the program prints the slave path once it is there).
    for (int i = 0; i < 200 && LinkTarget(link).empty(); ++i) usleep(20000);
    // The wait above polls every 20 ms, at most 200 times, about 4 s in all.
    ASSERT_FALSE(LinkTarget(link).empty());
    {
        ProgramSide program(link);
        std::vector<uint8_t> record = ReadVersion(program);
        // Bytes 3 to 6 of the record hold the version text.
        EXPECT_EQ(std::string(record.begin() + 3, record.begin() + 7), "1.68");
    }
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // After SIGINT the program must have removed its link and written its transcript.
    EXPECT_TRUE(LinkTarget(link).empty());  // removed on exit
    std::string printed = ReadFile(out);
    // What the program printed must begin with the slave path under /dev/pts/.
    EXPECT_EQ(printed.rfind("/dev/pts/", 0), 0u) << printed;
    EXPECT_NE(ReadFile(transcript).find(" P>A  19200  01 55 56 00 00 00 00 10 03 11\n"), std::string::npos);
    unlink(transcript.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
}

TEST(Program, HelpAndBadOptions) {
    // Output is discarded. The lambda returns the child's exit status, or -1 when the child did
    // not exit normally.
    auto run = [](std::vector<const char*> args) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            args.insert(args.begin(), "lorvek-sim");
            args.push_back(nullptr);
            execv(LORVEK_SIM_PROGRAM, const_cast<char* const*>(args.data()));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run({"--help"}), 0);
    // Help exits 0. An unknown model, a non-numeric rate, a version refused at start and an
    // unknown option all exit 2.
    EXPECT_EQ(run({"--model", "nosuch"}), 2);
    EXPECT_EQ(run({"--baud", "abc"}), 2);
    EXPECT_EQ(run({"--version", "1.7"}), 2);  // refused when starting
    EXPECT_EQ(run({"--frobnicate"}), 2);
}

TEST(Pacing, ByteDelayAndLineTimeSpaceTheSentBytes) {
    lorvek::Config c;
    c.model = lorvek::Model::Fennic;
    lorvek::Simulator sim(c);
    ASSERT_TRUE(sim.Start());
    ProgramSide program(sim.SlavePath());

    // Sent-byte times of the last run of bytes to the program.
    auto lastAnswerTimes = [&sim](size_t count) {
        std::vector<uint64_t> times;
        for (const lorvek::TranscriptByte& b : sim.Transcript()) {
            if (!b.fromProgram) times.push_back(b.timeUs);
        }
        // The min covers the case of fewer bytes than asked, keeping the start iterator inside the
        // vector.
        return std::vector<uint64_t>(times.end() - static_cast<long>(std::min(count, times.size())), times.end());
    };

    const uint32_t delayUs = 15000;
    sim.SetByteDelayUs(delayUs);
    ASSERT_EQ(ReadVersion(program).size(), 10u);
    std::vector<uint64_t> times = lastAnswerTimes(10);
    // With a 15000 us byte delay, each gap between the last ten bytes sent must be at least that
    // long.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], delayUs) << i;

    sim.SetByteDelayUs(0);
    sim.SetLineTime(true);  // 11 bits a byte at 19200: 572 us
    ASSERT_EQ(program.Request(RequestFrame('R', 0)), DLE);
    ASSERT_EQ(program.ReadByte(), STX);
    bool checkRight = false;
    program.TakeReadAnswer(checkRight);
    program.Send(DLE);
    EXPECT_TRUE(checkRight);
    times = lastAnswerTimes(138);  // 01 55 52, address, 128 data, DLE ETX, BCC
    // 138 bytes leave 137 gaps, so line time alone must spread them over at least 137 * 572 =
    // 78364 us.
    EXPECT_GE(times.back() - times.front(), 137u * 572u);
}
