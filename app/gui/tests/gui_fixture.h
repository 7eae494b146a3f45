// Shared set-up of the widget tests: a private settings file, no serial ports, the application
// object fresh, and the Qt view whose questions a script answers.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "inifile.h"
#include "portlin.h"
#include "qt_view.h"
#include "scripted_view.h"
#include "toolapp.h"

namespace tv::test {

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvane-gui-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        configPath = dir + "/Tolvane.ini";
        setenv("TOLVANE_CONFIG", configPath.c_str(), 1);
        setenv("TOLVANE_PORTS", "", 1);
        unsetenv("TOLVANE_HOME");
        App().Reset();
        App().view = &view;
        view.SetAnswerer(&script);
    }

    void TearDown() override {
        ComCloseAll();
        App().view = nullptr;
        App().Reset();
        ApplyQtLanguage(0);
        std::filesystem::remove_all(dir);
    }

    // The program's start-up with these arguments (settings, language library, logo, sockets).
    void StartUp(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "tolvane");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        App().StartUp(static_cast<int>(args.size()), argv.data());
    }

    // Stored settings as the program keeps them.
    void Store(const std::string& section, const std::string& key, const std::string& value) {
        IniFile ini = IniFile::Load(configPath);
        ini.Set(section, key, value);
        ASSERT_TRUE(ini.Save(configPath));
    }
    std::string Stored(const std::string& section, const std::string& key) {
        return IniFile::Load(configPath).GetString(section, key, "<none>");
    }

    static bool WaitFor(const std::function<bool()>& pred, int ms = 5000) { return QTest::qWaitFor(pred, ms); }

    // Runs `act` on each modal dialog that comes up (a message box, a file dialog...) for as long
    // as it returns true.
    static void WhileModal(std::function<bool(QWidget*)> act) {
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            if (!act(modal)) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }
    // Runs `act` once the next modal dialog is up.
    static void WhenModal(std::function<void(QWidget*)> act) {
        WhileModal([act](QWidget* modal) {
            act(modal);
            return false;
        });
    }

    // The button of a dialog with this text.
    static QAbstractButton* ButtonOf(QWidget* dialog, const QString& text) {
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    std::string dir, configPath;
    QtView view;
    ScriptedView script;
};

}  // namespace tv::test
