// Every page and dialog rendered in both languages. The pictures go to TOLVANE_SCREENSHOT_DIR
// when it is set (to look at them), else to a temporary folder.
#include "screenshots.h"

#include <QImage>

#include "gui_fixture.h"

namespace tv::test {
namespace {

using ScreenshotTest = GuiTest;

TEST_F(ScreenshotTest, EveryPageAndDialogInBothLanguages) {
    StartUp({"-serv"});
    const char* keep = std::getenv("TOLVANE_SCREENSHOT_DIR");
    QString folder = QString::fromStdString(keep && *keep ? std::string(keep) : dir + "/shots");
    QStringList files = WriteScreenshots(folder, view);
    QStringList names;
    for (const QString& f : files) names << f.section(QLatin1Char('/'), -1);
    for (const char* lang : {"de", "en"}) {
        for (const char* page : {"tab0_interface", "tab1_update", "tab2_teleservice", "tab3_language", "tab4_tuning",
                                 "tab5_multi", "tab6_quintra", "tab0_lagerupdate", "about", "protocol_empty",
                                 "protocol", "save_question", "menu_interface_0", "menu_teleservice_0"}) {
            QString name = QStringLiteral("%1_%2.png").arg(QLatin1String(lang), QLatin1String(page));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
    for (const QString& f : files) {
        QImage image(f);
        EXPECT_FALSE(image.isNull()) << f.toStdString();
        EXPECT_GT(image.width(), 50) << f.toStdString();
    }
    EXPECT_EQ(App().language, 0);  // the language in use before is back
    EXPECT_EQ(view.Answerer(), &script);
}

}  // namespace
}  // namespace tv::test
