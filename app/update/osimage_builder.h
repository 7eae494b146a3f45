// Synthetic OS files for tests and the demo: deterministic pseudo-random images of a chosen size,
// configuration areas stamped at 0x3000 and 0x7000, the checksum trailer in either form, and loader
// and special-loader files. No real firmware is needed anywhere.
//
// Version markers: a main program carries "LVKV" and its four version characters ("1.78") at
// kImageMarkerAt, a special loader "LVKS" and its version there; the simulated adapter reads the
// version of what it runs from them. 0x4000 is the first block of the program area, sent by every
// transfer path of both generations. Images too short to hold the marker go without.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "osfiles.h"

namespace tv {

enum class TrailerForm {
    Auto,   // as the kind carries it: every second-generation kind; .UPD up to V1.72
    None,
    Plain,  // S
    Xor,    // S XOR 0xA2DC1068
};

struct OsImageParams {
    const OsFileKind* kind = &kOsFileKinds[1];
    int version = 176;                  // xyz of Vx.yz, 0..999
    size_t size = 0x40000;              // image length, trailer not counted; 1 .. 0x80000
    uint32_t seed = 1;
    TrailerForm trailer = TrailerForm::Auto;
    std::optional<bool> configAreas;    // default: second-generation kinds (needs size >= 0x8000)
    std::optional<std::tm> stampTime;   // production time of the configuration areas; default now
};

inline constexpr uint32_t kImageMarkerAt = 0x4000;
inline constexpr char kFirmwareMarker[] = "LVKV";
inline constexpr char kSpecialLoaderMarker[] = "LVKS";
inline constexpr const char* kCurrentSpecialLoaderVersion = "1.11";

inline constexpr uint32_t kImageConfigArea1 = 0x3000;
inline constexpr uint32_t kImageConfigArea2 = 0x7000;

// "MPIV172.UP2" for kind .UP2 and version 172.
std::string OsFileName(const OsFileKind& kind, int version);
// Whether TrailerForm::Auto puts a trailer on a main-program file of this kind and version.
bool KindCarriesTrailer(const OsFileKind& kind, int version);

// The file's bytes, or nullopt with `error` set for a bad params.
std::optional<std::vector<uint8_t>> BuildOsImage(const OsImageParams& params, std::string* error = nullptr);
// A loader file ("LOADER.UPD"/"LOADER.BIN"): image only.
std::vector<uint8_t> BuildLoaderImage(size_t size, uint32_t seed);
// A special-loader file ("mpiurl.*"): image with its marker and trailer (Plain or Xor; anything
// else: Plain). version: four characters "x.yz".
std::vector<uint8_t> BuildSpecialLoader(size_t size, uint32_t seed, TrailerForm form = TrailerForm::Plain,
                                        const char* version = kCurrentSpecialLoaderVersion);
// Writes marker + the four characters of "x.yz" at kImageMarkerAt when the image is long enough.
void PutVersionMarker(std::vector<uint8_t>& image, const char* marker, const std::string& version);
// "1.78" for 178.
std::string MarkerVersion(int version);

// Deterministic filler bytes.
void FillPseudoRandom(uint8_t* out, size_t length, uint32_t seed);
// Appends the 4-byte little-endian trailer over the whole current content.
void AppendTrailer(std::vector<uint8_t>& file, bool xorForm);

// Writes a file through a temporary name and a rename; false with `error` set on failure.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace tv
