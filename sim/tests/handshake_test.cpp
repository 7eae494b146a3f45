// Handshaked frames, driven from the slave side the way the program drives them.
#include <gtest/gtest.h>

#include <chrono>

#include "lorvek_sim.h"
#include "program_side.h"

using namespace simtest;

namespace {

// The same ten bytes RequestFrame('V', 0) builds, written out so the first test checks the builder
// against a fixed sequence; the last byte 0x11 is the XOR of the nine before it, DLE ETX included.
const std::vector<uint8_t> kVersionRequest = {0x01, 0x55, 0x56, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03, 0x11};

// Draxel is the model unless a test names another, and the lone-STX test times its NAK against the
// 500 ms receive timeout set here.
lorvek::Config BaseConfig(lorvek::Model model = lorvek::Model::Draxel) {
    lorvek::Config c;
    c.model = model;
    c.receiveTimeoutMs = 500;  // 100 ms at the tests' time scale of 5
    return c;
}

class Handshake : public ::testing::Test {
protected:
    // Each test calls this with its own Config rather than relying on SetUp, so the model or rate
    // can differ per test; the program side opens the slave path only after Start has succeeded.
    void StartSim(const lorvek::Config& config) {
        sim = std::make_unique<lorvek::Simulator>(config);
        ASSERT_TRUE(sim->Start());
        program = std::make_unique<ProgramSide>(sim->SlavePath());
        ASSERT_TRUE(program->ok());
    }
    std::unique_ptr<lorvek::Simulator> sim;
    std::unique_ptr<ProgramSide> program;
};

// The version record read as the program reads it: up to 10 bytes (11 after "h"), XOR 0.
std::vector<uint8_t> ReadVersionRecord(ProgramSide& p) {
    // Fennic's record is seven bytes plus DLE ETX BCC, ten in all. Draxel and Tekkon put 'h' third
    // and carry one more digit, eleven in all. So the extra byte is read only when byte 2 is 'h'.
    std::vector<uint8_t> record = p.Read(10);
    if (record.size() == 10 && record[2] == 'h') {
        auto b = p.ReadByte();
        if (b) record.push_back(*b);
    }
    return record;
}

// A frame that ends in its own XOR check gives 0 here, and the record test checks exactly that on
// the bytes as read.
uint8_t XorAll(const std::vector<uint8_t>& bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

}  // namespace

TEST(Frames, VersionRequestIsTheKnownTenBytes) {
    EXPECT_EQ(RequestFrame('V', 0), kVersionRequest);
}

struct VersionCase {
    lorvek::Model model;
    std::vector<uint8_t> record;  // without DLE ETX BCC
};

class VersionRecord : public Handshake, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionRecord, AnsweredInTheFramingTheProgramReads) {
    lorvek::Config c = BaseConfig(GetParam().model);
    c.version = "1.68";
    StartSim(c);
    // Request yields DLE once the adapter has taken the frame. The STX after it announces the
    // adapter's answer, and the program's DLE that follows invites it.
    ASSERT_EQ(program->Request(kVersionRequest), DLE);
    ASSERT_EQ(program->ReadByte(), STX);
    program->Send(DLE);
    std::vector<uint8_t> record = ReadVersionRecord(*program);
    std::vector<uint8_t> expected = GetParam().record;
    expected.push_back(DLE);
    expected.push_back(ETX);
    expected.push_back(XorAll(expected));
    EXPECT_EQ(record, expected);
    EXPECT_EQ(XorAll(record), 0);
    program->Send(DLE);
    // After the program's closing DLE nothing more may come within 300 ms, and the version request
    // must count as one received telegram.
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());
    EXPECT_EQ(sim->ReceivedTelegrams().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, VersionRecord,
    ::testing::Values(VersionCase{lorvek::Model::Fennic, {0x01, 'U', 'V', '1', '.', '6', '8'}},
                      VersionCase{lorvek::Model::Draxel, {0x01, 'U', 'h', '0', '1', '.', '6', '8'}},
                      VersionCase{lorvek::Model::Tekkon, {0x01, 'U', 'h', '0', '1', '.', '6', '8'}}),
    [](const auto& info) { return std::string(lorvek::ModelName(info.param.model)); });

