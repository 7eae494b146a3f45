// Fixture for the application object: a private settings file and program folder per test, a
// fresh ToolApp with a scripted view, and the built-in texts restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "scripted_view.h"
#include "toolapp.h"

namespace tv::test {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Program folder = the build's bin folder (language libraries present) or the empty temp home.
    void UseBinHome();
    void UseTempHome();

    std::string ConfigText() const;             // the settings file as stored ("" if missing)
    void WriteConfig(const std::string& text) const;
    static void WriteFile(const std::string& path, const std::string& bytes);
    static std::string ReadFile(const std::string& path);

    ToolApp& app = App();
    ScriptedView view;
    std::string dir;     // temp folder of this test
    std::string home;    // dir + "/home/", with a final '/'
    std::string config;  // dir + "/Tolvane.ini"
};

}  // namespace tv::test
