// Identification of every model over the link: version record, type byte, found messages.
#include "identify.h"
#include "link_fixture.h"

namespace tv::test {
namespace {

using lorvek::Model;

// Adds nothing to LinkFixture; each test opens its own simulated adapter or scripted peer on the
// link port.
class IdentifyTest : public LinkFixture {};

TEST_F(IdentifyTest, EveryModelIsNamedWithAndWithoutVersion) {
    struct Case {
        Model model;
        const char* version;
        bool secondGen;
        const char* plain;
        const char* withVersion;
    };
    // Only Fennic is first generation. The versioned message can name another model than the plain
    // one: Fennic and Draxel both read "Lorvek gefunden V …".
    const Case cases[] = {
        {Model::Fennic, "1.41", false, "Fennic gefunden", "Lorvek gefunden V 1.41"},
        {Model::Draxel, "1.76", true, "Draxel gefunden", "Lorvek gefunden V 1.76"},
        {Model::Modrix, "2.05", true, "Modem gefunden", "Modrix gefunden V 2.05"},
        {Model::Pelcor, "1.12", true, "PC104 gefunden", "Pelcor gefunden V 1.12"},
        {Model::Lanvor, "1.08", true, "LAN gefunden", "Lanvor gefunden V 1.08"},
        {Model::Ketrel, "3.10", true, "Ketrel gefunden", "Ketrel gefunden V 3.10"},
        {Model::Telvar, "2.42", true, "Telvar gefunden", "Telvar gefunden V 2.42"},
        {Model::Quintra, "2.43", true, "Quintra gefunden", "Quintra gefunden V 2.43"},
        {Model::Tekkon, "1.00", true, "Tekkon gefunden", "Tekkon gefunden V 1.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lorvek::ModelName(c.model));
        lorvek::Config config;
        config.model = c.model;
        config.version = c.version;
        lorvek::Simulator& sim = OpenSim(config);
        AdapterIdentity id;
        bool versionRead = false;
        // The third argument reports whether the version record came back, apart from the overall
        // result.
        ASSERT_EQ(ReadIdentity(&id, nullptr, &versionRead), 1);
        EXPECT_TRUE(versionRead);
        EXPECT_EQ(id.secondGen, c.secondGen);
        EXPECT_STREQ(id.version, c.version);
        // A type byte is read only for second-generation adapters, so typeRead follows secondGen.
        EXPECT_EQ(id.typeRead, c.secondGen);
        if (c.secondGen) {
            EXPECT_EQ(id.typeByte, lorvek::TypeByte(c.model));
            EXPECT_TRUE(id.modelKnown);
            // The identity's model numbering runs one below the simulator's Model values.
            EXPECT_EQ(static_cast<int>(id.model), static_cast<int>(c.model) - 1);
        }
        EXPECT_EQ(FoundMessage(id, false), c.plain);
        EXPECT_EQ(FoundMessage(id, true), c.withVersion);
        // The first generation has no type byte: nothing but the version request went out.
        if (!c.secondGen) {
            // Thirteen bytes are one successful LinkReadVersion round: STX, the seven header
            // bytes, DLE, ETX, BCC, then DLE for the adapter's STX and DLE accepting the record.
            EXPECT_EQ(FromProgram(sim, 13).size(), 13u);
        }
        // Closes the ports so the next case's OpenSim starts fresh.
        ComCloseAll();
    }
}

TEST_F(IdentifyTest, UnknownTypeByte) {
    lorvek::Simulator& sim = OpenSim();
    // An unlisted value in the type-block byte: the read succeeds but no model matches it.
    sim.WriteMemory(kTypeBlockAddress + kTypeByteOffset, {0x12});
    AdapterIdentity id;
    ASSERT_EQ(ReadIdentity(&id, nullptr), 1);
    EXPECT_TRUE(id.typeRead);
    EXPECT_FALSE(id.modelKnown);
    EXPECT_EQ(id.typeByte, 0x12);
    EXPECT_EQ(FoundMessage(id, false), "unbekannter Draxel Kabeltyp");
    EXPECT_EQ(FoundMessage(id, true), "unbekannter Draxel Kabeltyp");
}

TEST_F(IdentifyTest, SilentAdapterGivesNoVersion) {
    lorvek::Simulator& sim = OpenSim();
    sim.SetSilent(true);
    AdapterIdentity id;
    // Starts true so the test sees ReadIdentity clear it on failure.
    bool versionRead = true;
    EXPECT_EQ(ReadIdentity(&id, nullptr, &versionRead), 0);
    EXPECT_FALSE(versionRead);
    // The first try and four repetitions.
    EXPECT_EQ(FromProgram(sim, 5), Bytes({kStx, kStx, kStx, kStx, kStx}));
}

// Only "V" marks the first generation: "h" and any other letter are adapters with a type byte.
TEST(VersionRecordTest, LetterDecidesTheGenerationAndWhereTheVersionStands) {
    struct Case {
        std::vector<uint8_t> record;
        bool parsed;
        bool secondGen;
        const char* version;
    };
    const Case cases[] = {
        {Bytes({0x01, 'U', 'V', '1', '.', '7', '6', 0}), true, false, "V 1.76"},
        {Bytes({0x01, 'U', 'h', '0', '1', '.', '8', '0', 0}), true, true, "V 1.80"},
        {Bytes({0x01, 'U', 'R', '2', '.', '0', '5', 0}), true, true, "V 2.05"},
        {Bytes({0x01, 'U', 'v', '3', '.', '1', '0', 0}), true, true, "V 3.10"},
        {Bytes({0x02, 'U', 'V', '1', '.', '7', '6', 0}), false, false, ""},
        {Bytes({0x01, 'u', 'V', '1', '.', '7', '6', 0}), false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.record));
        // Zero-filled to the full record size, so the bytes after each case's record are zero.
        uint8_t record[kVersionRecordSize] = {};
        std::copy(c.record.begin(), c.record.end(), record);
        AdapterIdentity id;
        ASSERT_EQ(ParseVersionRecord(record, &id), c.parsed);
        // A refused record (first byte not 0x01, or second byte not "U") leaves nothing to check
        // in id.
        if (!c.parsed) continue;
        EXPECT_EQ(id.secondGen, c.secondGen);
        EXPECT_EQ(VersionText(id), c.version);
    }
}

// Over the link: a record with another letter is followed by the type-byte read, and the model
// is named from it.
TEST_F(IdentifyTest, OtherRecordLetterIsIdentifiedByItsTypeByte) {
    // The read answer's header repeats the request: 0x01, "U", "R" and the address 0x00003180 in
    // four bytes, followed by the 128-byte block.
    std::vector<uint8_t> readAnswer = Bytes({0x01, 'U', 'R', 0x00, 0x00, 0x31, 0x80});
    std::vector<uint8_t> block(kBlockSize, 0x00);
    block[34] = 0xFE;  // Modrix
    readAnswer.insert(readAnswer.end(), block.begin(), block.end());
    int count = 0;
    // The peer answers by the count of program bytes. Byte 1 is the STX, bytes 2 to 10 the framed
    // request and byte 11 its BCC, answered DLE STX. Byte 12 is the program's DLE, answered with
    // the record, and byte 13 accepts it. The type-block read repeats this from byte 14 to byte
    // 26.
    PtyPeer peer([&](uint8_t) -> std::vector<uint8_t> {
        switch (++count) {
            case 1: return {kDle};                                                   // STX of the version request
            case 11: return {kDle, kStx};                                            // request and BCC taken
            case 12: return Framed(Bytes({0x01, 'U', 'P', '1', '.', '8', '0'}));    // the program's DLE
            case 14: return {kDle};                                                  // STX of the type-block read
            case 24: return {kDle, kStx};
            case 25: return Framed(readAnswer);
            default: return {};
        }
    });
    // Maps COM1 to the pseudo-terminal; port 0 then selects it.
    setenv("TOLVANE_PORTS", ("COM1=" + peer.path).c_str(), 1);
    App().port = 0;
    ASSERT_EQ(App().OpenLinkPort(19200, 8, 'O', 1), 1);
    AdapterIdentity id;
    bool versionRead = false;
    ASSERT_EQ(ReadIdentity(&id, nullptr, &versionRead), 1);
    EXPECT_TRUE(versionRead);
    EXPECT_TRUE(id.secondGen);
    EXPECT_STREQ(id.version, "1.80");
    EXPECT_TRUE(id.typeRead);
    EXPECT_TRUE(id.modelKnown);
    EXPECT_EQ(id.model, kModelModrix);
    EXPECT_EQ(FoundMessage(id, true), "Modrix gefunden V 1.80");
    // The read asked for the block at 0x3180.
    ASSERT_TRUE(WaitUntil([&] { return peer.Received().size() >= 26; }));
    const auto sent = peer.Received();
    // Index 13 is the 14th byte, the read's STX, right after the thirteen bytes of the version
    // exchange. The zero address bytes drop out of the XOR.
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 13, sent.begin() + 24),
              Bytes({kStx, 0x01, 'U', 'R', 0x00, 0x00, 0x31, 0x80, kDle, kEtx, 0x01 ^ 'U' ^ 'R' ^ 0x31 ^ 0x80 ^ kDle ^ kEtx}));
}

}  // namespace
}  // namespace tv::test
