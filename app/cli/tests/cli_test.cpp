// The built tolvane-cli run as a program: options, exit statuses, settings and the ports command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <cstdlib>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using Result = tv::test::ProgramResult;

// A pseudo-terminal pair (POSIX calls; <pty.h> is shadowed by the simulator's header).
bool OpenPty(int* master, int* slave, std::string* name) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
    const char* n = ptsname(*master);
    // When ptsname fails the master is already open; the caller's ASSERT in SetUp stops the test.
    if (!n) return false;
    *name = n;
    *slave = open(n, O_RDWR | O_NOCTTY);
    // True only when the slave end opened too; both descriptors stay with the caller, and TearDown
    // closes them.
    return *slave >= 0;
}

// Each test gets its own temporary folder and configuration path, plus a pseudo-terminal whose
// slave is COM1. COM3 names a file that never exists and COM2 is left unmapped, so the ports
// command can show all three states.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tv-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        config = dir + "/Tolvane.ini";
        ASSERT_TRUE(OpenPty(&master, &slave, &pts));
        // The three states the tests read back: COM1 present and openable, COM3 mapped but
        // missing, COM2 not mapped at all.
        ports = "COM1=" + pts + ";COM3=" + dir + "/no-such-tty";
    }
    void TearDown() override {
        close(slave);
        close(master);
        std::filesystem::remove_all(dir);
    }

    // Runs the program with stdin from /dev/null and only our variables set.
    Result Run(const std::vector<std::string>& args) {
        // The environment is built from nothing, so the user's own profile, port map or home
        // cannot affect a run; TOLVANE_BIN_DIR is joined to the literal at compile time.
        std::vector<std::string> env = {"TOLVANE_CONFIG=" + config, "TOLVANE_HOME=" TOLVANE_BIN_DIR,
                                        "TOLVANE_PORTS=" + ports, "HOME=" + dir, "PATH=/usr/bin:/bin"};
        // Sanitizer settings are passed through so an instrumented build reports the same way
        // under the test as outside it.
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        // The program runs directly, with no shell, and its working folder is dir.
        std::vector<std::string> argv = {TOLVANE_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return tv::test::RunProgram(std::move(argv), std::move(env), dir);
    }
    // Returns the first line that begins with start, without its newline. It returns an empty
    // string when no line matches, which the tests use to check that a port is absent.
    static std::string LineOf(const std::string& text, const std::string& start) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(start, 0) == 0) return line;
        return {};
    }

    std::string dir, config, pts, ports;
    int master = -1, slave = -1;
};

TEST_F(CliTest, PortsShowsTheMapAndEachPortsState) {
    Result r = Run({"ports"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string com1 = LineOf(r.out, "COM1 ");
    EXPECT_NE(com1.find(pts), std::string::npos) << r.out;
    EXPECT_NE(com1.find("TOLVANE_PORTS"), std::string::npos);
    EXPECT_NE(com1.find("vorhanden, lässt sich öffnen"), std::string::npos);
    EXPECT_NE(LineOf(r.out, "COM3 ").find("fehlt"), std::string::npos);
    EXPECT_NE(LineOf(r.out, "COM2 ").find("nicht zugeordnet"), std::string::npos);
    EXPECT_EQ(LineOf(r.out, "LPT1 "), "");  // unmapped parallel ports are left out
    // substr of an empty string is empty, so this fails if the listing never reaches COM16 even
    // though that port is unmapped.
    EXPECT_EQ(LineOf(r.out, "COM16").substr(0, 5), "COM16");

    // The probe closed the port again: another program can take it.
    int other = open(pts.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // While that program holds it, the port is busy.
    r = Run({"ports"});
    EXPECT_EQ(r.status, 0);
    // The same port, now locked by this process, must be reported as busy rather than as missing.
    EXPECT_NE(LineOf(r.out, "COM1 ").find("vorhanden, Zugriff verweigert (belegt)"), std::string::npos) << r.out;
    close(other);
}

TEST_F(CliTest, ExitStatusesAndUsage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        // An empty expectation always matches, because find("") returns 0.
        const char* inOut;  // expected in stdout ("" = don't care)
        const char* inErr;  // expected in stderr
    };
    const Case cases[] = {
        {{"--help"}, 0, "  ports ", ""},
        {{"ports", "--help"}, 0, "tolvane-cli ports\n", ""},
        {{}, 2, "", "Kein Befehl angegeben."},
        {{"flash"}, 2, "", "Unbekannter Befehl: flash"},
        {{"--fast", "ports"}, 2, "", "Unbekannte Option: --fast"},
        {{"ports", "extra"}, 2, "", "Der Befehl ports erwartet keine Argumente."},
        {{"--yes", "--no", "ports"}, 2, "", "schließen sich aus"},
        {{"--direct", "--tele", "ports"}, 2, "", "schließen sich aus"},
        {{"--port", "COM17", "ports"}, 2, "", "Ungültiger Port: COM17"},
        {{"--port"}, 2, "", "Die Option --port braucht einen Wert."},
        {{"--baud", "fast", "ports"}, 2, "", "Ungültige Baudrate: fast"},
        {{"--port=com2", "--baud=38400", "--yes", "ports"}, 0, "COM1 ", ""},
        {{"-serv", "-c-", "ZR", "ports", "-TUNING"}, 0, "COM1 ", ""},     // program options are no arguments
        {{"ports", "-BS=/srv/fw", "with", "blanks"}, 0, "COM1 ", ""},    // the folder runs to the end
    };
    for (const Case& c : cases) {
        std::string line;
        // The trailing space is harmless; the line only labels failures.
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
}

// The run options --port COM5 and --baud 9600 must not be written back. The stored Schnittstelle
// and Baudrate stay as they were, while the WindowPos line, absent before, shows that shutdown did
// rewrite the file.
TEST_F(CliTest, SettingsAreSavedButRunOptionsAreNot) {
    {
        std::ofstream(config) << "[Kommunikation]\nSchnittstelle=2\nBaudrate=38400\n";
    }
    Result r = Run({"--port", "COM5", "--baud", "9600", "ports"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string stored = tv::test::ReadWholeFile(config);
    EXPECT_NE(stored.find("\nSchnittstelle=2\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\nBaudrate=38400\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("WindowPos=0,0,0,0,0,0,0,0,0,0\n"), std::string::npos) << stored;
}

TEST_F(CliTest, EnglishSettingGivesEnglishOutput) {
    {
        std::ofstream(config) << "[Settings]\nLanguage=1\n";
    }
    Result r = Run({"ports"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 checks that the output begins with the English header.
    EXPECT_EQ(r.out.rfind("Port   Device", 0), 0u) << r.out;
    EXPECT_NE(LineOf(r.out, "COM1 ").find("present, opens"), std::string::npos);
    EXPECT_NE(LineOf(r.out, "COM3 ").find("missing"), std::string::npos);
}

}  // namespace
