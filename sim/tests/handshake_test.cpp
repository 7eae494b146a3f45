// Handshaked frames, driven from the slave side the way the program drives them.
#include <gtest/gtest.h>

#include <chrono>

#include "lorvek_sim.h"
#include "program_side.h"

using namespace simtest;

namespace {

const std::vector<uint8_t> kVersionRequest = {0x01, 0x55, 0x56, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03, 0x11};

lorvek::Config BaseConfig(lorvek::Model model = lorvek::Model::Draxel) {
    lorvek::Config c;
    c.model = model;
    c.receiveTimeoutMs = 500;  // 100 ms at the tests' time scale of 5
    return c;
}

class Handshake : public ::testing::Test {
protected:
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
    std::vector<uint8_t> record = p.Read(10);
    if (record.size() == 10 && record[2] == 'h') {
        auto b = p.ReadByte();
        if (b) record.push_back(*b);
    }
    return record;
}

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
    EXPECT_TRUE(program->ReadUntilQuiet(300).empty());
    EXPECT_EQ(sim->ReceivedTelegrams().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, VersionRecord,
    ::testing::Values(VersionCase{lorvek::Model::Fennic, {0x01, 'U', 'V', '1', '.', '6', '8'}},
                      VersionCase{lorvek::Model::Draxel, {0x01, 'U', 'h', '0', '1', '.', '6', '8'}},
                      VersionCase{lorvek::Model::Tekkon, {0x01, 'U', 'h', '0', '1', '.', '6', '8'}}));
