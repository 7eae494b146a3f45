// The interface page's widgets over its logic, with a simulated adapter on a pseudo-terminal.
#include "interface_page_widget.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "gui_fixture.h"
#include "interface_page.h"
#include "lorvek_sim.h"
#include "main_dialog.h"

namespace tv::test {
namespace {

class InterfacePageWidgetTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        StartUp({"-serv"});  // direct connection: no access dialog
        ASSERT_TRUE(sim.Start());
        setenv("TOLVANE_PORTS", ("COM3=" + sim.SlavePath()).c_str(), 1);
    }
    void TearDown() override {
        sim.Stop();
        GuiTest::TearDown();
    }
    QString Status(int row) { return qobject_cast<QLabel*>(view.Control(iface::Status(row)))->text(); }

    lorvek::Simulator sim{lorvek::Config{}};
};

// The search repaints its rows as it goes, keeps the main window's buttons disabled while it runs
// and leaves the found port and rate in the boxes.
TEST_F(InterfacePageWidgetTest, SearchInTheMainWindowFindsTheAdapter) {
    MainDialog dialog(view);
    dialog.show();
    auto* page = qobject_cast<InterfacePageWidget*>(dialog.Page(0));
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->BaudBox()->isVisibleTo(page));
    EXPECT_EQ(page->PortBox()->count(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(view.Control(iface::Label(16)))->text(), "COM16");
    dialog.Tabs()->setCurrentIndex(0);

    // Sampled whenever the search lets events through.
    int samples = 0, exitEnabled = 0, otherEnabled = 0, row3Steps = 0;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        ++samples;
        exitEnabled += dialog.ExitButton()->isEnabled();
        otherEnabled += dialog.HelpButton()->isEnabled() + dialog.DirectButton()->isEnabled() +
                        page->SearchButton()->isEnabled() + page->PortBox()->isEnabled();
        row3Steps = std::max(row3Steps, qobject_cast<QProgressBar*>(view.Control(iface::Progress(3)))->value());
    });
    sampler.start();
    page->SearchButton()->click();
    sampler.stop();

    EXPECT_GT(samples, 10);
    EXPECT_EQ(exitEnabled, 0);
    EXPECT_EQ(otherEnabled, 0);
    EXPECT_GT(row3Steps, 0);  // the bar moved while the search ran
    EXPECT_TRUE(dialog.ExitButton()->isEnabled());
    EXPECT_TRUE(dialog.HelpButton()->isEnabled());
    EXPECT_TRUE(dialog.DirectButton()->isEnabled());
    EXPECT_TRUE(page->SearchButton()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    EXPECT_EQ(Status(3), "Kabel bei 19.2kBaud gefunden");
    EXPECT_FALSE(view.Control(iface::Row(3))->isEnabled());
    for (int row : {1, 2, 4, 16}) {
        EXPECT_EQ(Status(row), "eingestellter COM-Port existiert nicht") << row;
        EXPECT_FALSE(view.Control(iface::Row(row))->isEnabled()) << row;
        EXPECT_EQ(qobject_cast<QProgressBar*>(view.Control(iface::Progress(row)))->value(), 0);
    }
    EXPECT_EQ(page->PortBox()->currentText(), "COM3");
    EXPECT_EQ(view.GetText(iface::kBaudBox), "19.2kBaud");
    EXPECT_EQ(App().port, 2);
    EXPECT_EQ(sim.BytesFromProgram().front(), 0x02);  // the probe's STX reached the adapter
    if (const char* keep = std::getenv("TOLVANE_SCREENSHOT_DIR"); keep && *keep)
        dialog.grab().save(QString::fromUtf8(keep) + QStringLiteral("/de_tab0_interface_found.png"));

    // The Tele-Service box stores its answer; closing the window hands the boxes to the application.
    qobject_cast<QRadioButton*>(view.Control(iface::TeleService(0)))->click();
    EXPECT_EQ(App().tsVersion, 0);
    script.answers.push_back(Answer::No);
    dialog.ExitButton()->click();
    EXPECT_EQ(App().port, 2);
    EXPECT_EQ(App().linkBaud, 19200);
    EXPECT_TRUE(App().discard);
}

TEST_F(InterfacePageWidgetTest, ChoosingAPortInTheBoxSelectsIt) {
    App().port = -1;
    InterfacePageWidget page(view);
    ASSERT_EQ(page.PortBox()->count(), 1);
    EXPECT_EQ(view.GetText(iface::kPortBox), "");
    page.PortBox()->setCurrentIndex(0);
    emit page.PortBox()->activated(0);
    EXPECT_EQ(App().port, 2);
    EXPECT_TRUE(script.messages.empty());
}

}  // namespace
}  // namespace tv::test
