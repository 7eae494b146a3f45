// Command line, folders and paths, error classes, version history and the socket start-up message.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "shell_fixture.h"
#include "strings.h"
#include "platform.h"

namespace tv::test {
namespace {

using ToolAppTest = ShellTest;

// Puts a program name in front as argv[0], which StartUp leaves out of the command line.
void StartWith(ToolApp& app, std::vector<std::string> args) {
    args.insert(args.begin(), "tolvane");
    std::vector<char*> argv;
    // The pointers point into args, which stays alive until StartUp returns.
    for (std::string& a : args) argv.push_back(a.data());
    app.StartUp(static_cast<int>(argv.size()), argv.data());
}

TEST_F(ToolAppTest, CommandLineIsTheArgumentsJoinedWithBlanks) {
    // The logo is not read, so a missing OEM.BMP adds no message.
    app.loadLogo = false;
    StartWith(app, {"-serv", "-TUNING", "x"});
    EXPECT_EQ(app.commandLine, "-serv -TUNING x");
    // Without arguments the command line is empty, not a single blank.
    StartWith(app, {});
    EXPECT_EQ(app.commandLine, "");
}

TEST_F(ToolAppTest, OptionsAreCaseSensitiveSubstrings) {
    struct Case {
        const char* line;
        const char* option;
        bool found;
    };
    const Case cases[] = {
        {"-LAGER", "-LAGER", true},
        {"-lager", "-LAGER", false},
        {"-LAGER", "-lager", false},
        {"prefix-LAGERsuffix", "-LAGER", true},   // inside another word
        {"-NOTHING", "-NOT", true},
        {"-BOOTSTRAP", "-BootSTRAP", false},
        {"-c- ZR", "-c- ZR", true},                 // an option with a blank
        {"-c-  ZR", "-c- ZR", false},
        {"-NOBUS -ONETEST", " -ONETEST", true},     // the option text includes its leading blank
        {"-ONETEST", " -ONETEST", false},
        {"", "-serv", false},
    };
    for (const Case& c : cases) {
        app.commandLine = c.line;
        EXPECT_EQ(app.HasOption(c.option), c.found) << "'" << c.option << "' in '" << c.line << "'";
    }
}

TEST_F(ToolAppTest, ProgramFolderComesFromTolvaneHomeOrTheExecutable) {
    setenv("TOLVANE_HOME", "/opt/tolvane", 1);
    // A final '/' is added when TOLVANE_HOME lacks one, and none is doubled when it already has
    // one.
    EXPECT_EQ(app.ProgramFolder(), "/opt/tolvane/");
    setenv("TOLVANE_HOME", "/opt/tolvane/", 1);
    EXPECT_EQ(app.ProgramFolder(), "/opt/tolvane/");
    unsetenv("TOLVANE_HOME");
    // With TOLVANE_HOME unset the folder is that of the executable; canonical() makes the
    // comparison independent of how the path is spelled.
    EXPECT_EQ(std::filesystem::canonical(app.ProgramFolder()), std::filesystem::canonical(TOLVANE_BIN_DIR));
    EXPECT_EQ(app.ProgramFolder().back(), '/');
    setenv("TOLVANE_HOME", "/opt/tolvane", 1);  // the language libraries stay with the executable
    EXPECT_EQ(std::filesystem::canonical(app.LanguageFolder()), std::filesystem::canonical(TOLVANE_BIN_DIR));
    EXPECT_EQ(app.LanguageFolder().back(), '/');
}

TEST_F(ToolAppTest, OsFolderFromBsOption) {
    // The temp home makes the default OS folder home + "BS/".
    UseTempHome();
    struct Case {
        std::vector<std::string> args;
        std::string folder;  // "" = home + "BS/"
    };
    const Case cases[] = {
        {{}, ""},
        {{"-serv"}, ""},
        {{"-BS=/srv/fw"}, "/srv/fw/"},
        {{"-BS=/srv/fw/"}, "/srv/fw/"},
        {{"-TUNING", "-BS=/media/usb stick/Betriebssysteme"}, "/media/usb stick/Betriebssysteme/"},
        {{"-BS=/media/usb", "stick"}, "/media/usb stick/"},  // to the end of the command line
        {{"-BS="}, ""},
    };
    for (const Case& c : cases) {
        app.loadLogo = false;
        StartWith(app, c.args);
        SCOPED_TRACE(app.commandLine);
        EXPECT_EQ(app.OsFolder(), c.folder.empty() ? home + "BS/" : c.folder);
        // OS files are placed in whatever OsFolder() returns.
        EXPECT_EQ(app.ProgramFilePath("MPIV176.UP2", true), app.OsFolder() + "MPIV176.UP2");
    }
}

TEST_F(ToolAppTest, ProgramFilePathSendsLogFilesToTheLogFolder) {
    UseTempHome();
    // The "-BS=" folder only matters for the last case, the OS file that is not a log.
    app.commandLine = "-BS=/fw";
    struct Case {
        const char* logDir;
        const char* file;
        bool osFile;
        std::string path;  // "~" stands for the program folder
    };
    const Case cases[] = {
        {"", "12031415.LOG", false, "~12031415.LOG"},
        {"", "12031415.DL", true, "~12031415.DL"},           // log files ignore the OS-file flag
        {"/var/log/tolvane/", "12031415.LOG", false, "/var/log/tolvane/12031415.LOG"},
        {"/var/log/tolvane", "12031415.LOG", false, "/var/log/12031415.LOG"},  // last component dropped
        {"/var/log/tolvane", "A.DL", false, "/var/log/A.DL"},
        {"logs", "A.LOG", false, "~A.LOG"},                  // no folder part: the program folder
        {"/var/log/", "a.log", false, "~a.log"},             // only ".LOG" exactly
        {"/var/log/", "A.LOGX", false, "~A.LOGX"},
        {"/var/log/", "A.DLL", false, "~A.DLL"},
        {"/var/log/", "VERSION.TXT", false, "~VERSION.TXT"},
        {"/var/log/", "MPIV176.UP2", true, "/fw/MPIV176.UP2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.logDir) + " " + c.file);
        app.multiUpdateLogDir = c.logDir;
        // A '~' at the start of a case's path is replaced by the temp home.
        std::string want = c.path[0] == '~' ? home + c.path.substr(1) : c.path;
        EXPECT_EQ(app.ProgramFilePath(c.file, c.osFile), want);
    }
}

TEST_F(ToolAppTest, LogFolderComesFromTheStoredMultiUpdateSection) {
    WriteConfig("[MultiUpdate]\nLOGDir=/data/protokolle\n");
    app.LoadSettings();
    // Without a final '/' the last component of LOGDir, "protokolle", is dropped.
    EXPECT_EQ(app.ProgramFilePath("01020304.LOG", false), "/data/01020304.LOG");
}

TEST_F(ToolAppTest, ErrorClasses) {
    struct Case {
        int err;
        SysError cls;
    };
    const Case cases[] = {
        {0, SysError::None},          {EACCES, SysError::AccessDenied}, {EPERM, SysError::AccessDenied},
        {EBUSY, SysError::AccessDenied}, {EWOULDBLOCK, SysError::AccessDenied}, {ENOENT, SysError::Missing},
        {ENODEV, SysError::Missing},  {ENXIO, SysError::Missing},       {EIO, SysError::Other},
        {EINVAL, SysError::Other},
    };
    for (const Case& c : cases) {
        // EWOULDBLOCK may equal EAGAIN on Linux; either way it counts as access denied.
        EXPECT_EQ(ClassifyError(c.err), c.cls) << c.err;
        errno = c.err;
        // LastSystemError classifies the current errno, so errno is set before each call.
        EXPECT_EQ(LastSystemError(), c.cls) << c.err;
    }
}

// Records which paths it was asked to open instead of starting a viewer.
class RecordingLauncher : public Launcher {
public:
    std::vector<std::string> opened;
    int OpenTextFile(const std::string& path) override {
        opened.push_back(path);
        return 33;
    }
    int Run(const std::string&) override { return 33; }
};

TEST_F(ToolAppTest, VersionHistoryOpensTheFileFoundIgnoringCase) {
    UseTempHome();
    auto launcher = std::make_unique<RecordingLauncher>();
    RecordingLauncher* rec = launcher.get();
    app.launcher = std::move(launcher);
    // Only a lower-case name exists, so finding it proves that the lookup ignores case.
    WriteFile(home + "version.txt", "V3.38\n");
    std::filesystem::create_directory(home + "VERSMPI.TXT");  // a folder is no file

    app.ShowVersionHistory("VERSION.TXT");
    ASSERT_EQ(rec->opened.size(), 1u);
    EXPECT_EQ(rec->opened[0], home + "version.txt");
    EXPECT_TRUE(view.messages.empty());

    app.ShowVersionHistory("VERSMPI.TXT");
    // The folder with the right name is skipped and nothing further is opened.
    EXPECT_EQ(rec->opened.size(), 1u);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "Versionsdatei nicht gefunden.");
}

// The OS version history: the OS folder ("BS/" or "-BS="), then the program folder. The program's
// own history only in the program folder.
TEST_F(ToolAppTest, OsVersionHistoryIsLookedForInTheOsFolderFirst) {
    UseTempHome();
    const std::string fw = dir + "/fw/";
    std::filesystem::create_directories(home + "BS");
    std::filesystem::create_directories(fw);
    struct Case {
        const char* name;
        std::string commandLine;
        std::vector<std::string> files;  // written
        const char* shown;
        std::string opened;              // "" = "Versionsdatei nicht gefunden."
    };
    const Case cases[] = {
        {"both: the OS folder's", "", {home + "BS/VERSMPI.TXT", home + "VERSMPI.TXT"}, "VERSMPI.TXT", home + "BS/VERSMPI.TXT"},
        {"program folder only", "", {home + "VERSMPI.TXT"}, "VERSMPI.TXT", home + "VERSMPI.TXT"},
        {"OS folder only, any case", "", {home + "BS/versmpi.txt"}, "VERSMPI.TXT", home + "BS/versmpi.txt"},
        {"-BS= folder", "-BS=" + fw, {fw + "VERSMPI.TXT", home + "BS/VERSMPI.TXT"}, "VERSMPI.TXT", fw + "VERSMPI.TXT"},
        {"VERSION.TXT not in BS/", "", {home + "BS/VERSION.TXT"}, "VERSION.TXT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Regular files from earlier cases are removed from all three folders, while the BS folder
        // itself stays.
        for (const std::string& folder : {home, home + "BS/", fw})
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.is_regular_file()) std::filesystem::remove(e.path());
        for (const std::string& f : c.files) WriteFile(f, "V3.38\n");
        // A fresh launcher for each case means that opened holds only this case's call.
        auto launcher = std::make_unique<RecordingLauncher>();
        RecordingLauncher* rec = launcher.get();
        app.launcher = std::move(launcher);
        app.commandLine = c.commandLine;
        view.messages.clear();
        app.ShowVersionHistory(c.shown);
        if (c.opened.empty()) {
            EXPECT_TRUE(rec->opened.empty());
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0].text, "Versionsdatei nicht gefunden.");
        } else {
            EXPECT_EQ(rec->opened, (std::vector<std::string>{c.opened}));
            EXPECT_TRUE(view.messages.empty());
        }
    }
}

