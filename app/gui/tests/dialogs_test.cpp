// The dialogs "Protokoll" and "Info über Tolvane".
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "about_dialog.h"
#include "gui_fixture.h"
#include "protocol_dialog.h"

namespace tv::test {
namespace {

// Binary mode keeps "\r\n" exactly as written, so the test sees the dialog's line ends unchanged.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The list's item texts, in display order.
QStringList Lines(const QListWidget& list) {
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) lines << list.item(i)->text();
    return lines;
}

using DialogTest = GuiTest;

// With no trace lines, the list holds only the placeholder line; the save button is hidden and
// disabled, and OK accepts the dialog.
TEST_F(DialogTest, EmptyProtocolShowsItsLineAndNoSaveButton) {
    std::vector<std::string> trace;
    ProtocolDialog dialog(trace);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Protokoll");
    EXPECT_EQ(Lines(*dialog.List()), QStringList{"--> Keine Einträge imProtokoll <--"});
    EXPECT_FALSE(dialog.SaveButton()->isVisible());
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DialogTest, ProtocolShowsEveryLineAndSavesThemWithCrLf) {
    std::vector<std::string> trace = {"[00000] STX", "[00012] DLE", "[00031] Antwort ä"};
    ProtocolDialog dialog(trace);
    dialog.show();
    EXPECT_EQ(Lines(*dialog.List()), (QStringList{"[00000] STX", "[00012] DLE", "[00031] Antwort ä"}));
    ASSERT_TRUE(dialog.SaveButton()->isVisible());

    const std::string path = dir + "/Tolvane.LOG";
    { std::ofstream(path) << "ein alter, viel laengerer Inhalt der Datei\n"; }
    // The script answers each file dialog from this queue, one entry per click, in order.
    script.files.push_back(path);
    dialog.SaveButton()->click();
    EXPECT_EQ(ReadAll(path), "[00000] STX\r\n[00012] DLE\r\n[00031] Antwort ä\r\n");
    ASSERT_EQ(script.fileRequests.size(), 1u);
    const FileRequest& r = script.fileRequests[0];
    EXPECT_TRUE(r.save);
    EXPECT_TRUE(r.confirmOverwrite);
    EXPECT_EQ(r.defaultExt, ".LOG");
    EXPECT_EQ(r.fileName, "Tolvane.LOG");
    EXPECT_EQ(r.filter, "Logfile|*.LOG||");

    // A file that can't be created: nothing written, nothing shown; cancelled: nothing either.
    script.files.push_back(dir + "/missing/Tolvane.LOG");
    dialog.SaveButton()->click();
    script.files.push_back(std::nullopt);
    dialog.SaveButton()->click();
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(script.unanswered, 0);
}

// The model list carries the newest OS-file version per kind; the logo is drawn at (80, 35).
TEST_F(DialogTest, AboutBoxShowsVersionsAndTheLogo) {
    std::filesystem::create_directory(dir + "/BS");
    // Both "UP2" names count despite their different case, and the expected list shows V1.72 over
    // V1.68, so the higher number wins within a kind.
    for (const char* name : {"MPIV168.UP2", "mpiv172.up2", "MPIV105.UPL", "MPIV176.UPD"}) std::ofstream(dir + "/BS/" + name) << "x";
    App().commandLine = "-BS=" + dir + "/BS";

    App().logoLoaded = true;
    // A synthetic palette: entry i is 0x101010*i + 0x000f00, so i=2 gives 0x202f20. The pixel
    // formula makes neighbouring pixels differ.
    App().logoPalette.assign(kLogoColours, 0);
    for (int i = 0; i < kLogoColours; ++i) App().logoPalette[static_cast<size_t>(i)] = 0x101010u * static_cast<uint32_t>(i) + 0x000f00u;
    App().logoPixels.assign(static_cast<size_t>(kLogoStride) * kLogoHeight, 0);
    for (size_t i = 0; i < App().logoPixels.size(); ++i) App().logoPixels[i] = static_cast<uint8_t>(i * 37 + i / 96);

    AboutDialog about;
    about.show();
    EXPECT_EQ(about.windowTitle(), "Info über Tolvane");
    EXPECT_EQ(about.findChild<QLabel*>("version")->text(), "Tolvane Version 3.38");
    EXPECT_EQ(about.ModelList(),
              "\nFennic\t\tV1.76\nDraxel-Kabel\t\tV1.72\nTekkon\t\t\tV?.??\nSulvio-Kabel\t\tV1.72\n"
              "Quintra-Kabel\t\tV?.??\nModrix\t\tV?.??\nTelvar\t\tV?.??\nLanvor\t\tV1.05\nKetrel\t\t\tV?.??");

    QImage shot = about.grab().toImage();
    // The corners, the centre and one inner point, each compared with its palette colour at full
    // alpha, offset by the logo's position in the dialog.
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {189, 0}, {0, 101}, {95, 50}, {189, 101}, {37, 77}}) {
        QRgb expected = 0xff000000u | App().logoPalette[static_cast<size_t>(App().LogoPixel(x, y))];
        EXPECT_EQ(shot.pixel(AboutDialog::kLogoX + x, AboutDialog::kLogoY + y), expected) << x << "," << y;
    }
}

TEST_F(DialogTest, AboutBoxWithoutLogoOrFilesInEnglish) {
    App().commandLine = "-BS=" + dir + "/none";
    ASSERT_EQ(App().LoadLanguage(1), 1);
    AboutDialog about;
    EXPECT_EQ(about.windowTitle(), "About Tolvane");
    EXPECT_EQ(about.ModelList(),
              "\nFennic\t\tV?.??\nDraxel-Cable\t\tV?.??\nTekkon\t\t\tV?.??\nSulvio-Cable\t\tV?.??\n"
              "Quintra-Cable\t\tV?.??\nModrix\t\tV?.??\nTelvar\t\tV?.??\nLanvor\t\tV?.??\nKetrel\t\t\tV?.??");
}

}  // namespace
}  // namespace tv::test
