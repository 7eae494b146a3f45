// tolvane: the desktop program. Start-up (settings and language, logo, sockets), the main window
// run modally, shut-down (settings saved). "--screenshots DIR" renders every page and dialog in
// both languages to PNG files instead and exits.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main_dialog.h"
#include "qt_view.h"
#include "screenshots.h"
#include "scripted_view.h"
#include "toolapp.h"

int main(int argc, char** argv) {
    QString shots;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) {
            shots = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        args.push_back(argv[i]);
    }
    // Screenshots show the pages without touching the machine's serial ports.
    if (!shots.isEmpty()) setenv("TOLVANE_PORTS", "", 0);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    QApplication application(count, args.data());
    tv::QtView view;
    tv::ScriptedView script;  // screenshots: start-up messages are recorded, not waited for
    if (!shots.isEmpty()) view.SetAnswerer(&script);
    tv::App().view = &view;
    tv::App().StartUp(count, args.data());
    tv::ApplyQtLanguage(tv::App().language);

    int status = 0;
    if (!shots.isEmpty()) {
        for (const auto& m : script.messages) std::fprintf(stderr, "tolvane: %s\n", m.text.c_str());
        QStringList files = tv::WriteScreenshots(shots, view);
        for (const QString& f : files) std::printf("%s\n", f.toLocal8Bit().constData());
        status = files.isEmpty() ? 1 : 0;  // settings are left as they are
    } else {
        {
            tv::MainDialog dialog(view);
            view.SetDialogParent(&dialog);
            dialog.exec();
            view.SetDialogParent(nullptr);
        }
        tv::App().ShutDown();
    }
    tv::App().view = nullptr;
    return status;
}