// The default launcher: a viewer that can't be started is followed by the next one.
TEST_F(ToolAppTest, DefaultLauncherFallsBackToTheNextViewer) {
    UseTempHome();
    const std::string marker = dir + "/opened";
    const std::string viewer = dir + "/viewer.sh";
    // The script writes its argument to a temporary file and then renames it, so the marker file
    // only appears once it is complete.
    WriteFile(viewer, "#!/bin/sh\necho \"$1\" > '" + marker + ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n");
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    WriteFile(home + "VERSMPI.TXT", "history\n");
    // VISUAL names a program that does not exist and EDITOR names the script, so the file can only
    // reach the script if the launcher goes on after the failed first viewer.
    setenv("VISUAL", (dir + "/no-such-viewer").c_str(), 1);
    setenv("EDITOR", viewer.c_str(), 1);
    app.ShowVersionHistory("VERSMPI.TXT");
    unsetenv("VISUAL");
    unsetenv("EDITOR");
    // The viewer runs detached; wait for its mark (it is there within milliseconds).
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The viewer got the full path of the history file as its only argument.
    EXPECT_EQ(ReadFile(marker), home + "VERSMPI.TXT\n");
    EXPECT_TRUE(view.messages.empty());
}

// Without a free descriptor the socket check fails: the message carries the error number and
// start-up goes on. Runs in a child process so the descriptor limit stays there.
TEST_F(ToolAppTest, SocketStartFailureShowsMessageAndStartUpGoesOn) {
    app.loadLogo = false;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Once with descriptors and a message (no language library here): the sanitizers check
        // types lazily and need descriptors for it.
        UseTempHome();
        // The language folder holds no library, so this first start-up shows a message while
        // descriptors are still free.
        app.languageFolder = home;
        StartWith(app, {"-serv"});
        view.messages.clear();
        // dup returns the lowest free descriptor; lowering the limit to that number leaves no
        // descriptor that can still be opened.
        int probe = dup(0);
        close(probe);
        rlimit lim{};
        getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = static_cast<rlim_t>(probe);  // no descriptor left
        setrlimit(RLIMIT_NOFILE, &lim);
        StartWith(app, {"-serv"});
        bool found = false;
        for (const auto& m : view.messages)
            found |= m.text == "#INITSOCKET: WSAStartup failed, " + std::to_string(EMFILE) + " \n";
        // _exit ends the child without running gtest's teardown, and the parent reads the result
        // from the exit status.
        _exit(found && app.commandLine == "-serv" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ToolAppTest, StartUpWithoutProblemsShowsNothing) {
    app.loadLogo = false;
    StartWith(app, {"-serv"});
    EXPECT_TRUE(view.messages.empty());
    // No settings file exists, so the language stays at its default of 0.
    EXPECT_EQ(app.language, 0);
}

}  // namespace
}  // namespace tv::test
