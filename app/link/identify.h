// Adapter identification: the model table (type byte -> ModelCode), the found messages, and the
// reading of the version record and type byte over the link.
#pragma once

#include <cstdint>
#include <string>

#include "link.h"

namespace tv {

// Member of the second-generation family, as coded in the type byte.
enum ModelCode : uint8_t {
    kModelDraxel = 0,
    kModelModrix = 1,
    kModelPelcor = 2,
    kModelLanvor = 3,
    kModelKetrel = 4,
    kModelTelvar = 5,
    kModelQuintra = 6,
    kModelTekkon = 7,
};
inline constexpr int kModelCount = 8;

// Where the type byte lies: byte 34 of the 128-byte block read at this address.
inline constexpr uint32_t kTypeBlockAddress = 0x3180;
inline constexpr size_t kTypeByteOffset = 34;

// Size of the buffer LinkReadVersion fills.
inline constexpr size_t kVersionRecordSize = 11;

// The model of a type byte; false for a type byte outside the table.
bool ModelFromTypeByte(uint8_t typeByte, ModelCode* model);
uint8_t TypeByteOf(ModelCode model);
const char* ModelName(ModelCode model);  // "Draxel", "Modrix", ...

// The facts read from an adapter.
struct AdapterIdentity {
    uint8_t record[kVersionRecordSize] = {};  // as LinkReadVersion returned it
    bool secondGen = false;                   // record byte 2 is not "V"
    char version[5] = {};                     // the four version characters, zero-terminated
    bool typeRead = false;                    // second generation: the type byte was read
    uint8_t typeByte = 0;
    bool modelKnown = false;                  // the type byte is in the table
    ModelCode model = kModelDraxel;
};

// Fills the identity from a version record (bytes as LinkReadVersion returns them). false when
// the record does not start with 0x01 "U". Byte 2 "V" is the first generation; "h" (hardware
// code, then the version characters) or any other letter (the version characters follow it) is
// an adapter whose type byte tells the model.
bool ParseVersionRecord(const uint8_t* record, AdapterIdentity* id);

// The found message: "Draxel gefunden" ... without version, "Lorvek gefunden V 1.76" ... with
// it, "unbekannter Draxel Kabeltyp" for a second-generation adapter of unknown type.
std::string FoundMessage(const AdapterIdentity& id, bool withVersion);

// "V %c.%c%c" of the version characters (first, third and fourth).
std::string VersionText(const AdapterIdentity& id);

// Reads the version record and, for the second generation, the type byte over the open link.
// 1 on success; 0 when the version record can't be read (versionRead false) or the type block
// can't be read (versionRead true).
int ReadIdentity(AdapterIdentity* id, TraceList* trace, bool* versionRead = nullptr);

}  // namespace tv
