// The frame decoder that takes the program's frames: a bounded parser of outside bytes.
#include <gtest/gtest.h>

#include "codec.h"
#include "lorvek_sim.h"
#include "program_side.h"

using lorvek::core::FrameDecoder;
using Status = FrameDecoder::Status;

namespace {

// Pushes the bytes one at a time and returns the first status other than More. The rest of the
// input is left unread, and an empty input returns More.
Status Feed(FrameDecoder& d, const std::vector<uint8_t>& bytes) {
    Status s = Status::More;
    for (uint8_t b : bytes) {
        s = d.Push(b);
        if (s != Status::More) break;
    }
    return s;
}

}  // namespace

TEST(FrameDecoder, Cases) {
    std::vector<uint8_t> wrongCheck = simtest::Framed({1, 2, 3});
    // Flipping the top bit of the frame's last byte breaks its check while leaving the DLE ETX
    // ending intact.
    wrongCheck.back() ^= 0x80;
    // 10 07 is a DLE followed by neither DLE nor ETX; the 10 03 after it still ends the frame.
    std::vector<uint8_t> badEscape = {0x01, 0x10, 0x07, 0x10, 0x03};
    badEscape.push_back(0x01 ^ 0x10 ^ 0x07 ^ 0x10 ^ 0x03);  // right check, but DLE 07
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Status status;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"plain", simtest::Framed({0x01, 'U', 'V', 0, 0, 0, 0}), Status::Good, {0x01, 'U', 'V', 0, 0, 0, 0}},
        {"doubled DLEs collapse", simtest::Framed({0x10, 0x10, 0x03, 0x10}), Status::Good, {0x10, 0x10, 0x03, 0x10}},
        {"empty payload", simtest::Framed({}), Status::Good, {}},
        {"wrong check", wrongCheck, Status::BadCheck, {}},
        {"DLE followed by another byte", badEscape, Status::Malformed, {}},
        {"not yet ended", {0x01, 0x10, 0x10, 0x10}, Status::More, {}},
    };
    // The last case ends on a lone DLE after a doubled one, which could still begin DLE ETX, so it
    // stays More.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameDecoder d;
        EXPECT_EQ(Feed(d, c.bytes), c.status);
        // Only Good cases carry a meaningful payload; the others hold an empty placeholder.
        if (c.status == Status::Good) {
            EXPECT_EQ(d.Payload(), c.payload);
        }
    }
}

TEST(FrameDecoder, StopsAtTheLengthLimit) {
    FrameDecoder d;
    // Each DLE is pushed twice, so the decoded payload reaches exactly kMaxFramePayload bytes
    // while still reporting More.
    std::vector<uint8_t> longFrame(lorvek::core::kMaxFramePayload, 0x10);  // all doubled DLEs
    for (uint8_t b : longFrame) {
        ASSERT_EQ(d.Push(b), Status::More);
        ASSERT_EQ(d.Push(b), Status::More);
    }
    EXPECT_EQ(d.Push(0x10), Status::More);  // a DLE: could still be DLE ETX
    // This second DLE makes a doubled DLE, which would add one byte beyond the limit.
    EXPECT_EQ(d.Push(0x10), Status::TooLong);
}

TEST(FrameDecoder, OversizeFrameOnTheLineIsRefusedAndTheAdapterRecovers) {
    lorvek::Config c;
    c.receiveTimeoutMs = 500;
    lorvek::Simulator sim(c);
    ASSERT_TRUE(sim.Start());
    simtest::ProgramSide program(sim.SlavePath());
    std::vector<uint8_t> payload(lorvek::core::kMaxFramePayload + 500, 0x55);
    payload[1000] = simtest::STX;  // must not start an exchange when the rest is drained
    program.Send(simtest::STX);
    ASSERT_EQ(program.ReadByte(), simtest::DLE);
    program.Send(simtest::Framed(payload));
    EXPECT_EQ(program.ReadByte(), simtest::NAK);
    // The bytes after the refused part, including the STX at position 1000, are dropped without
    // any answer.
    EXPECT_TRUE(program.ReadUntilQuiet(300).empty());
    EXPECT_EQ(program.Request(simtest::RequestFrame('V', 0)), simtest::DLE);
    // Only the 'V' request counts as received; the oversize frame is not recorded.
    EXPECT_EQ(sim.ReceivedTelegrams().size(), 1u);
}
