// tolvane-cli: which words are program options, why a port does not open, a search that finds a
// cable it cannot name, and the time-scale notice; run as a user runs the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "lorvek_sim.h"
#include "osfiles.h"
#include "osimage_builder.h"
#include "run_program.h"

namespace {

using Result = tv::test::ProgramResult;

constexpr const char* kScale = "10";  // the program's and the simulator's time-outs shrink alike

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A pseudo-terminal pair (POSIX calls; <pty.h> is shadowed by the simulator's header).
struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        if (const char* n = ptsname(master)) path = n;
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

class CliPortsAndOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tv-cli-options-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        bs_ = dir_ + "/BS/";
        std::filesystem::create_directories(bs_);
    }
    void TearDown() override {
        if (sim_) sim_->Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Runs the program in dir_ with only our variables set; `extra` adds or replaces them.
    Result Run(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> env = {"TOLVANE_CONFIG=" + dir_ + "/Tolvane.ini", "TOLVANE_PORTS=" + ports_,
                                        "HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "TMPDIR=" + dir_,
                                        "PATH=/usr/bin:/bin", std::string("TOLVANE_TIME_SCALE=") + kScale};
        for (const std::string& e : extra) {
            const std::string key = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
            if (e != key) env.push_back(e);  // "NAME=" alone removes the variable
        }
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir_, TOLVANE_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return tv::test::RunProgram(std::move(argv), std::move(env), dir_);
    }

    // A Draxel at `version` on COM1, with its configuration areas, as an update leaves it.
    lorvek::Simulator& StartAdapter(lorvek::Config config) {
        setenv("TOLVANE_TIME_SCALE", kScale, 1);  // before the simulator reads it
        config.receiveTimeoutMs = 2000;
        sim_ = std::make_unique<lorvek::Simulator>(config);
        if (config.sleepBaud == 0) {
            tv::OsImageParams params;
            params.kind = &tv::kOsFileKinds[1];  // .UP2
            params.version = 176;
            params.seed = 99;
            params.trailer = tv::TrailerForm::None;
            std::vector<uint8_t> flash = *tv::BuildOsImage(params);
            const std::string special = tv::kCurrentSpecialLoaderVersion;
            std::copy(special.begin(), special.end(), flash.begin() + 0x2FF8);
            sim_->WriteMemory(0, lorvek::StoredFirmware(flash));
        }
        EXPECT_TRUE(sim_->Start());
        ports_ = "COM1=" + sim_->SlavePath();
        return *sim_;
    }

    // MPIV178.UP2 with its loaders in bs_.
    void WriteOsFolder() {
        tv::OsImageParams params;
        params.kind = &tv::kOsFileKinds[1];
        params.version = 178;
        std::string error;
        ASSERT_TRUE(tv::WriteFileAtomic(bs_ + "MPIV178.UP2", *tv::BuildOsImage(params), &error)) << error;
        ASSERT_TRUE(tv::WriteFileAtomic(bs_ + "LOADER.UPD", tv::BuildLoaderImage(0xC000, 1), &error)) << error;
        ASSERT_TRUE(tv::WriteFileAtomic(bs_ + "mpiurl.up2", tv::BuildSpecialLoader(0x40000, 3), &error)) << error;
    }

    std::string dir_, bs_, ports_;
    std::unique_ptr<lorvek::Simulator> sim_;
};

// Only program-option words make up the command line the options are looked up in: a file name
// that contains "-BS=" or "-serv", or an option value that starts with one, is just a name.
TEST_F(CliPortsAndOptionsTest, ArgumentsThatContainOptionTextsAreNoProgramOptions) {
    WriteOsFolder();
    StartAdapter({});

    // "-BS=" inside the log's name: the OS folder stays the one that -BS= names.
    Result r = Run({"--port", "COM1", "--direct", "update", "--check", "--log", dir_ + "/check-BS=1.log", "-BS=" + bs_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Update erlaubt: V1.76 -> V1.78\n")) << r.out;

    // "-serv" inside the log's name does not skip the access question: unanswered, status 2.
    r = Run({"--port", "COM1", "update", "--check", "--log", "run-serv.log", "-BS=" + bs_});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "Frage ohne Antwort")) << r.err;
    // The real option still does.
    r = Run({"--port", "COM1", "update", "--check", "-serv", "-BS=" + bs_});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    // A value that starts with an option text belongs to its option: a folder named "-BS=sub".
    r = Run({"mkimage", "--loader", "UPD", "--size", "64", "--out", "-BS=sub"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/-BS=sub/LOADER.UPD"), 64u);
}

TEST_F(CliPortsAndOptionsTest, OpenFailureNamesTheDeviceAndTheReason) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const std::string missing = dir_ + "/ttyUSB7";
    ports_ = "COM1=" + pty.path + ";COM3=" + missing;
    setenv("TOLVANE_PORTS", ports_.c_str(), 1);

    struct Case {
        int16_t port;
        int cause;
        std::string expected;  // "" = nothing to add
    };
    const Case cases[] = {
        {2, 0, "COM3: Gerät " + missing + " fehlt\n"},
        {1, 0, "COM2: kein Gerät zugeordnet (TOLVANE_PORTS oder Profil [Ports])\n"},
        {0, 0, ""},  // opens now, and no cause was given
        {0, EINVAL, "COM1: Gerät " + pty.path + ": " + std::strerror(EINVAL) + "\n"},
        {-1, ENOENT, ""},  // no port selected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(tv::PortOpenFailureText(c.port, c.cause), c.expected);
    }

    // Held by another program.
    const int other = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(tv::PortOpenFailureText(0), "COM1: Gerät " + pty.path + " ist belegt (ein anderes Programm hat es geöffnet)\n");

    // The program says the same after its own message.
    Result r = Run({"version", "--port", "COM1", "-serv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Öffnen des COM-Ports fehlgeschlagen.\nCOM1: Gerät " + pty.path + " ist belegt")) << r.err;
    close(other);
    r = Run({"version", "--port", "COM3", "-serv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Öffnen des COM-Ports fehlgeschlagen.\nCOM3: Gerät " + missing + " fehlt\n")) << r.err;
}

// Permission denied: a user outside the device's group is told which group to join.
TEST_F(CliPortsAndOptionsTest, PermissionDeniedNamesTheGroupToJoin) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the device to another user";
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    setenv("TOLVANE_PORTS", ("COM1=" + pty.path).c_str(), 1);
    const group* dialout = getgrnam("dialout");
    const gid_t gid = dialout ? dialout->gr_gid : 20;
    const std::string groupName = dialout ? "dialout" : "20";

    struct Case {
        gid_t group;
        mode_t mode;
        std::string expected;
    };
    const Case cases[] = {
        {gid, 0660,
         "COM1: Zugriff auf " + pty.path + " verweigert; das Gerät gehört der Gruppe " + groupName +
             ". Abhilfe: in die Gruppe " + groupName + " eintreten: sudo usermod -aG " + groupName +
             " $USER, danach neu anmelden.\n"},
        {gid, 0600, "COM1: Zugriff auf " + pty.path + " verweigert\n"},  // the group may not use it either
        {0, 0660, "COM1: Zugriff auf " + pty.path + " verweigert\n"},    // never advise the root group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(chown(pty.path.c_str(), 0, c.group), 0);
        ASSERT_EQ(chmod(pty.path.c_str(), c.mode), 0);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const gid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
            const std::string text = tv::PortOpenFailureText(0);
            _exit(write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4);
        }
        close(fds[1]);
        std::string text;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(text, c.expected);
    }
}

