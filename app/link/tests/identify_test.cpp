// Identification of every model over the link: version record, type byte, found messages.
#include "identify.h"
#include "link_fixture.h"

namespace tv::test {
namespace {

using lorvek::Model;

class IdentifyTest : public LinkFixture {};

TEST_F(IdentifyTest, EveryModelIsNamedWithAndWithoutVersion) {
    struct Case {
        Model model;
        const char* version;
        bool secondGen;
        const char* plain;
        const char* withVersion;
    };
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
        ASSERT_EQ(ReadIdentity(&id, nullptr, &versionRead), 1);
        EXPECT_TRUE(versionRead);
        EXPECT_EQ(id.secondGen, c.secondGen);
        EXPECT_STREQ(id.version, c.version);
        EXPECT_EQ(id.typeRead, c.secondGen);
        if (c.secondGen) {
            EXPECT_EQ(id.typeByte, lorvek::TypeByte(c.model));
            EXPECT_TRUE(id.modelKnown);
            EXPECT_EQ(static_cast<int>(id.model), static_cast<int>(c.model) - 1);
        }
        EXPECT_EQ(FoundMessage(id, false), c.plain);
        EXPECT_EQ(FoundMessage(id, true), c.withVersion);
        // The first generation has no type byte: nothing but the version request went out.
        if (!c.secondGen) {
            EXPECT_EQ(FromProgram(sim, 13).size(), 13u);
        }
        ComCloseAll();
    }
}

TEST_F(IdentifyTest, UnknownTypeByte) {
    lorvek::Simulator& sim = OpenSim();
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
    bool versionRead = true;
    EXPECT_EQ(ReadIdentity(&id, nullptr, &versionRead), 0);
    EXPECT_FALSE(versionRead);
    // The first try and four repetitions.
    EXPECT_EQ(FromProgram(sim, 5), Bytes({kStx, kStx, kStx, kStx, kStx}));
}

TEST(VersionRecordTest, RejectsWhatIsNoVersionRecord) {
    AdapterIdentity id;
    const uint8_t good[11] = {0x01, 'U', 'V', '1', '.', '7', '6', 0};
    EXPECT_TRUE(ParseVersionRecord(good, &id));
    EXPECT_EQ(VersionText(id), "V 1.76");
    const uint8_t badStart[11] = {0x02, 'U', 'V', '1', '.', '7', '6', 0};
    const uint8_t badLetter[11] = {0x01, 'U', 'R', '1', '.', '7', '6', 0};
    EXPECT_FALSE(ParseVersionRecord(badStart, &id));
    EXPECT_FALSE(ParseVersionRecord(badLetter, &id));
}

}  // namespace
}  // namespace tv::test
