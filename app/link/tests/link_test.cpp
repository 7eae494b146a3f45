// The link operations against a simulated adapter on a pseudo-terminal.
#include <regex>

#include "link_fixture.h"

namespace tv::test {
namespace {

using lorvek::Config;
using lorvek::Model;

// Trace lines without their "[nnnnn] " time prefix.
std::vector<std::string> TraceTexts(const TraceList& trace) {
    std::vector<std::string> out;
    static const std::regex prefix(R"(^\[\d{5,}\] )");
    for (const auto& line : trace) out.push_back(std::regex_replace(line, prefix, ""));
    return out;
}

std::vector<uint8_t> Pattern(uint8_t seed) {
    std::vector<uint8_t> v(kBlockSize);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

class LinkTest : public LinkFixture {};

TEST_F(LinkTest, VersionRequestBytesAndRecordOfBothGenerations) {
    struct Case {
        Model model;
        std::vector<uint8_t> record;  // what the caller gets, zero in place of the DLE
    };
    const Case cases[] = {
        {Model::Fennic, Bytes({0x01, 'U', 'V', '1', '.', '4', '1', 0})},
        {Model::Draxel, Bytes({0x01, 'U', 'h', '0', '1', '.', '7', '6', 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lorvek::ModelName(c.model));
        Config config;
        config.model = c.model;
        config.version = c.model == Model::Fennic ? "1.41" : "1.76";
        lorvek::Simulator& sim = OpenSim(config);
        uint8_t record[11];
        std::memset(record, 0xAA, sizeof record);
        ASSERT_EQ(LinkReadVersion(record), 1);
        EXPECT_EQ(std::vector<uint8_t>(record, record + c.record.size()), c.record);
        // STX, the request with its BCC 0x11, DLE to the adapter's STX, DLE for the record.
        EXPECT_EQ(FromProgram(sim, 13),
                  Bytes({0x02, 0x01, 0x55, 0x56, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03, 0x11, 0x10, 0x10}));
        ComCloseAll();
    }
}

TEST_F(LinkTest, ReadMemoryDoublesDleInAddressAndCollapsesItInData) {
    lorvek::Simulator& sim = OpenSim();
    std::vector<uint8_t> data = Pattern(1);
    data[0] = kDle;
    data[1] = kDle;
    data[127] = kDle;
    data[64] = kEtx;
    const uint32_t address = 0x00011000;  // 00 01 10 00
    sim.WriteMemory(address, data);

    uint8_t out[kBlockSize] = {};
    TraceList trace;
    ASSERT_EQ(LinkReadMemory(address, out, &trace), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kBlockSize), data);
    EXPECT_EQ(TraceTexts(trace), std::vector<std::string>{"GM:lesen OK"});

    // 0x14 = XOR of 01 55 52 00 01 10 10 00 10 03.
    EXPECT_EQ(FromProgram(sim, 15),
              Bytes({0x02, 0x01, 0x55, 0x52, 0x00, 0x01, 0x10, 0x10, 0x00, 0x10, 0x03, 0x14, 0x10, 0x10}));
    // The answer carried the data DLEs doubled.
    const auto toProgram = sim.BytesToProgram();
    const std::vector<uint8_t> doubledStart = Bytes({0x01, 'U', 'R', 0x00, 0x01, 0x10, 0x10, 0x00, 0x10, 0x10, 0x10, 0x10});
    EXPECT_NE(std::search(toProgram.begin(), toProgram.end(), doubledStart.begin(), doubledStart.end()),
              toProgram.end());
}

TEST_F(LinkTest, ReadMemoryAnswersBadBccWithNakAndTakesTheRepeatedFrame) {
    lorvek::Simulator& sim = OpenSim();
    const std::vector<uint8_t> data = Pattern(9);
    sim.WriteMemory(0x2000, data);
    sim.CorruptNextBcc();

    uint8_t out[kBlockSize] = {};
    TraceList trace;
    ASSERT_EQ(LinkReadMemory(0x2000, out, &trace), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kBlockSize), data);
    EXPECT_EQ(TraceTexts(trace), (std::vector<std::string>{"GM:CS falsch => NAK", "GM:lesen OK"}));
    // One request only: NAK, then DLE to the repeated frame's STX and the final DLE.
    const auto sent = FromProgram(sim, 15);
    ASSERT_EQ(sent.size(), 15u);
    EXPECT_EQ(sent[0], kStx);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 11, sent.end()), Bytes({0x10, 0x15, 0x10, 0x10}));
}

// The adapter sends its own STX at the moment of the request (it repeats the answer it last
// sent): the PC yields, takes that frame, and keeps it when its header is the one requested. A
// wrong BCC is answered with NAK and the adapter's repeat is taken, as for an answer frame.
TEST_F(LinkTest, ReadMemoryYieldsToTheAdaptersOwnStx) {
    struct Case {
        uint32_t previous;  // address the adapter answered last
        bool badBcc;
        std::vector<std::string> trace;
        size_t requests;    // request frames the PC sent
    };
    const Case cases[] = {
        {0x3180, false, {"GM:LESEN OK"}, 0},
        {0x3180, true, {"GM:Checksumme nicht korrekt", "GM:LESEN OK"}, 0},
        {0x1000, false, {"GM:Protokoll falsch (Adr)", "GM:lesen OK"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous);
        lorvek::Simulator& sim = OpenSim();
        const std::vector<uint8_t> data = Pattern(3);
        sim.WriteMemory(0x3180, data);
        uint8_t out[kBlockSize] = {};
        ASSERT_EQ(LinkReadMemory(c.previous, out, nullptr), 1);
        sim.ClearTranscript();
        sim.CollideNextStx();
        if (c.badBcc) sim.CorruptNextBcc();

        std::memset(out, 0, sizeof out);
        TraceList trace;
        ASSERT_EQ(LinkReadMemory(0x3180, out, &trace), 1);
        EXPECT_EQ(std::vector<uint8_t>(out, out + kBlockSize), data);
        EXPECT_EQ(TraceTexts(trace), c.trace);
        size_t requests = 0;
        const auto sent = FromProgram(sim, 3);
        for (size_t i = 0; i + 2 < sent.size(); ++i)
            if (sent[i] == 0x01 && sent[i + 1] == 'U' && sent[i + 2] == 'R') ++requests;
        EXPECT_EQ(requests, c.requests);
        ComCloseAll();
    }
}

TEST_F(LinkTest, ReadMemoryFromSilentAdapterTracesEveryAttempt) {
    lorvek::Simulator& sim = OpenSim();
    sim.SetSilent(true);
    uint8_t out[kBlockSize] = {};
    TraceList trace;
    EXPECT_EQ(LinkReadMemory(0, out, &trace), 0);
    EXPECT_EQ(TraceTexts(trace), std::vector<std::string>(4, "GM:Kein Zeichen(DLE/STX) empfangen"));
    EXPECT_EQ(FromProgram(sim, 4), Bytes({0x02, 0x02, 0x02, 0x02}));
}

TEST_F(LinkTest, CommandEndWithoutAnswerSucceedsAfterOneFrame) {
    lorvek::Simulator& sim = OpenSim();
    sim.SetSilent(true);
    EXPECT_EQ(LinkCommand(4, 0x000200, nullptr), 1);
    EXPECT_EQ(FromProgram(sim, 6), Bytes({0x04, 0x00, 0x02, 0x00, 0x00, 0x06}));
    EXPECT_FALSE(LinkNakSeen());
}

TEST_F(LinkTest, CommandWithoutBufferIsRefusedUnlessEnd) {
    lorvek::Simulator& sim = OpenSim();
    EXPECT_EQ(LinkCommand(64, 0, nullptr), 0);
    EXPECT_EQ(LinkCommand(128, 0, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sim.BytesFromProgram().empty());
}

TEST_F(LinkTest, CommandWriteAndReadBack) {
    lorvek::Simulator& sim = OpenSim();
    std::vector<uint8_t> data = Pattern(0x40);
    ASSERT_EQ(LinkCommand(128, 0x001000, data.data()), 1);
    EXPECT_EQ(sim.ReadMemory(0x1000, kBlockSize), data);
    // code, address, data, sum of all, high byte first
    const auto sent = FromProgram(sim, 134);
    ASSERT_EQ(sent.size(), 134u);
    uint32_t sum = 0x80 + 0x10;
    for (uint8_t b : data) sum += b;
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 4), Bytes({0x80, 0x00, 0x10, 0x00}));
    EXPECT_EQ(sent[132], static_cast<uint8_t>(sum >> 8));
    EXPECT_EQ(sent[133], static_cast<uint8_t>(sum));

    sim.ClearTranscript();
    uint8_t back[kBlockSize] = {};
    ASSERT_EQ(LinkCommand(64, 0x001000, back), 1);
    EXPECT_EQ(std::vector<uint8_t>(back, back + kBlockSize), data);
    // the request, then ACK for the answer frame
    EXPECT_EQ(FromProgram(sim, 7), Bytes({0x40, 0x00, 0x10, 0x00, 0x00, 0x50, kAck}));
}

TEST_F(LinkTest, CommandRepeatsAfterNakAndRaisesTheNakFlag) {
    lorvek::Simulator& sim = OpenSim();
    const std::vector<uint8_t> data = Pattern(5);
    sim.WriteMemory(0x800, data);
    sim.NakNextFrames(2);
    uint8_t out[kBlockSize] = {};
    EXPECT_EQ(LinkCommand(64, 0x800, out), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kBlockSize), data);
    EXPECT_TRUE(LinkNakSeen());
    const auto frame = Bytes({0x40, 0x00, 0x08, 0x00, 0x00, 0x48});
    auto sent = FromProgram(sim, 19);
    ASSERT_EQ(sent.size(), 19u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 6 * i, sent.begin() + 6 * (i + 1)), frame) << "frame " << i;
}

