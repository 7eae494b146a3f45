// Answers that the simulator never gives, from a scripted peer: the program must refuse them.
#include "link_fixture.h"

namespace tv::test {
namespace {

class LinkFaultTest : public LinkFixture {
protected:
    void Open(const PtyPeer& peer) {
        setenv("TOLVANE_PORTS", ("COM1=" + peer.path).c_str(), 1);
        App().port = 0;
        ASSERT_EQ(App().OpenLinkPort(19200, 8, 'O', 1), 1);
    }
};

// A version record cut short whose bytes still XOR to zero is refused with NAK, and the caller's
// record stays as it was.
TEST_F(LinkFaultTest, ShortVersionRecordIsRefused) {
    int count = 0;
    PtyPeer peer([&](uint8_t) -> std::vector<uint8_t> {
        ++count;
        if (count == 1) return {kDle};            // the STX
        if (count == 11) return {kDle, kStx};     // the request and its BCC
        if (count == 12) return {0x01, 'U', 'T'};  // 01 ^ 55 ^ 54 = 0
        return {};
    });
    Open(peer);
    uint8_t record[11];
    std::memset(record, 0xAA, sizeof record);
    EXPECT_EQ(LinkReadVersion(record), 0);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 11), std::vector<uint8_t>(11, 0xAA));
    ASSERT_TRUE(WaitUntil([&] { return peer.Received().size() >= 13; }));
    EXPECT_EQ(peer.Received()[12], kNak);
}

// A read whose answer frame carries no data (a command byte other than 8, 16 or 64) is
// acknowledged, but gives the caller nothing: the attempt counts as failed.
TEST_F(LinkFaultTest, CommandAnswerWithoutDataIsNoSuccess) {
    std::vector<uint8_t> frame;
    PtyPeer peer([&](uint8_t b) -> std::vector<uint8_t> {
        if (frame.empty() && b != 0x40) return {};  // the program's ACK after the answer
        frame.push_back(b);
        if (frame.size() < 6) return {};
        frame.clear();
        return {kAck, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08};  // command 0, address 000800, sum 0008
    });
    Open(peer);
    uint8_t buffer[kBlockSize];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(LinkCommand(64, 0x800, buffer), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + kBlockSize), std::vector<uint8_t>(kBlockSize, 0x5A));
    EXPECT_FALSE(LinkNakSeen());
    // Four requests, each answer acknowledged.
    const auto request = Bytes({0x40, 0x00, 0x08, 0x00, 0x00, 0x48, kAck});
    ASSERT_TRUE(WaitUntil([&] { return peer.Received().size() >= 4 * request.size(); }));
    const auto got = peer.Received();
    ASSERT_EQ(got.size(), 4 * request.size());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + i * 7, got.begin() + (i + 1) * 7), request) << i;
}

}  // namespace
}  // namespace tv::test
