// tolvane-cli's link commands run as a user runs them, against simulated adapters on
// pseudo-terminals owned by this test process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lorvek_sim.h"
#include "run_program.h"

namespace {

using Result = tv::test::ProgramResult;
using tv::test::ReadWholeFile;

// Each test gets a fresh temporary directory, whose Tolvane.ini is named through TOLVANE_CONFIG,
// and owns every simulator it starts until the fixture is destroyed.
class CliLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/tolvane-link-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        config_ = dir_ + "/Tolvane.ini";
        setenv("TOLVANE_CONFIG", config_.c_str(), 1);
        // TOLVANE_PORTS starts empty for every test; a test that needs an adapter sets its own
        // mapping before running a port command.
        setenv("TOLVANE_PORTS", "", 1);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during tear-down.
        std::filesystem::remove_all(dir_, ec);
    }

    // env: assignments put before the program, e.g. "TOLVANE_TIME_SCALE=5".
    Result Run(const std::string& args, const std::string& env = {}) {
        return tv::test::RunCliInShell(TOLVANE_CLI, args, env, dir_);
    }

    // The adapter's receive time-out raised: the program's paced frames may pause longer than
    // the scaled default on a loaded machine.
    lorvek::Simulator& Sim(lorvek::Config config) {
        // Any time-out the caller put in config is overwritten here.
        config.receiveTimeoutMs = 2000;
        // unique_ptr keeps each simulator at a fixed address, so references already returned stay
        // valid when sims_ grows.
        sims_.push_back(std::make_unique<lorvek::Simulator>(std::move(config)));
        // A failed start is recorded as a test failure, but the reference is still returned and
        // the test goes on.
        EXPECT_TRUE(sims_.back()->Start());
        return *sims_.back();
    }

    std::string dir_, config_;
    std::vector<std::unique_ptr<lorvek::Simulator>> sims_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CliLinkTest, DemoFindsAndNamesItsSimulatedAdapterAndKeepsTheSettings) {
    // The stored port and rate are checked after the run, so the demo must not write its own
    // findings over them.
    std::ofstream(config_) << "[Kommunikation]\nSchnittstelle=5\nBaudrate=57600\n";
    // The demo's own adapter keeps its default receive time-out: a smaller scale keeps it long.
    const Result r = Run("demo", "TOLVANE_TIME_SCALE=4");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "COM2   eingestellter COM-Port existiert nicht\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "COM1   Kabel bei 19.2kBaud gefunden\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Draxel gefunden\nLorvek gefunden V 1.76\n")) << r.out;
    const std::string stored = ReadWholeFile(config_);
    EXPECT_TRUE(Contains(stored, "Schnittstelle=5")) << stored;
    EXPECT_TRUE(Contains(stored, "Baudrate=57600")) << stored;
}

TEST_F(CliLinkTest, VersionNamesTheModel) {
    struct Case {
        lorvek::Model model;
        const char* version;
        uint32_t baud;
        const char* expected;
    };
    // Each case also checks the name line printed before the version line, which differs from the
    // model's own name.
    const Case cases[] = {
        {lorvek::Model::Fennic, "1.41", 19200, "Fennic gefunden\nLorvek gefunden V 1.41\n"},
        {lorvek::Model::Modrix, "2.05", 38400, "Modem gefunden\nModrix gefunden V 2.05\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        lorvek::Config config;
        config.model = c.model;
        config.version = c.version;
        config.baud = c.baud;
        lorvek::Simulator& sim = Sim(config);
        // Every case maps COM3 to its own simulator; setenv overwrites the previous case's
        // mapping.
        setenv("TOLVANE_PORTS", ("COM3=" + sim.SlavePath()).c_str(), 1);
        const Result r = Run("version --port COM3 --baud " + std::to_string(c.baud) + " -serv");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST_F(CliLinkTest, VersionFailures) {
    lorvek::Config config;
    lorvek::Simulator& silent = Sim(config);
    silent.SetSilent(true);
    setenv("TOLVANE_PORTS", ("COM1=" + silent.SlavePath()).c_str(), 1);

    Result r = Run("version -serv");  // no port stored, none given
    // A missing port argument gives status 2, while the failures below, with a port given, give
    // status 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "--port COMn")) << r.err;

    r = Run("version --port COM2 -serv");  // not in the port map
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Öffnen des COM-Ports fehlgeschlagen.")) << r.err;

    // COM1 opens, but the silent simulator never answers, so only the version read fails.
    r = Run("version --port COM1 -serv");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Version nicht lesbar")) << r.err;
}

TEST_F(CliLinkTest, SearchStoresTheFoundPortOrFailsWithoutAdapter) {
    // No adapter is mapped yet, so the search fails with status 1.
    Result r = Run("search --direct");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "Kein Kabel gefunden.\n")) << r.out;

    lorvek::Config config;
    config.model = lorvek::Model::Tekkon;
    config.version = "2.14";
    lorvek::Simulator& sim = Sim(config);
    setenv("TOLVANE_PORTS", ("COM2=" + sim.SlavePath()).c_str(), 1);
    r = Run("search --direct");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "COM2   Kabel bei 19.2kBaud gefunden\nKabel an COM2 mit 19200 Baud gefunden\n"
                                "Tekkon gefunden\nTekkon gefunden V 2.14\n"))
        << r.out;
    const std::string stored = ReadWholeFile(config_);
    // The adapter was found on COM2, yet Schnittstelle=1 is stored, so the stored number is one
    // less than the COM number.
    EXPECT_TRUE(Contains(stored, "Schnittstelle=1")) << stored;
    EXPECT_TRUE(Contains(stored, "Baudrate=19200")) << stored;
}

}  // namespace