TEST_F(LinkTest, CommandNakedFourTimesReportsSuccessWithTheNakFlag) {
    lorvek::Simulator& sim = OpenSim();
    sim.NakNextFrames(4);
    std::vector<uint8_t> data = Pattern(7);
    EXPECT_EQ(LinkCommand(128, 0x1000, data.data()), 1);
    EXPECT_TRUE(LinkNakSeen());
    EXPECT_EQ(FromProgram(sim, 4 * 134).size(), 4u * 134);
    EXPECT_NE(sim.ReadMemory(0x1000, kBlockSize), data);
}

TEST_F(LinkTest, CommandWithoutAnyAnswerFailsAfterFourFrames) {
    lorvek::Simulator& sim = OpenSim();
    sim.SetSilent(true);
    std::vector<uint8_t> data = Pattern(7);
    EXPECT_EQ(LinkCommand(128, 0x1000, data.data()), 0);
    EXPECT_FALSE(LinkNakSeen());
    EXPECT_EQ(FromProgram(sim, 4 * 134).size(), 4u * 134);
}

TEST_F(LinkTest, WriteBlockSendsAddressDataAndDataSum) {
    lorvek::Simulator& sim = OpenSim();
    sim.ExpectBlockWrites(true);
    const std::vector<uint8_t> data = Pattern(0x90);
    ASSERT_EQ(LinkWriteBlock(0x012380, data.data()), 1);
    EXPECT_EQ(sim.ReadMemory(0x012380, kBlockSize), data);
    const auto sent = FromProgram(sim, 133);
    ASSERT_EQ(sent.size(), 133u);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 3), Bytes({0x01, 0x23, 0x80}));
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 3, sent.begin() + 131), data);
    const uint32_t sum = LinkChecksum(data.data(), data.size(), 0);
    EXPECT_EQ(sent[131], static_cast<uint8_t>(sum >> 8));
    EXPECT_EQ(sent[132], static_cast<uint8_t>(sum));
    EXPECT_EQ(IsComInit(0), 1);
}