namespace {

// A block whose bytes include DLEs (doubled on the line) and the other control characters.
std::vector<uint8_t> TrickyBlock() {
    // i * 7 wraps modulo 256, so besides the DLEs forced below, position 112 holds one too (112 *
    // 7 = 784 = 3 * 256 + 16). The forced DLEs at 0 and 1 make a DLE pair inside the data, and the
    // one at 127 puts a doubled DLE just before the closing DLE ETX.
    std::vector<uint8_t> block(128);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    block[0] = DLE;
    block[1] = DLE;
    block[2] = ETX;
    block[64] = STX;
    block[127] = DLE;
    return block;
}

}  // namespace

TEST_F(Handshake, MemoryReadAnswerDoublesDlesAndCarriesTheRightCheck) {
    StartSim(BaseConfig());
    const uint32_t address = 0x00011000;  // an address byte equal to DLE, doubled both ways
    sim->WriteMemory(address, TrickyBlock());
    std::vector<uint8_t> request = RequestFrame('R', address);
    // Seven payload bytes, one extra DLE for the address byte 0x10, then DLE, ETX and the check
    // make eleven.
    ASSERT_EQ(request.size(), 11u);  // one doubled DLE
    ASSERT_EQ(program->Request(request), DLE);
    ASSERT_EQ(program->ReadByte(), STX);
    bool checkRight = false;
    std::vector<uint8_t> positions = program->TakeReadAnswer(checkRight);
    EXPECT_TRUE(checkRight);
    program->Send(DLE);
    // The 136 positions are the seven header bytes, the 128 data bytes and the ETX of the closing
    // DLE ETX, which TakeReadAnswer collapses to its second byte like every DLE pair.
    ASSERT_EQ(positions.size(), 136u);
    EXPECT_EQ(std::vector<uint8_t>(positions.begin(), positions.begin() + 7),
              (std::vector<uint8_t>{0x01, 'U', 'R', 0x00, 0x01, 0x10, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(positions.begin() + 7, positions.begin() + 135), TrickyBlock());
    EXPECT_EQ(positions[135], ETX);

    // On the line: header and data with every DLE doubled, DLE ETX, and the XOR of all of it.
    std::vector<uint8_t> payload{0x01, 'U', 'R', 0x00, 0x01, 0x10, 0x00};
    for (uint8_t b : TrickyBlock()) payload.push_back(b);
    std::vector<uint8_t> expected = {DLE, DLE, STX};  // request taken, answer announced
    for (uint8_t b : Framed(payload)) expected.push_back(b);
    // BytesToProgram holds every byte the adapter sent during the test, so the handshake bytes
    // before the frame must match as well.
    EXPECT_EQ(sim->BytesToProgram(), expected);
}

// Position 7 + 34 is block byte 34, which is the byte at 0x3180 + 0x22 = 0x31A2; the bytes on
// either side of it are expected to be 0xFF.
TEST_F(Handshake, TypeByteOfEachModelIsInTheBlockAt3180) {
    const std::pair<lorvek::Model, uint8_t> models[] = {
        {lorvek::Model::Draxel, 0xFF}, {lorvek::Model::Modrix, 0xFE}, {lorvek::Model::Pelcor, 0xFD},
        {lorvek::Model::Lanvor, 0xF7}, {lorvek::Model::Ketrel, 0xFB}, {lorvek::Model::Telvar, 0xEF},
        {lorvek::Model::Quintra, 0xDF}, {lorvek::Model::Tekkon, 0xBF}};
    for (auto [model, type] : models) {
        SCOPED_TRACE(lorvek::ModelName(model));
        // Each pass replaces the simulator and the program side with fresh ones started for that
        // model.
        StartSim(BaseConfig(model));
        ASSERT_EQ(program->Request(RequestFrame('R', 0x3180)), DLE);
        ASSERT_EQ(program->ReadByte(), STX);
        bool checkRight = false;
        std::vector<uint8_t> positions = program->TakeReadAnswer(checkRight);
        // The DLE goes out before the check is asserted, so the adapter's frame is acknowledged
        // even on a pass that fails.
        program->Send(DLE);
        ASSERT_TRUE(checkRight);
        EXPECT_EQ(positions[7 + 34], type);
        EXPECT_EQ(positions[7 + 33], 0xFF);  // FF-filled around it
        EXPECT_EQ(positions[7 + 35], 0xFF);
    }
}

TEST_F(Handshake, WrongCheckInTheAnswerIsRepeatedAfterNak) {
    StartSim(BaseConfig());
    sim->WriteMemory(0x200, TrickyBlock());
    sim->CorruptNextBcc();
    ASSERT_EQ(program->Request(RequestFrame('R', 0x200)), DLE);
    ASSERT_EQ(program->ReadByte(), STX);
    // checkRight starts true, so the EXPECT_FALSE below shows that TakeReadAnswer itself set it to
    // false.
    bool checkRight = true;
    program->TakeReadAnswer(checkRight);
    EXPECT_FALSE(checkRight);
    program->Send(NAK);
    // The adapter repeats: STX, and after the program's DLE the frame, now with the right check.
    ASSERT_EQ(program->ReadByte(), STX);
    std::vector<uint8_t> positions = program->TakeReadAnswer(checkRight);
    EXPECT_TRUE(checkRight);
    program->Send(DLE);
    EXPECT_EQ(std::vector<uint8_t>(positions.begin() + 7, positions.begin() + 135), TrickyBlock());
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());
}

TEST_F(Handshake, NakNextFramesRefusesGoodRequestsThenServes) {
    StartSim(BaseConfig());
    // The refused frames are correct requests. Request returns NAK whether it came instead of the
    // DLE to STX or as the answer to the frame, so this test does not tell which of the two
    // happened.
    sim->NakNextFrames(2);
    EXPECT_EQ(program->Request(kVersionRequest), NAK);
    EXPECT_EQ(program->Request(kVersionRequest), NAK);
    EXPECT_EQ(program->Request(kVersionRequest), DLE);
    EXPECT_EQ(program->ReadByte(), STX);
}

TEST_F(Handshake, BadRequestsAreRefused) {
    StartSim(BaseConfig());
    std::vector<uint8_t> wrongCheck = kVersionRequest;
    wrongCheck.back() ^= 0x01;
    // Seven payload bytes with no DLE give ten framed bytes. The DLE written at index 3 is
    // followed by the zero at index 4, and the check is then rebuilt over the first nine bytes.
    std::vector<uint8_t> badEscape = Framed({0x01, 'U', 'V', 0, 0, 0, 0});
    badEscape[3] = DLE;  // DLE followed by 00: neither a doubled DLE nor the end
    badEscape.back() = 0;
    uint8_t x = 0;
    for (size_t i = 0; i + 1 < badEscape.size(); ++i) x ^= badEscape[i];
    badEscape.back() = x;  // right check, broken framing
    const std::vector<uint8_t> cases[] = {
        wrongCheck,
        badEscape,
        RequestFrame('Q', 0),              // a letter no service takes
        Framed({0x01, 'U', 'R', 0, 0, 0}),  // read request one address byte short
    };
    // Each bad frame must get NAK and nothing after it for 250 ms; the last version request shows
    // the adapter still serves afterwards.
    for (const auto& frame : cases) {
        EXPECT_EQ(program->Request(frame), NAK);
        EXPECT_TRUE(program->ReadUntilQuiet(250).empty());
    }
    EXPECT_EQ(program->Request(kVersionRequest), DLE);  // and it still serves
}

// The adapter answers the STX with DLE at once and then waits for a frame that never comes. When
// the receive timeout runs out it sends NAK, and the test checks only the lower bound of 80 ms.
TEST_F(Handshake, LoneStxGetsDleAtOnceAndNakAfterTheReceiveTimeout) {
    StartSim(BaseConfig());  // 500 ms, 100 ms at the time scale of 5
    program->Send(STX);
    EXPECT_EQ(program->ReadByte(), DLE);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program->ReadByte(), NAK);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 80);
    EXPECT_EQ(sim->BytesToProgram(), (std::vector<uint8_t>{DLE, NAK}));
}

