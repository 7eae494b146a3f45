/*
 * Gives each test its own temporary folder holding the settings file and an empty "home" folder,
 * and points TOLVANE_CONFIG and TOLVANE_HOME (by default the build's bin folder) there through the
 * environment. The shared App() object is reset with the scripted view attached before each test,
 * and TearDown resets it again and deletes the folder.
 */
#include "shell_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tv::test {

void ShellTest::SetUp() {
    char tmpl[] = "/tmp/tv-shell-XXXXXX";
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder; a null result fails
    // the test before any path is used.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    home = dir + "/home/";
    config = dir + "/Tolvane.ini";
    std::filesystem::create_directory(home);
    setenv("TOLVANE_CONFIG", config.c_str(), 1);
    // An empty TOLVANE_PORTS is set so that a value from the test's environment does not leak in.
    setenv("TOLVANE_PORTS", "", 1);
    UseBinHome();
    app.Reset();
    // The view is attached only after Reset, because Reset replaces the whole object and would
    // drop it.
    app.view = &view;
}

void ShellTest::TearDown() {
    app.Reset();
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(dir, ec);
}

void ShellTest::UseBinHome() { setenv("TOLVANE_HOME", TOLVANE_BIN_DIR, 1); }
void ShellTest::UseTempHome() { setenv("TOLVANE_HOME", home.c_str(), 1); }

std::string ShellTest::ConfigText() const { return ReadFile(config); }
void ShellTest::WriteConfig(const std::string& text) const { WriteFile(config, text); }

void ShellTest::WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode with truncation writes the bytes exactly, with no line-end translation, and
    // replaces any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ShellTest::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A missing file gives an empty string, which ConfigText relies on.
    s << in.rdbuf();
    return s.str();
}

}  // namespace tv::test