TEST_F(LinkTest, WriteBlockWithoutAnswerFailsAtOnceAndClosesThePort) {
    lorvek::Simulator& sim = OpenSim();
    sim.ExpectBlockWrites(true);
    sim.SetSilent(true);
    const std::vector<uint8_t> data = Pattern(1);
    EXPECT_EQ(LinkWriteBlock(0x4000, data.data()), 0);
    EXPECT_EQ(IsComInit(0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sim.BytesFromProgram().size(), 133u);  // no second send
}

TEST_F(LinkTest, WriteBlockRefusedFourTimesClosesThePort) {
    lorvek::Simulator& sim = OpenSim();
    sim.ExpectBlockWrites(true);
    sim.NakNextFrames(4);
    const std::vector<uint8_t> data = Pattern(1);
    EXPECT_EQ(LinkWriteBlock(0x4000, data.data()), 0);
    EXPECT_EQ(IsComInit(0), 0);
    EXPECT_EQ(FromProgram(sim, 4 * 133).size(), 4u * 133);
}

TEST_F(LinkTest, TelegramBothWays) {
    lorvek::Simulator& sim = OpenSim();
    const std::vector<uint8_t> reply = Bytes({0x03, 0x10, 0x41, 0x10});
    sim.SetTelegramHandler([&](const std::vector<uint8_t>&, std::vector<uint8_t>& out) {
        out = reply;
        return true;
    });
    const std::vector<uint8_t> payload = Bytes({0x03, 0x46, 0x10, 0x00, 0x7F});
    ScriptedView status;
    ASSERT_EQ(SendTelegram(payload.data(), payload.size(), &status), 1);
    EXPECT_EQ(status.TextsOf("status"),
              (std::vector<std::string>{"Prüfen ob Kabel mit 19.2kBaud ansprechbar", "TS-Adapter"}));
    ASSERT_FALSE(sim.ReceivedTelegrams().empty());
    EXPECT_EQ(sim.ReceivedTelegrams().back(), payload);
    // STX, then the payload with its DLE doubled, DLE ETX and the XOR of it all.
    const auto framed = Bytes({0x03, 0x46, 0x10, 0x10, 0x00, 0x7F, 0x10, 0x03});
    auto sent = FromProgram(sim, 10);
    ASSERT_GE(sent.size(), 10u);
    EXPECT_EQ(sent[0], kStx);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 1, sent.begin() + 9), framed);
    EXPECT_EQ(sent[9], LinkChecksum(framed.data(), framed.size(), 1));

    // The adapter's reply: a doubled DLE stored once, the closing DLE as the last byte.
    uint8_t buffer[64];
    size_t length = 0;
    ASSERT_EQ(ReceiveTelegram(buffer, sizeof buffer, &length, 2000), 1);
    std::vector<uint8_t> expected = reply;
    expected.push_back(kDle);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), expected);
}

