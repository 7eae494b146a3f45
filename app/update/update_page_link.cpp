/*
 * Turns the link layer's numeric results into bools and turns model codes and version records into
 * the strings the update page shows. Each wrapper counts a link result of exactly 1 as success and
 * any other value as failure.
 */
#include "update_page_link.h"

#include "identify.h"
#include "link.h"
#include "strings.h"

namespace tv::page_link {
namespace {

// Indexed by model code, so the order of entries must match the model codes: code 0 selects the
// first entry.
constexpr int kFoundIds[kModelCount] = {IDS_FOUND_DRAXEL, IDS_FOUND_MODRIX, IDS_FOUND_PELCOR,  IDS_FOUND_LANVOR,
                                        IDS_FOUND_KETREL, IDS_FOUND_TELVAR, IDS_FOUND_QUINTRA, IDS_FOUND_TEKKON};

}  // namespace

bool ReadMemory(uint32_t address, uint8_t* block128, std::vector<std::string>* trace) {
    return LinkReadMemory(address, block128, trace) == 1;
}

bool Wake() { return LinkWake() == 1; }

uint8_t XorOf(const uint8_t* bytes, size_t length) { return static_cast<uint8_t>(LinkChecksum(bytes, length, 1)); }

bool ModelOfTypeByte(uint8_t typeByte, uint8_t* modelCode) {
    ModelCode model = kModelDraxel;
    const bool known = ModelFromTypeByte(typeByte, &model);
    *modelCode = known ? static_cast<uint8_t>(model) : static_cast<uint8_t>(kModelDraxel);
    return known;
}

// A code of kModelCount or above falls back to entry 0 instead of reading past the table.
std::string FoundText(uint8_t modelCode) { return Text(kFoundIds[modelCode < kModelCount ? modelCode : 0]); }

bool ReadVersionIdentifier(std::string& identifier) {
    // One byte longer than the record and zeroed, so the scan below always stops inside the
    // buffer.
    uint8_t record[kVersionRecordSize + 1] = {};
    if (LinkReadVersion(record) != 1) return false;
    // The record ends with a zero where its DLE was.
    size_t end = 2;
    while (end < kVersionRecordSize && record[end] != 0) ++end;
    // Bytes 0 and 1 are skipped; for example, a record whose bytes from index 2 are "V1.76" and
    // then a zero gives "V1.76".
    identifier.assign(reinterpret_cast<const char*>(record) + 2, end - 2);
    return true;
}

std::string FennicFoundText() { return Text(IDS_FOUND_FENNIC); }

}  // namespace tv::page_link