// A cable the search finds (here by its wake-up) but cannot name: status 1, and both are said.
TEST_F(CliPortsAndOptionsTest, SearchThatCannotIdentifyTheCableFails) {
    lorvek::Config config;
    config.sleepBaud = 9600;
    StartAdapter(config);
    const Result r = Run({"search", "--direct"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Kabel an COM1 nach dem Aufwecken gefunden")) << r.out;
    EXPECT_TRUE(Contains(r.err, "Kabel an COM1 gefunden, aber nicht identifiziert: Version nicht lesbar\n")) << r.err;
}

// A time scale left set is announced once; a value the library ignores is named too.
TEST_F(CliPortsAndOptionsTest, TimeScaleIsAnnouncedOnStandardError) {
    struct Case {
        std::string variable;
        const char* expected;  // nullptr: no notice
    };
    const Case cases[] = {
        {"TOLVANE_TIME_SCALE=7", "libportlin: TOLVANE_TIME_SCALE=7 is set: every time-out is 7 times shorter"},
        {"TOLVANE_TIME_SCALE=", nullptr},
        {"TOLVANE_TIME_SCALE=1", nullptr},
        {"TOLVANE_TIME_SCALE=fast", "libportlin: TOLVANE_TIME_SCALE=fast ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        const Result r = Run({"ports"}, {c.variable});
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.expected) EXPECT_EQ(Count(r.err, c.expected), 1u) << r.err;
        else EXPECT_FALSE(Contains(r.err, "libportlin")) << r.err;
    }
}

}  // namespace