TEST_F(LinkTest, ReceiveTelegramLongerThanTheBufferIsRefused) {
    lorvek::Simulator& sim = OpenSim();
    sim.QueueTelegram(std::vector<uint8_t>(40, 0x55));
    uint8_t buffer[16];
    size_t length = 99;
    EXPECT_EQ(ReceiveTelegram(buffer, sizeof buffer, &length, 2000), 0);
    EXPECT_EQ(length, 0u);
    auto sent = FromProgram(sim, 2);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], kDle);
    EXPECT_EQ(sent[1], kNak);
}

TEST_F(LinkTest, SendTelegramToSilentAdapterGivesUpAfterFourAttempts) {
    lorvek::Simulator& sim = OpenSim();
    sim.SetSilent(true);
    const auto payload = Bytes({0x03, 0x01});
    ScriptedView status;
    EXPECT_EQ(SendTelegram(payload.data(), payload.size(), &status), 0);
    EXPECT_EQ(FromProgram(sim, 4), Bytes({kStx, kStx, kStx, kStx}));
    const std::string nothing = "Kein Zeichen von COM bekommen";
    EXPECT_EQ(status.TextsOf("status"),
              (std::vector<std::string>{"Prüfen ob Kabel mit 19.2kBaud ansprechbar", nothing,
                                        "Prüfen ob Kabel mit 38.4kBaud ansprechbar", nothing,
                                        "Prüfen ob Kabel mit 57.6kBaud ansprechbar", nothing,
                                        "Prüfen ob Kabel mit 57.6kBaud ansprechbar", nothing}));
}

