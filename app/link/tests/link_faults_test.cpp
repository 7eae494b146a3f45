// Answers that the simulator never gives, from a scripted peer: the program must refuse them,
// repeat, or wait as the protocol says.
#include <deque>
#include <regex>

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

// Command 32 (the rate change) takes any answer byte but NAK as done, since the answer may
// already come at the new rate; another command takes such a byte as a failed attempt.
TEST_F(LinkFaultTest, CommandAnswerBytesByCode) {
    struct Case {
        int code;
        uint8_t answer;
        int result;
        size_t frames;  // sent by the program
        bool nakSeen;
    };
    const Case cases[] = {
        {32, 0x7F, 1, 1, false},
        {32, kAck, 1, 1, false},
        {32, kNak, 1, 4, true},
        {128, 0x7F, 0, 4, false},
        {2, 0x7F, 0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << int(c.answer));
        LinkNakSeen() = false;
        size_t got = 0;
        PtyPeer peer([&](uint8_t) -> std::vector<uint8_t> {
            if (++got % 134 != 0) return {};
            return {c.answer};
        });
        Open(peer);
        std::vector<uint8_t> block(kBlockSize, 0x44);
        EXPECT_EQ(LinkCommand(c.code, 0x000100, block.data()), c.result);
        EXPECT_EQ(LinkNakSeen(), c.nakSeen);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(peer.Received().size(), c.frames * 134);
        ComCloseAll();
    }
}

// A scripted version partner: each STX and each request is answered from its queue (DLE when
// the queue is empty; 0 in a queue: no answer), and a taken request is followed by the record.
class VersionPeer {
public:
    VersionPeer(std::deque<uint8_t> toStx, std::deque<uint8_t> toRequest)
        : toStx_(std::move(toStx)), toRequest_(std::move(toRequest)),
          peer([this](uint8_t b) { return OnByte(b); }) {}

    std::vector<uint8_t> OnByte(uint8_t b) {
        switch (state_) {
            case State::Idle:
                if (b != kStx) return {};
                if (Take(toStx_) != kDle) return Answer();
                state_ = State::Request;
                count_ = 0;
                return {kDle};
            case State::Request:
                if (++count_ < 10) return {};
                state_ = State::Idle;
                if (Take(toRequest_) != kDle) return Answer();
                state_ = State::Record;
                return {kDle, kStx};
            case State::Record:
                state_ = State::Idle;
                return Framed(Bytes({0x01, 'U', 'V', '1', '.', '4', '1'}));
        }
        return {};
    }
    int Stx() {
        const auto r = peer.Received();
        return static_cast<int>(std::count(r.begin(), r.end(), kStx));
    }

private:
    // 0 in a queue stands for silence.
    std::vector<uint8_t> Answer() const { return last_ ? std::vector<uint8_t>{last_} : std::vector<uint8_t>{}; }
    uint8_t Take(std::deque<uint8_t>& q) {
        last_ = q.empty() ? kDle : q.front();
        if (!q.empty()) q.pop_front();
        return last_;
    }
    enum class State { Idle, Request, Record } state_ = State::Idle;
    std::deque<uint8_t> toStx_, toRequest_;
    uint8_t last_ = 0;
    int count_ = 0;

public:
    PtyPeer peer;
};