TEST_F(Handshake, NeverNakAnswersDleOnly) {
    StartSim(BaseConfig());
    // With NeverNak set the timeout passes without a NAK; the 500 ms of real quiet is five times
    // the scaled receive timeout.
    sim->SetNeverNak(true);
    program->Send(STX);
    EXPECT_EQ(program->ReadByte(), DLE);
    EXPECT_TRUE(program->ReadUntilQuiet(500).empty());
    program->Send(STX);  // still alive for the next one
    EXPECT_EQ(program->ReadByte(), DLE);
}

TEST_F(Handshake, SilentAdapterAnswersNothing) {
    StartSim(BaseConfig());
    // A silent adapter still takes the byte in, as BytesFromProgram shows, and it answers again
    // once silence is switched off.
    sim->SetSilent(true);
    program->Send(STX);
    EXPECT_TRUE(program->ReadUntilQuiet(400).empty());
    EXPECT_EQ(sim->BytesFromProgram(), std::vector<uint8_t>{STX});
    sim->SetSilent(false);
    program->Send(STX);
    EXPECT_EQ(program->ReadByte(), DLE);
}

TEST_F(Handshake, CollisionSendsTheLastReadAnswerFirst) {
    StartSim(BaseConfig());
    sim->WriteMemory(0x1000, TrickyBlock());
    ASSERT_EQ(program->Request(RequestFrame('R', 0x1000)), DLE);
    ASSERT_EQ(program->ReadByte(), STX);
    bool checkRight = false;
    program->TakeReadAnswer(checkRight);
    program->Send(DLE);
    ASSERT_TRUE(checkRight);

    // CollideNextStx makes the adapter meet the program's next STX with an STX of its own and then
    // send the last read answer again, whose header still names 0x1000.
    sim->CollideNextStx();
    program->Send(STX);
    ASSERT_EQ(program->ReadByte(), STX);  // the adapter wants to send too; the program yields
    std::vector<uint8_t> positions = program->TakeReadAnswer(checkRight);
    EXPECT_TRUE(checkRight);
    program->Send(DLE);
    EXPECT_EQ(std::vector<uint8_t>(positions.begin(), positions.begin() + 7),
              (std::vector<uint8_t>{0x01, 'U', 'R', 0x00, 0x00, 0x10, 0x00}));
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());
    EXPECT_EQ(program->Request(kVersionRequest), DLE);  // back to normal
}

