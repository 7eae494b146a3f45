// OpenLinkPort / CloseLinkPort on a real pseudo-terminal mapped as COM1.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "portlin.h"
#include "shell_fixture.h"
#include "strings.h"

namespace tv::test {
namespace {

class LinkPortTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        char name[256];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slavePath = name;
        setenv("TOLVANE_PORTS", ("COM1=" + slavePath).c_str(), 1);
        app.port = 0;
    }
    void TearDown() override {
        ComCloseAll();
        close(slave);
        close(master);
        ShellTest::TearDown();
    }
    int Open() { return app.OpenLinkPort(19200, 8, 'O', 1); }
    size_t Asked() const {
        size_t n = 0;
        for (const std::string& e : view.events) n += e == "choose Zugriff";
        return n;
    }

    int master = -1, slave = -1;
    std::string slavePath;
};

TEST_F(LinkPortTest, FirstOpenAsksLaterOnesDoNot) {
    view.choices = {0};
    ASSERT_EQ(Open(), 1);
    ASSERT_EQ(Asked(), 1u);
    const auto& m = view.messages.back();
    EXPECT_EQ(m.caption, "Zugriff");
    EXPECT_EQ(m.text, "Haben Sie den Fennic/HMI/TS-Adapter \ndirekt an eine COM-Schnittstelle oder \n"
                      "über ein TELE-NETWORK\nam PC angeschloßen?");
    EXPECT_EQ(app.connectionType, kConnDirect);
    EXPECT_EQ(app.linkBaud, 19200);
    EXPECT_TRUE(IsComInit(0));

    ASSERT_EQ(app.OpenLinkPort(38400, 8, 'E', 1), 1);  // re-opens: closes first, asks nothing
    EXPECT_EQ(Asked(), 1u);
    EXPECT_EQ(app.linkBaud, 38400);
    app.CloseLinkPort();
    EXPECT_FALSE(IsComInit(0));  // one open, one close: really closed
    EXPECT_EQ(view.unanswered, 0);
}

