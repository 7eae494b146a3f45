// What the update page takes from the cable link and the model table. Kept apart from the page
// itself: link.h and osfiles.h both define tv::kBlockSize, so no source can include both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tv::page_link {

// LinkReadMemory of one 128-byte block; trace lines go to `trace`.
bool ReadMemory(uint32_t address, uint8_t* block128, std::vector<std::string>* trace);
// LinkWake.
bool Wake();
// XOR of the bytes (the block check of a version record is right when the XOR of all is 0).
uint8_t XorOf(const uint8_t* bytes, size_t length);
// Model code of a type byte; false for a byte outside the table (the code is then 0, Draxel).
bool ModelOfTypeByte(uint8_t typeByte, uint8_t* modelCode);
// "Draxel gefunden", "Modem gefunden", ... for a model code 0..7.
std::string FoundText(uint8_t modelCode);
// The version request on the open link (LinkReadVersion): the record from its third byte on,
// "V1.76" or "h01.76"; false when it can't be read.
bool ReadVersionIdentifier(std::string& identifier);
// "Fennic gefunden".
std::string FennicFoundText();

}  // namespace tv::page_link