// NAK or "h" to the STX or to the request: the version request starts again from the STX, five
// tries in all; any other byte ends it at once.
TEST_F(LinkFaultTest, VersionRequestRepeatsAfterNakOrAnnouncement) {
    struct Case {
        const char* what;
        std::deque<uint8_t> toStx, toRequest;
        int result;
        int stx;  // STX sent by the program
    };
    const Case cases[] = {
        {"NAK and h to the STX", {kNak, 'h', kNak, 'h'}, {}, 1, 5},
        {"five refusals", {kNak, 'h', kNak, 'h', kNak}, {}, 0, 5},
        {"to the request as well", {kNak, 'h'}, {'h', kNak}, 1, 5},
        {"no answer to the STX", {0x00, kNak, 0x00}, {}, 1, 4},
        {"other byte to the STX", {'x'}, {}, 0, 1},
        {"other byte to the request", {}, {'x'}, 0, 1},
        {"no answer to the request", {}, {0x00}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VersionPeer v(c.toStx, c.toRequest);
        Open(v.peer);
        uint8_t record[11];
        std::memset(record, 0xAA, sizeof record);
        EXPECT_EQ(LinkReadVersion(record), c.result);
        if (c.result) {
            EXPECT_EQ(std::vector<uint8_t>(record, record + 8), Bytes({0x01, 'U', 'V', '1', '.', '4', '1', 0}));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(v.Stx(), c.stx);
        ComCloseAll();
    }
}

// Failures in the answer phase of a memory read end the attempt with their trace line; the
// next attempt sends the request again and takes the answer.
TEST_F(LinkFaultTest, ReadMemoryAnswerPhaseFailures) {
    const uint32_t address = 0x2000;
    std::vector<uint8_t> data(kBlockSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x20 + i % 64);  // no DLE
    std::vector<uint8_t> good = Bytes({0x01, 'U', 'R', 0x00, 0x00, 0x20, 0x00});
    good.insert(good.end(), data.begin(), data.end());
    std::vector<uint8_t> otherAddress = good;
    otherAddress[5] = 0x21;
    const std::vector<uint8_t> cut(good.begin(), good.end());  // header and data, no DLE ETX BCC
    struct Case {
        const char* what;
        std::vector<uint8_t> afterRequest;  // after the DLE that takes the request
        std::vector<uint8_t> frame;         // after the program's DLE to an STX
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"no STX", {}, {}, {"GM:Kein Zeiochen(STX) empfangen", "GM:lesen OK"}},
        {"another byte than STX", {'x'}, {}, {"GM:Kein STX empfangen", "GM:lesen OK"}},
        {"frame cut short", {kStx}, cut, {"GM:Keine Daten empfangen", "GM:Keine CS empfangen", "GM:lesen OK"}},
        {"another address", {kStx}, Framed(otherAddress), {"GM:Protokoll/Adresse falsch", "GM:lesen OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int requests = 0, count = 0;
        bool awaitDle = false;
        PtyPeer peer([&](uint8_t b) -> std::vector<uint8_t> {
            if (awaitDle && b == kDle) {
                awaitDle = false;
                return requests == 1 ? c.frame : Framed(good);
            }
            if (count == 0 && b != kStx) return {};
            if (++count == 1) return {kDle};
            if (count < 11) return {};
            count = 0;
            std::vector<uint8_t> answer = {kDle};
            const std::vector<uint8_t>& then = ++requests == 1 ? c.afterRequest : Bytes({kStx});
            answer.insert(answer.end(), then.begin(), then.end());
            awaitDle = !then.empty() && then[0] == kStx;
            return answer;
        });
        Open(peer);
        uint8_t out[kBlockSize] = {};
        TraceList trace;
        ASSERT_EQ(LinkReadMemory(address, out, &trace), 1);
        EXPECT_EQ(std::vector<uint8_t>(out, out + kBlockSize), data);
        std::vector<std::string> texts;
        for (const auto& line : trace) texts.push_back(std::regex_replace(line, std::regex(R"(^\[\d{5,}\] )"), ""));
        EXPECT_EQ(texts, c.trace);
        EXPECT_EQ(requests, 2);
        ComCloseAll();
    }
}

// SendTelegram: NAK to the STX starts the next attempt at once (after its own 250 ms), any other
// byte after a pause of 3000 ms.
TEST_F(LinkFaultTest, SendTelegramAfterNakAtOnceAfterAnotherBytePauses) {
    const std::vector<uint8_t> payload = Bytes({0x03, 0x46, 0x01});
    const size_t framedSize = 6;  // 03 46 01 DLE ETX BCC
    struct Case {
        uint8_t answer;
        long minGapMs, maxGapMs;  // from the first STX to the second, at the test time scale 20
    };
    for (Case c : {Case{kNak, 12, 140}, Case{'x', 160, 2000}}) {
        SCOPED_TRACE(int(c.answer));
        int stx = 0;
        size_t telegram = 0;
        PtyPeer peer([&](uint8_t b) -> std::vector<uint8_t> {
            if (telegram > 0) {
                if (--telegram == 0) return {kDle};
                return {};
            }
            if (b != kStx) return {};
            if (++stx == 1) return {c.answer};
            telegram = framedSize;
            return {kDle};
        });
        Open(peer);
        ScriptedView status;
        ASSERT_EQ(SendTelegram(payload.data(), payload.size(), &status), 1);
        EXPECT_EQ(status.TextsOf("status"), (std::vector<std::string>{"Prüfen ob Kabel mit 19.2kBaud ansprechbar",
                                                                        "Prüfen ob Kabel mit 38.4kBaud ansprechbar",
                                                                        "TS-Adapter"}));
        const auto got = peer.Received();
        const auto times = peer.ReceivedTimes();
        ASSERT_EQ(got.size(), 2 + framedSize);
        ASSERT_EQ(got[1], kStx);
        const long gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[1] - times[0]).count();
        EXPECT_GE(gap, c.minGapMs);
        EXPECT_LT(gap, c.maxGapMs);
        ComCloseAll();
    }
}

}  // namespace
}  // namespace tv::test
