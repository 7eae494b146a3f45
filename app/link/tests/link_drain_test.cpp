// The drain after a failed command attempt: bytes are read and dropped until the line stays quiet
// for a second or a NAK comes, and only then is the command sent again. The tests tell "quiet"
// from "still talking" by real time, so they run at a small time scale (the quiet second is half
// a second here).
#include "link_fixture.h"

namespace tv::test {
namespace {

using Clock = std::chrono::steady_clock;

class LinkDrainTest : public LinkFixture {
protected:
    // A partner that answers the first command frame with another byte than ACK or NAK and every
    // later one with ACK.
    static PtyPeer::Handler FirstRefused() {
        return [frames = 0, got = size_t{0}](uint8_t) mutable -> std::vector<uint8_t> {
            if (++got % 134 != 0) return {};
            return {++frames == 1 ? uint8_t{'x'} : kAck};
        };
    }
    void Open(const PtyPeer& peer) {
        setenv("TOLVANE_PORTS", ("COM1=" + peer.path).c_str(), 1);
        App().port = 0;
        ASSERT_EQ(App().OpenLinkPort(19200, 8, 'O', 1), 1);
    }
    // Arrival of the second command frame.
    static Clock::time_point SecondFrame(PtyPeer& peer) {
        EXPECT_TRUE(WaitUntil([&] { return peer.Received().size() > 134; }));
        const auto times = peer.ReceivedTimes();
        return times.size() > 134 ? times[134] : Clock::time_point{};
    }
};

// The adapter goes on talking after its wrong answer: the command is sent again only after the
// talk has ended.
TEST_F(LinkDrainTest, CommandWaitsUntilTheLineIsQuiet) {
    PtyPeer peer(FirstRefused());
    Open(peer);
    Clock::time_point lastTalk;
    std::thread talk([&] {
        if (!WaitUntil([&] { return peer.Received().size() >= 134; })) return;
        for (int i = 0; i < 12; ++i) {  // a byte every 50 ms for 600 ms
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            peer.Write({'y'});
        }
        lastTalk = Clock::now();
    });
    std::vector<uint8_t> block(kBlockSize, 0x11);
    EXPECT_EQ(LinkCommand(128, 0x000200, block.data()), 1);
    talk.join();
    EXPECT_GT(SecondFrame(peer), lastTalk);
    EXPECT_EQ(peer.Received().size(), 2u * 134);
}

// A NAK ends the drain at once, although the adapter goes on talking.
TEST_F(LinkDrainTest, NakEndsTheDrain) {
    PtyPeer peer(FirstRefused());
    Open(peer);
    Clock::time_point nakAt;
    std::atomic<bool> stop{false};
    std::thread talk([&] {
        if (!WaitUntil([&] { return peer.Received().size() >= 134; })) return;
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            peer.Write({'y'});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        nakAt = Clock::now();
        peer.Write({kNak});
        // Talk on for up to three seconds, until the command comes again.
        for (int i = 0; i < 60 && peer.Received().size() <= 134; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (peer.Received().size() <= 134) peer.Write({'z'});
        }
    });
    std::vector<uint8_t> block(kBlockSize, 0x11);
    EXPECT_EQ(LinkCommand(128, 0x000200, block.data()), 1);
    talk.join();
    const Clock::time_point second = SecondFrame(peer);
    EXPECT_GT(second, nakAt);
    EXPECT_LT(second - nakAt, std::chrono::milliseconds(400));
    EXPECT_FALSE(LinkNakSeen());  // a NAK while draining is no answer to the command
}

}  // namespace
}  // namespace tv::test
