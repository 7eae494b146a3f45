// Command exchange and block writes, driven from the slave side.
#include <gtest/gtest.h>

#include "lorvek_sim.h"
#include "program_side.h"

using namespace simtest;

namespace {

std::vector<uint8_t> Pattern(uint8_t seed) {
    std::vector<uint8_t> block(128);
    // Byte i is seed + 13 * i, wrapped to 8 bits; seed 5 gives 5, 18, 31 and so on. Different
    // seeds give different blocks, so a test can tell which write landed.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(seed + i * 13);
    return block;
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        lorvek::Config c;
        c.receiveTimeoutMs = 500;  // 100 ms at the tests' time scale
        sim = std::make_unique<lorvek::Simulator>(c);
        ASSERT_TRUE(sim->Start());
        program = std::make_unique<ProgramSide>(sim->SlavePath());
        // An ASSERT in SetUp ends the test before any exchange is made against a simulator or
        // slave side that failed to open.
        ASSERT_TRUE(program->ok());
    }

    // Reads an answer frame (code, address3, 128 data, sum16) and checks its sum as the
    // program does.
    std::vector<uint8_t> ReadAnswerFrame(bool& sumRight) {
        std::vector<uint8_t> frame = program->Read(134);
        // An answer is 134 bytes: code 1, address 3, data 128 and sum 2. The sum is Sum16 over the
        // first 132 bytes, compared with the last two bytes read big-endian. A short read gives
        // false.
        sumRight = frame.size() == 134 && Sum16(frame, 0, 132) == ((frame[132] << 8) | frame[133]);
        return frame;
    }

    std::unique_ptr<lorvek::Simulator> sim;
    std::unique_ptr<ProgramSide> program;
};

}  // namespace

TEST_F(Commands, WriteThenReadRoundTrip) {
    const uint32_t address = 0x031000;
    // Code 128 writes the 128 data bytes at the address; the ACK comes before the memory is
    // checked.
    program->Send(CommandFrame(128, address, Pattern(5)));
    ASSERT_EQ(program->ReadByte(), ACK);
    EXPECT_EQ(sim->ReadMemory(address, 128), Pattern(5));

    // Code 64 reads, sends no data and is answered with ACK and then a full answer frame.
    program->Send(CommandFrame(64, address, {}));
    ASSERT_EQ(program->ReadByte(), ACK);
    bool sumRight = false;
    std::vector<uint8_t> frame = ReadAnswerFrame(sumRight);
    EXPECT_TRUE(sumRight);
    // The answer repeats the code and the address in big-endian order: 0x031000 becomes 03 10 00.
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{64, 0x03, 0x10, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 4, frame.begin() + 132), Pattern(5));
    program->Send(ACK);  // taken; the adapter consumes it and waits for the next frame
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());

    // The command frames on the line as the program sent them: no handshake, no doubling.
    std::vector<uint8_t> sent = CommandFrame(128, address, Pattern(5));
    // BytesFromProgram holds everything the program sent, so the expected transcript is both
    // command frames followed by the ACK.
    for (uint8_t b : CommandFrame(64, address, {})) sent.push_back(b);
    sent.push_back(ACK);
    EXPECT_EQ(sim->BytesFromProgram(), sent);
}

TEST_F(Commands, TestExchangesEchoTheirData) {
    // Codes 8 and 16 answer with the very frame they were sent.
    for (uint8_t code : {uint8_t{8}, uint8_t{16}}) {
        program->Send(CommandFrame(code, 0x000200, Pattern(code)));
        ASSERT_EQ(program->ReadByte(), ACK);
        bool sumRight = false;
        std::vector<uint8_t> frame = ReadAnswerFrame(sumRight);
        EXPECT_TRUE(sumRight);
        EXPECT_EQ(frame, CommandFrame(code, 0x000200, Pattern(code)));
        program->Send(ACK);
    }
    EXPECT_EQ(sim->ReadMemory(0x200, 128), std::vector<uint8_t>(128, 0xFF));  // nothing written
}