// An adapter that announces itself ("h", the hardware code, four characters) instead of taking
// the command: the announcement is answered with "b", and the next attempt is taken.
TEST_F(LinkTest, CommandAnswersAnAnnouncementWithBAndRepeats) {
    Config config;
    config.bootLoader = true;  // announces "h0..RL" until it is answered
    lorvek::Simulator& sim = OpenSim(config);
    const std::vector<uint8_t> data = Pattern(0x21);
    sim.WriteMemory(0x1000, data);
    uint8_t out[kBlockSize] = {};
    ASSERT_EQ(LinkCommand(64, 0x1000, out), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kBlockSize), data);
    EXPECT_FALSE(LinkNakSeen());
    const auto frame = Bytes({0x40, 0x00, 0x10, 0x00, 0x00, 0x50});
    std::vector<uint8_t> expected = frame;
    expected.push_back('b');
    expected.insert(expected.end(), frame.begin(), frame.end());
    expected.push_back(kAck);
    EXPECT_EQ(FromProgram(sim, expected.size()), expected);
}

// An answer frame whose checksum is wrong is refused with NAK, and the command is sent again.
TEST_F(LinkTest, CommandAnswerWithBadChecksumIsRefusedAndTheCommandRepeated) {
    lorvek::Simulator& sim = OpenSim();
    const std::vector<uint8_t> data = Pattern(0x33);
    sim.WriteMemory(0x2080, data);
    sim.CorruptNextBcc();
    uint8_t out[kBlockSize] = {};
    ASSERT_EQ(LinkCommand(64, 0x2080, out), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kBlockSize), data);
    EXPECT_FALSE(LinkNakSeen());  // only a NAK of the adapter raises it
    const auto frame = Bytes({0x40, 0x00, 0x20, 0x80, 0x00, 0xE0});
    std::vector<uint8_t> expected = frame;
    expected.push_back(kNak);
    expected.insert(expected.end(), frame.begin(), frame.end());
    expected.push_back(kAck);
    EXPECT_EQ(FromProgram(sim, expected.size()), expected);
}

// A version request answered with NAK is repeated from the STX, at most four times; the first
// try goes out unpaced, every repetition with the pacing setting (a pause after each byte).
TEST_F(LinkTest, VersionRequestRepeatsAfterNakAndPacesTheRepetitions) {
    const std::vector<uint8_t> request = Bytes({0x02, 0x01, 0x55, 0x56, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03, 0x11});
    struct Case {
        int naks;
        int result;
    };
    for (Case c : {Case{4, 1}, Case{5, 0}}) {
        SCOPED_TRACE(c.naks);
        lorvek::Simulator& sim = OpenSim();
        ASSERT_EQ(App().pacing, 2);
        sim.NakNextFrames(c.naks);
        uint8_t record[11] = {};
        EXPECT_EQ(LinkReadVersion(record), c.result);
        // Five tries in all: each STX and the request; after the last, DLE to the record's STX
        // and DLE for the record.
        std::vector<uint8_t> expected;
        for (int i = 0; i < 5; ++i) expected.insert(expected.end(), request.begin(), request.end());
        if (c.result) expected.insert(expected.end(), {kDle, kDle});
        EXPECT_EQ(FromProgram(sim, expected.size()), expected);
        if (c.result) {
            EXPECT_EQ(std::vector<uint8_t>(record, record + 9), Bytes({0x01, 'U', 'h', '0', '1', '.', '7', '6', 0}));
        }

        // Arrival times at the adapter of the nine frame bytes before the BCC: in one block on
        // the first try, paced (about 1.5 ms after each byte) on the second.
        std::vector<uint64_t> times;
        for (const lorvek::TranscriptByte& t : sim.Transcript())
            if (t.fromProgram) times.push_back(t.timeUs);
        ASSERT_GE(times.size(), 2 * request.size());
        const uint64_t firstSpan = times[9] - times[1];
        const uint64_t secondSpan = times[request.size() + 9] - times[request.size() + 1];
        EXPECT_LT(firstSpan, 5000u);
        EXPECT_GE(secondSpan, 8 * 1400u);
        ComCloseAll();
    }
}