// adapterBaud is the simulator's rate and programBaud the rate the slave is set to; answered says
// whether the adapter reacts to the STX.
struct RateCase {
    uint32_t adapterBaud;
    uint32_t programBaud;
    bool answered;
};

class Rates : public Handshake, public ::testing::WithParamInterface<RateCase> {};

TEST_P(Rates, BytesAtAnotherRateAreIgnoredAndMarked) {
    lorvek::Config c = BaseConfig();
    c.baud = GetParam().adapterBaud;
    StartSim(c);
    program->SetBaud(GetParam().programBaud);
    program->Send(STX);
    // An answered STX gets DLE, and because no frame follows it gets NAK once the receive timeout
    // passes.
    if (GetParam().answered) {
        EXPECT_EQ(program->ReadByte(), DLE);
        EXPECT_EQ(program->ReadByte(), NAK);
    } else {
        EXPECT_TRUE(program->ReadUntilQuiet(400).empty());
    }
    std::vector<lorvek::TranscriptByte> t = sim->Transcript();
    ASSERT_FALSE(t.empty());
    EXPECT_TRUE(t[0].fromProgram);
    EXPECT_EQ(t[0].value, STX);
    // The transcript keeps the rate the program sent at, and it marks the STX ignored exactly when
    // the two rates did not match.
    EXPECT_EQ(t[0].baud, GetParam().programBaud);
    EXPECT_EQ(t[0].ignored, !GetParam().answered);
}

INSTANTIATE_TEST_SUITE_P(Table, Rates,
                         ::testing::Values(RateCase{19200, 19200, true}, RateCase{19200, 38400, false},
                                           RateCase{38400, 19200, false}, RateCase{38400, 38400, true},
                                           RateCase{57600, 56000, true},  // the program's 57600
                                           RateCase{57600, 57600, true}, RateCase{19200, 9600, false},
                                           RateCase{115200, 115200, true}),
                         [](const auto& info) {
                             return "Adapter" + std::to_string(info.param.adapterBaud) + "Program" +
                                    std::to_string(info.param.programBaud);
                         });
