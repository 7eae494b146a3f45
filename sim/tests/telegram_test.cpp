// Telegrams both ways: the program's telegram taken by the adapter, and the adapter's own.
#include <gtest/gtest.h>

#include "lorvek_sim.h"
#include "program_side.h"

using namespace simtest;

namespace {

class Telegrams : public ::testing::Test {
protected:
    void SetUp() override {
        lorvek::Config c;
        c.receiveTimeoutMs = 500;  // 100 ms at the tests' time scale
        c.answerTimeoutMs = 5000;  // 1 s
        sim = std::make_unique<lorvek::Simulator>(c);
        ASSERT_TRUE(sim->Start());
        program = std::make_unique<ProgramSide>(sim->SlavePath());
        ASSERT_TRUE(program->ok());
    }
    std::unique_ptr<lorvek::Simulator> sim;
    std::unique_ptr<ProgramSide> program;
};

// A parameter telegram whose payload holds DLEs and the other control characters.
const std::vector<uint8_t> kParameters = {0x03, 0x10, 0x02, 0x10, 0x10, 0x03, 0x15, 0x06, 0x00};

std::vector<uint8_t> WithClosingDle(std::vector<uint8_t> payload) {
    payload.push_back(DLE);
    return payload;
}

}  // namespace

TEST_F(Telegrams, GoodTelegramTakenBadCheckRefused) {
    std::vector<uint8_t> bad = Framed(kParameters);
    bad.back() ^= 0x20;
    EXPECT_EQ(program->Request(bad), NAK);
    EXPECT_TRUE(sim->ReceivedTelegrams().empty());

    EXPECT_EQ(program->Request(Framed(kParameters)), DLE);
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());  // no handler: taken, no reply
    ASSERT_EQ(sim->ReceivedTelegrams().size(), 1u);
    EXPECT_EQ(sim->ReceivedTelegrams()[0], kParameters);
}

TEST_F(Telegrams, HandlerRepliesWithATelegramOfItsOwn) {
    std::vector<std::vector<uint8_t>> seen;
    sim->SetTelegramHandler([&seen](const std::vector<uint8_t>& payload, std::vector<uint8_t>& reply) {
        seen.push_back(payload);
        if (payload[0] != 0x03) return false;
        reply = {0x03, 0x81, 0x10, payload.back()};
        return true;
    });
    ASSERT_EQ(program->Request(Framed(kParameters)), DLE);
    ASSERT_EQ(program->ReadByte(), STX);
    bool checkRight = false;
    std::vector<uint8_t> reply = program->TakeTelegram(checkRight);
    EXPECT_TRUE(checkRight);
    EXPECT_EQ(reply, WithClosingDle({0x03, 0x81, 0x10, 0x00}));
    program->Send(DLE);
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());

    EXPECT_EQ(program->Request(Framed({0x07, 0x01})), NAK);  // the handler refuses it
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Telegrams, QueuedTelegramIsSentAndRepeatedAfterNak) {
    const std::vector<uint8_t> payload = {0x01, 'U', 'F', 0x10, 0x42};
    sim->CorruptNextBcc();
    sim->QueueTelegram(payload);
    ASSERT_EQ(program->ReadByte(), STX);
    bool checkRight = true;
    std::vector<uint8_t> first = program->TakeTelegram(checkRight);
    EXPECT_FALSE(checkRight);
    program->Send(NAK);
    ASSERT_EQ(program->ReadByte(), STX);
    std::vector<uint8_t> second = program->TakeTelegram(checkRight);
    EXPECT_TRUE(checkRight);
    EXPECT_EQ(second, WithClosingDle(payload));
    EXPECT_EQ(first, second);
    program->Send(DLE);
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());
    // On the line: STX, the frame with the spoilt check, STX, the right frame.
    std::vector<uint8_t> expected{STX};
    std::vector<uint8_t> frame = Framed(payload);
    std::vector<uint8_t> spoilt = frame;
    spoilt.back() ^= 0x5A;
    expected.insert(expected.end(), spoilt.begin(), spoilt.end());
    expected.push_back(STX);
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(sim->BytesToProgram(), expected);
}

TEST_F(Telegrams, AdapterKeepsItsTurnWhenBothSendStx) {
    sim->QueueTelegram({0x03, 0x01});
    // The program starts a telegram of its own at the same time; it sees the adapter's STX and
    // yields (answers DLE), as its send does.
    program->Send(STX);
    ASSERT_EQ(program->ReadByte(), STX);
    bool checkRight = false;
    EXPECT_EQ(program->TakeTelegram(checkRight), WithClosingDle({0x03, 0x01}));
    EXPECT_TRUE(checkRight);
    program->Send(DLE);
    EXPECT_EQ(program->Request(Framed({0x03, 0x02})), DLE);  // then its own goes through
}