TEST_F(Commands, RefusedWithNak) {
    std::vector<uint8_t> wrongSum = CommandFrame(128, 0x001000, Pattern(1));
    // This flips the low bit of the frame's last byte, which is the low byte of its sum.
    wrongSum.back() ^= 0x01;
    // 0xFFFF80 plus 128 ends at 0x1000000.
    std::vector<uint8_t> outside = CommandFrame(128, 0xFFFF80, Pattern(1));  // beyond the image
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"wrong checksum", wrongSum},
        {"write outside the memory", outside},
        {"rate change (not yet served)", CommandFrame(32, 0, Pattern(2))},
        {"frame broken off", std::vector<uint8_t>(wrongSum.begin(), wrongSum.begin() + 40)},
    };
    // Each case is refused with a NAK followed by 250 ms of silence, so the adapter neither
    // repeats nor sends any answer. The 40-byte prefix has no full frame, and its NAK follows the
    // receive timeout set in SetUp.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program->Send(c.frame);
        EXPECT_EQ(program->ReadByte(), NAK);
        EXPECT_TRUE(program->ReadUntilQuiet(250).empty());
    }
    // Neither the wrong-sum write nor the broken-off write reached memory at 0x1000.
    EXPECT_EQ(sim->ReadMemory(0x1000, 128), std::vector<uint8_t>(128, 0xFF));
}

TEST_F(Commands, NakNextFramesThenAck) {
    // The first frame is refused whatever it holds, and the identical repeat is then accepted.
    sim->NakNextFrames(1);
    program->Send(CommandFrame(4, 0x000200, {}));
    EXPECT_EQ(program->ReadByte(), NAK);
    program->Send(CommandFrame(4, 0x000200, {}));
    EXPECT_EQ(program->ReadByte(), ACK);
}

TEST_F(Commands, WrongAnswerSumAndTheProgramsRepeat) {
    // Only the next answer's sum is corrupted; the repeated read below gets a correct sum.
    sim->CorruptNextBcc();
    program->Send(CommandFrame(64, 0, {}));
    ASSERT_EQ(program->ReadByte(), ACK);
    bool sumRight = true;
    ReadAnswerFrame(sumRight);
    EXPECT_FALSE(sumRight);
    program->Send(NAK);
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());  // the program repeats, not the adapter
    program->Send(CommandFrame(64, 0, {}));
    ASSERT_EQ(program->ReadByte(), ACK);
    ReadAnswerFrame(sumRight);
    EXPECT_TRUE(sumRight);
}

TEST_F(Commands, BlockWritesWhenExpected) {
    // In this mode a frame is a raw block: three address bytes, 128 data bytes and a two-byte sum,
    // with no code and no handshake.
    sim->ExpectBlockWrites(true);
    // An address whose first byte is 02 (= STX) is a block write here too.
    auto blockWrite = [](uint32_t address, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> f{static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address)};
        for (uint8_t b : data) f.push_back(b);
        uint16_t sum = Sum16(data, 0, data.size());
        f.push_back(static_cast<uint8_t>(sum >> 8));
        f.push_back(static_cast<uint8_t>(sum));
        return f;
    };
    // The address 0x020080 begins with 02, the STX, yet it is still taken as a block write.
    for (uint32_t address : {0x020080u, 0x000000u}) {
        program->Send(blockWrite(address, Pattern(7)));
        EXPECT_EQ(program->ReadByte(), ACK);
        EXPECT_EQ(sim->ReadMemory(address, 128), Pattern(7));
    }

    // Index 131 is the high byte of the sum, since it comes after 3 address bytes and 128 data
    // bytes.
    std::vector<uint8_t> bad = blockWrite(0x001000, Pattern(9));
    bad[131] ^= 0x01;  // the sum covers the data only; a wrong sum is refused
    program->Send(bad);
    EXPECT_EQ(program->ReadByte(), NAK);
    EXPECT_EQ(sim->ReadMemory(0x1000, 128), std::vector<uint8_t>(128, 0xFF));

    // Once block writes are switched off, a lone STX is answered with DLE again.
    sim->ExpectBlockWrites(false);
    program->Send(STX);  // the handshake again
    EXPECT_EQ(program->ReadByte(), DLE);
}