// SendTelegram: the adapter's own STX at the same moment is answered with DLE and its telegram
// taken; a telegram the adapter refuses with NAK is sent again in the next attempt.
TEST_F(LinkTest, SendTelegramYieldsToTheAdapterAndRepeatsARefusedTelegram) {
    const std::vector<uint8_t> payload = Bytes({0x03, 0x46, 0x01});
    const auto framed = Bytes({0x03, 0x46, 0x01, 0x10, 0x03, 0x03 ^ 0x46 ^ 0x01 ^ 0x10 ^ 0x03});
    const std::string probe19 = "Prüfen ob Kabel mit 19.2kBaud ansprechbar";
    const std::string probe38 = "Prüfen ob Kabel mit 38.4kBaud ansprechbar";
    struct Case {
        const char* what;
        bool collide;
        std::vector<uint8_t> sent;  // by the program
        size_t received;            // telegrams the adapter took
    };
    std::vector<uint8_t> collided = {kStx, kDle, kDle, kStx};
    collided.insert(collided.end(), framed.begin(), framed.end());
    std::vector<uint8_t> refused = {kStx};
    refused.insert(refused.end(), framed.begin(), framed.end());
    refused.push_back(kStx);
    refused.insert(refused.end(), framed.begin(), framed.end());
    const Case cases[] = {{"collision", true, collided, 1}, {"NAK", false, refused, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lorvek::Simulator& sim = OpenSim();
        if (c.collide) {
            sim.CollideNextStx();
        } else {
            sim.NakNextFrames(1);
        }
        ScriptedView status;
        ASSERT_EQ(SendTelegram(payload.data(), payload.size(), &status), 1);
        EXPECT_EQ(status.TextsOf("status"), (std::vector<std::string>{probe19, probe38, "TS-Adapter"}));
        EXPECT_EQ(FromProgram(sim, c.sent.size()), c.sent);
        EXPECT_EQ(sim.ReceivedTelegrams(), std::vector<std::vector<uint8_t>>(c.received, payload));
        ComCloseAll();
    }
}

TEST(LinkTraceTest, FormatsTheTimeSinceThePreviousLine) {
    LinkTraceReset();
    LinkTrace(nullptr, "nowhere");  // nothing happens, the clock doesn't start
    ComDelay(30);
    TraceList list;
    LinkTrace(&list, "first");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], "first");  // the first line counts from itself
    ComDelay(120);
    LinkTrace(&list, "second");
    ASSERT_EQ(list.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(list[1], m, std::regex(R"(\[(\d{5})\] second)"))) << list[1];
    EXPECT_GE(std::stol(m[1]), 120);
    EXPECT_LT(std::stol(m[1]), 5000);

    // Within one tick the text stands alone.
    bool sameTick = false;
    for (int i = 0; i < 200 && !sameTick; ++i) {
        TraceList l;
        const uint32_t before = ComClock();
        LinkTrace(&l, "a");
        LinkTrace(&l, "b");
        if (ComClock() == before) {
            sameTick = true;
            EXPECT_EQ(l.back(), "b");
        }
    }
    EXPECT_TRUE(sameTick);
}

TEST(LinkChecksumTest, XorOrUntruncatedSum) {
    std::vector<uint8_t> bytes(300, 0xFF);
    EXPECT_EQ(LinkChecksum(bytes.data(), bytes.size(), 0), 300u * 0xFF);
    EXPECT_EQ(LinkChecksum(bytes.data(), bytes.size(), 2), 300u * 0xFF);
    EXPECT_EQ(LinkChecksum(bytes.data(), 3, 1), 0xFFu);
    EXPECT_EQ(LinkChecksum(bytes.data(), 0, 1), 0u);
}

}  // namespace
}  // namespace tv::test
