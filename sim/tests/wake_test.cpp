// The sleeping adapter: only three "*" at its sleep rate wake it; awake, it answers STX at
// 19200 with its boot reply.
#include <gtest/gtest.h>

#include "lorvek_sim.h"
#include "program_side.h"

using namespace simtest;

namespace {

struct WakeCase {
    uint32_t sleepBaud;
    uint32_t otherBaud;  // a rate the sleeping adapter does not hear
    std::string bootReply;
};

class Wake : public ::testing::TestWithParam<WakeCase> {
protected:
    void SetUp() override {
        lorvek::Config c;
        c.sleepBaud = GetParam().sleepBaud;
        c.bootReply = GetParam().bootReply;
        sim = std::make_unique<lorvek::Simulator>(c);
        ASSERT_TRUE(sim->Start());
        EXPECT_EQ(sim->ModeName(), "sleep");
        EXPECT_EQ(sim->ListenBaud(), GetParam().sleepBaud);
    }
    // Bytes one by one with pauses, as the program sends the wake-up: a rate change right
    // after a write would race with the adapter's read of it.
    static void SendPaced(ProgramSide& p, uint8_t byte, int count = 1) {
        for (int i = 0; i < count; ++i) {
            p.Send(byte);
            EXPECT_TRUE(p.ReadUntilQuiet(30).empty());
        }
    }
    std::unique_ptr<lorvek::Simulator> sim;
};

}  // namespace

TEST_P(Wake, OnlyThreeStarsInARowAtTheSleepRateWakeIt) {
    const std::vector<uint8_t> reply(GetParam().bootReply.begin(), GetParam().bootReply.end());
    {
        ProgramSide program(sim->SlavePath(), GetParam().sleepBaud);
        SendPaced(program, STX);  // asleep: no handshake
        SendPaced(program, '*', 2);
        SendPaced(program, 'x');  // breaks the row
        program.SetBaud(GetParam().otherBaud);
        SendPaced(program, '*', 3);  // not heard at all
        program.SetBaud(GetParam().sleepBaud);
        SendPaced(program, '*', 2);
        EXPECT_EQ(sim->ModeName(), "sleep");
        SendPaced(program, '*');
    }
    EXPECT_EQ(sim->ModeName(), "boot");
    EXPECT_EQ(sim->ListenBaud(), 19200u);

    // The program re-opens the port at 19200 and sends STX: the boot reply comes as plain bytes,
    // for each STX.
    ProgramSide program(sim->SlavePath(), 19200);
    for (int i = 0; i < 2; ++i) {
        program.Send(STX);
        EXPECT_EQ(program.Read(reply.size()), reply);
        EXPECT_TRUE(program.ReadUntilQuiet(200).empty());
    }
    program.Send('*');
    EXPECT_TRUE(program.ReadUntilQuiet(200).empty());

    // Heard and ignored bytes in the transcript: the 3 stars at the other rate are marked.
    int ignoredStars = 0;
    for (const lorvek::TranscriptByte& b : sim->Transcript()) {
        if (b.ignored) {
            EXPECT_EQ(b.value, '*');
            EXPECT_EQ(b.baud, GetParam().otherBaud);
            ++ignoredStars;
        }
    }
    EXPECT_EQ(ignoredStars, 3) << lorvek::FormatTranscript(sim->Transcript());
}

INSTANTIATE_TEST_SUITE_P(Rates, Wake,
                         ::testing::Values(WakeCase{9600, 19200, "S1.70"}, WakeCase{19200, 9600, "G2.04"},
                                           WakeCase{9600, 38400, "L"}),
                         [](const auto& info) {
                             return "Sleep" + std::to_string(info.param.sleepBaud) + "Other" +
                                    std::to_string(info.param.otherBaud);
                         });
