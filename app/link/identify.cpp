/*
 * Holds one table, indexed by ModelCode, that links each type byte to a model name and two
 * found-message ids. It also parses the version record and builds version text and found messages
 * from an AdapterIdentity. ReadIdentity chains the steps: it reads the version record over the
 * link and parses it, and for adapters not of the first generation it reads a memory block and
 * looks the type byte up in the table.
 */
#include "identify.h"

#include <cstdio>
#include <cstring>

#include "strings.h"

namespace tv {
namespace {

// A row's position in kModels is its ModelCode value, so the rows must stay in the enum's order.
struct ModelRow {
    uint8_t typeByte;
    const char* name;
    int found;             // message without version
    int foundWithVersion;  // message with version
};

// Indexed by ModelCode.
constexpr ModelRow kModels[kModelCount] = {
    {0xFF, "Draxel", IDS_FOUND_DRAXEL, IDS_FOUND_LORVEK_V},
    {0xFE, "Modrix", IDS_FOUND_MODRIX, IDS_FOUND_MODRIX_V},
    {0xFD, "Pelcor", IDS_FOUND_PELCOR, IDS_FOUND_PELCOR_V},
    {0xF7, "Lanvor", IDS_FOUND_LANVOR, IDS_FOUND_LANVOR_V},
    {0xFB, "Ketrel", IDS_FOUND_KETREL, IDS_FOUND_KETREL_V},
    {0xEF, "Telvar", IDS_FOUND_TELVAR, IDS_FOUND_TELVAR_V},
    {0xDF, "Quintra", IDS_FOUND_QUINTRA, IDS_FOUND_QUINTRA_V},
    {0xBF, "Tekkon", IDS_FOUND_TEKKON, IDS_FOUND_TEKKON_V},
};

constexpr uint8_t kRecordStart = 0x01;
constexpr uint8_t kRecordU = 'U';
constexpr uint8_t kFirstGenLetter = 'V';
constexpr uint8_t kSecondGenLetter = 'h';
constexpr size_t kVersionChars = 4;

}  // namespace

// Linear search in which the first matching row wins; model may be null to test only whether the
// byte is in the table.
bool ModelFromTypeByte(uint8_t typeByte, ModelCode* model) {
    for (int i = 0; i < kModelCount; ++i) {
        if (kModels[i].typeByte == typeByte) {
            if (model) *model = static_cast<ModelCode>(i);
            return true;
        }
    }
    return false;
}

// A code outside the table gives type byte 0 and an empty name.
uint8_t TypeByteOf(ModelCode model) { return model < kModelCount ? kModels[model].typeByte : 0; }

const char* ModelName(ModelCode model) { return model < kModelCount ? kModels[model].name : ""; }

bool ParseVersionRecord(const uint8_t* record, AdapterIdentity* id) {
    // The checks run before id is touched, so a rejected record leaves *id unchanged.
    if (!record || !id || record[0] != kRecordStart || record[1] != kRecordU) return false;
    *id = AdapterIdentity{};
    // The whole raw record is kept, including the bytes the parse below does not use.
    std::memcpy(id->record, record, kVersionRecordSize);
    // Only "V" marks the first generation; any other letter is an adapter with a type byte.
    id->secondGen = record[2] != kFirstGenLetter;
    // "V" c c c c; "h" x c c c c; any other letter c c c c
    std::memcpy(id->version, record + (record[2] == kSecondGenLetter ? 4 : 3), kVersionChars);
    // Terminates the four copied characters so that version can be used as a C string.
    id->version[kVersionChars] = 0;
    return true;
}

std::string VersionText(const AdapterIdentity& id) {
    char buf[16];
    // The second character is skipped: the characters '1','.','7','6' give "V 1.76".
    std::snprintf(buf, sizeof buf, "V %c.%c%c", id.version[0], id.version[2], id.version[3]);
    return buf;
}

std::string FoundMessage(const AdapterIdentity& id, bool withVersion) {
    // A first-generation adapter has no type byte, so it gets one fixed message whatever the table
    // holds.
    if (!id.secondGen) {
        return withVersion ? TextF(IDS_FOUND_LORVEK_V, id.version[0], id.version[2], id.version[3])
                           : std::string(Text(IDS_FOUND_FENNIC));
    }
    // An unknown type byte gives the same message with or without the version.
    if (!id.modelKnown) return Text(IDS_FOUND_UNKNOWN);
    const ModelRow& row = kModels[id.model];
    return withVersion ? TextF(row.foundWithVersion, id.version[0], id.version[2], id.version[3])
                       : std::string(Text(row.found));
}

// versionRead is cleared first, so every early return leaves it false unless the record was
// parsed.
int ReadIdentity(AdapterIdentity* id, TraceList* trace, bool* versionRead) {
    if (versionRead) *versionRead = false;
    if (!id) return 0;
    uint8_t record[kVersionRecordSize] = {};
    if (!LinkReadVersion(record) || !ParseVersionRecord(record, id)) return 0;
    if (versionRead) *versionRead = true;
    // A first-generation adapter succeeds without any memory read, and typeRead stays false.
    if (!id->secondGen) return 1;
    uint8_t block[kBlockSize];
    if (!LinkReadMemory(kTypeBlockAddress, block, trace)) return 0;
    // typeRead is set only after the block read succeeds; modelKnown then tells whether the byte
    // is in the table.
    id->typeRead = true;
    id->typeByte = block[kTypeByteOffset];
    id->modelKnown = ModelFromTypeByte(id->typeByte, &id->model);
    return 1;
}

}  // namespace tv