TEST_F(LinkPortTest, AnswerOfTheAccessDialogSetsTypeAndTimeouts) {
    struct Case {
        int choice;  // button index; -1 = dialog closed
        int result;
        int16_t type;
        int32_t longTimeout, charTimeout;
    };
    const Case cases[] = {
        {0, 1, kConnDirect, 60000, 2000},
        {1, 1, kConnTeleNetwork, 100000, 60000},
        {2, 0, kConnModem, 0, 0},  // MODEM without modem code
        {3, 0, kConnCancelled, 0, 0},
        {-1, 0, kConnCancelled, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        app.Reset();
        app.view = &view;
        app.port = 0;
        view.choices = {c.choice};
        EXPECT_EQ(Open(), c.result);
        EXPECT_EQ(app.connectionType, c.type);
        EXPECT_EQ(app.longTimeout, c.longTimeout);
        EXPECT_EQ(app.charTimeout, c.charTimeout);
        EXPECT_EQ(IsComInit(0), c.result);  // a failed open leaves the port closed
        EXPECT_FALSE(app.modemConnected);
        EXPECT_EQ(app.accessCancelled, c.type == kConnCancelled);
        ComCloseAll();
    }
    // After a cancel the next open asks again. Only an open that asked reports the cancel: a
    // missing port fails before the dialog, a preset type 2 is no answer of the user.
    app.Reset();
    app.view = &view;
    app.port = 0;
    view.choices = {3, 1};
    EXPECT_EQ(Open(), 0);
    EXPECT_TRUE(app.accessCancelled);
    app.port = 5;  // COM6: not in the map
    EXPECT_EQ(Open(), 0);
    EXPECT_FALSE(app.accessCancelled);
    EXPECT_EQ(app.connectionType, kConnCancelled);
    app.port = 0;
    app.connectionPreset = true;
    EXPECT_EQ(Open(), 0);
    EXPECT_FALSE(app.accessCancelled);
    app.connectionPreset = false;
    EXPECT_EQ(Open(), 1);
    EXPECT_FALSE(app.accessCancelled);
    EXPECT_EQ(app.connectionType, kConnTeleNetwork);
}

TEST_F(LinkPortTest, ServiceOptionsAndPresetSkipTheDialog) {
    struct Case {
        const char* commandLine;
        bool preset;
        int16_t presetType;
        int16_t type;
        int32_t charTimeout;
    };
    const Case cases[] = {
        {"-serv", false, kConnNone, kConnDirect, 2000},
        {"x-LAGERy", false, kConnNone, kConnDirect, 2000},
        {"-serv", true, kConnTeleNetwork, kConnDirect, 2000},  // the options come first
        {"", true, kConnTeleNetwork, kConnTeleNetwork, 60000},
        {"", true, kConnDirect, kConnDirect, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        app.Reset();
        app.view = &view;
        app.port = 0;
        app.commandLine = c.commandLine;
        app.connectionPreset = c.preset;
        app.connectionType = c.presetType;
        ASSERT_EQ(Open(), 1);
        EXPECT_EQ(app.connectionType, c.type);
        EXPECT_EQ(app.charTimeout, c.charTimeout);
        EXPECT_FALSE(app.connectionPreset);  // cleared once settled
        app.CloseLinkPort();
    }
    EXPECT_EQ(Asked(), 0u);
}

TEST_F(LinkPortTest, MissingOrBusyPortFailsWithItsErrorClass) {
    setenv("TOLVANE_PORTS", "COM2=/dev/null-no-such-tty", 1);
    EXPECT_EQ(Open(), 0);  // COM1 not in the map
    EXPECT_EQ(LastSystemError(), SysError::Missing);
    app.port = 1;
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(LastSystemError(), SysError::Missing);

    setenv("TOLVANE_PORTS", ("COM1=" + slavePath).c_str(), 1);
    app.port = 0;
    int other = open(slavePath.c_str(), O_RDWR | O_NOCTTY);  // another program holds the port
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(LastSystemError(), SysError::AccessDenied);
    EXPECT_FALSE(IsComInit(0));
    close(other);
    EXPECT_EQ(Asked(), 0u);  // the dialog comes only after the port opened

    app.port = -1;  // none chosen
    EXPECT_EQ(Open(), 0);
}

// The modem branch through a dialer that records what it was asked.
class TestDialer : public ModemDialer {
public:
    bool confirm = true, dialOk = true;
    int confirms = 0, dials = 0, hangUps = 0;
    bool portOpenWhenDialled = false;
    bool ConfirmCall(View&) override {
        ++confirms;
        return confirm;
    }
    bool Dial(View&, int16_t port) override {
        ++dials;
        portOpenWhenDialled = IsComInit(static_cast<uint16_t>(port));
        return dialOk;
    }
    void HangUp() override { ++hangUps; }
};

TEST_F(LinkPortTest, ModemChoiceConfirmsDialsAndKeepsThePort) {
    auto owned = std::make_unique<TestDialer>();
    TestDialer* dialer = owned.get();
    app.modemDialer = std::move(owned);
    view.choices = {2};
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(dialer->confirms, 1);
    EXPECT_EQ(dialer->dials, 1);
    EXPECT_TRUE(dialer->portOpenWhenDialled);
    EXPECT_TRUE(app.modemConnected);
    EXPECT_EQ(app.longTimeout, 100000);
    EXPECT_EQ(app.charTimeout, 60000);

    app.CloseLinkPort();  // the line stays up
    EXPECT_TRUE(IsComInit(0));
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(dialer->dials, 1);

    app.ShutDown();
    EXPECT_EQ(dialer->hangUps, 1);
    EXPECT_FALSE(app.modemConnected);
}

TEST_F(LinkPortTest, ModemFailuresCloseThePort) {
    struct Case {
        const char* name;
        bool confirm, dialOk, preset;
        int confirms, dials;
    };
    const Case cases[] = {
        {"call not confirmed", false, true, false, 1, 0},
        {"dialling fails", true, false, false, 1, 1},
        {"preset: no call dialog", false, false, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.Reset();
        app.view = &view;
        app.port = 0;
        auto owned = std::make_unique<TestDialer>();
        TestDialer* dialer = owned.get();
        dialer->confirm = c.confirm;
        dialer->dialOk = c.dialOk;
        app.modemDialer = std::move(owned);
        app.connectionPreset = c.preset;
        app.connectionType = kConnModem;
        view.choices = {2};
        EXPECT_EQ(Open(), 0);
        EXPECT_EQ(dialer->confirms, c.confirms);
        EXPECT_EQ(dialer->dials, c.dials);
        EXPECT_FALSE(IsComInit(0));
        EXPECT_FALSE(app.modemConnected);
        EXPECT_EQ(app.charTimeout, 0);
    }
}

// The last step of every open: the pacing setting goes to the port (the open itself clears it)
// and the receive queue is emptied, also of bytes that came while the access dialog was open or
// while a modem line kept the port open.
class LinkPortStepFiveTest : public LinkPortTest {
protected:
    // Bytes from the peer, once they are queued at the port.
    void PeerSends(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        int queued = 0;
        for (int i = 0; i < 500 && queued < static_cast<int>(bytes.size()); ++i) {
            ioctl(slave, FIONREAD, &queued);
            if (queued < static_cast<int>(bytes.size())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(queued, static_cast<int>(bytes.size()));
    }
    // What the port receives within 50 ms.
    std::string Received() {
        std::string got;
        uint8_t b = 0;
        while (ComWaitC(0, &b, 50)) got += static_cast<char>(b);
        return got;
    }
    // Milliseconds a block of 100 bytes takes to send; the peer reads it.
    double SendBlockMs() {
        const std::vector<uint8_t> block(100, 0x55);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ComTxBlock(0, block.data(), static_cast<int>(block.size())), 1);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        size_t drained = 0;
        uint8_t buf[256];
        for (pollfd p{master, POLLIN, 0}; drained < block.size() && poll(&p, 1, 1000) > 0;) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            drained += static_cast<size_t>(n);
        }
        EXPECT_EQ(drained, block.size());
        return ms;
    }
    void SetUp() override {
        LinkPortTest::SetUp();
        termios t{};  // the peer's bytes stay bytes until the program opens the port
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    }
};

// A view whose access dialog is answered after the adapter has talked.
class TalkingPeerView : public ScriptedView {
public:
    std::function<void()> duringDialog;
    int Choose(std::string_view caption, std::string_view text, const std::vector<std::string>& buttons) override {
        if (duringDialog) duringDialog();
        return ScriptedView::Choose(caption, text, buttons);
    }
};

TEST_F(LinkPortStepFiveTest, PacingIsSetAfterEveryOpen) {
    // 100 paced bytes pause 1/666 s after each: 150 ms at least; unpaced they leave at once.
    constexpr double kPacedMinMs = 100 * 1000.0 / 666;
    constexpr double kUnpacedMaxMs = 100;
    app.commandLine = "-serv";
    struct Case {
        uint8_t pacing;
        bool paced;
    };
    for (const Case c : {Case{2, true}, Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.pacing);
        app.pacing = c.pacing;
        for (int open = 0; open < 2; ++open) {  // the first open and a re-open
            ASSERT_EQ(Open(), 1);
            const double ms = SendBlockMs();
            if (c.paced) EXPECT_GE(ms, kPacedMinMs) << "open " << open;
            else EXPECT_LT(ms, kUnpacedMaxMs) << "open " << open;
        }
        app.CloseLinkPort();
    }
}

TEST_F(LinkPortStepFiveTest, BytesQueuedBeforeTheOpenEndsAreDiscarded) {
    TalkingPeerView talking;
    talking.choices = {0};
    talking.duringDialog = [&] { PeerSends("boot\r\n"); };
    app.view = &talking;
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(Received(), "");
    PeerSends("Z");  // later bytes come through
    EXPECT_EQ(Received(), "Z");

    // A modem line keeps the port open: the re-open only counts up, the clear still empties it.
    app.Reset();
    auto owned = std::make_unique<TestDialer>();
    app.modemDialer = std::move(owned);
    app.view = &view;
    app.port = 0;
    view.choices = {2};
    ASSERT_EQ(Open(), 1);
    ASSERT_TRUE(app.modemConnected);
    PeerSends("RING\r\n");
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(Received(), "");
    PeerSends("OK");
    EXPECT_EQ(Received(), "OK");
}

TEST_F(LinkPortTest, ShutDownClosesTheOpenPort) {
    app.commandLine = "-serv";
    ASSERT_EQ(Open(), 1);
    app.ShutDown();
    EXPECT_FALSE(IsComInit(0));
    EXPECT_NE(ConfigText().find("\nSchnittstelle=0\n"), std::string::npos);
}

}  // namespace
}  // namespace tv::test
