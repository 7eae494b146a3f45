// Operating-system (firmware) files: their kinds, where they live, the newest-file search, version
// texts, the update-allowed check, loading and verifying the three memory images, and the manual
// choice of an OS file on the update page.
//
// File names. OS files are named MPIV + three version digits + the kind's extension. Names are
// matched case-insensitively (ASCII) and a chosen file is stored as its folder, kept as given, and
// its name in lower case, as the update page compares them. A stored name is opened by the same
// rule that the search applies to a folder: the names of the folder that equal it case-
// insensitively, sorted byte-wise, and of those the one the search would choose (for names that
// the search never chooses, the byte-wise first). So "MPIV176.UP2" on disk is found as
// "mpiv176.up2", and of "MPIV179.UP2" and "mPIV179.UP2" the load opens the file the search chose.
// Directory order is not deterministic, so the search sorts the names of a folder byte-wise
// first: "the file found first" is the byte-wise smallest name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update_context.h"

namespace tv {

class View;

struct OsFileKind {
    const char* extension;      // ".UPD"
    const char* pattern;        // "MPIV*.UPD"
    const char* adapter;        // adapter model
    bool secondGenFamily;
    int modelCode;              // -1 for the first generation
    const char* specialLoader;  // "mpiurl.up2"; nullptr: none used
    int filterIndex;            // 1-based position in the file-open filter
};

// The fixed table, in the order .UPD, .UP2, .UPM, .UPP, .UPL, .UPS, .UPT, .UP5, .UP7.
extern const std::array<OsFileKind, 9> kOsFileKinds;
inline const OsFileKind& kFennicKind = kOsFileKinds[0];

// Row of a model code; codes outside 1..7 select .UP2.
const OsFileKind& OsKindForModel(uint8_t modelCode);
// Row of the adapter facts: .UPD without SecondGenFamily, else the row of the model code.
const OsFileKind& OsKindForAdapter(bool secondGenFamily, uint8_t modelCode);
// Row of a 0-based kind index of the production station: 0 .UP2 ... 7 .UP7, any other .UPD.
const OsFileKind& OsKindForIndex(int kindIndex);
// Row whose extension a file name or path ends with (case-insensitive); nullptr when none.
const OsFileKind* OsKindOfPath(std::string_view path);

// Special loader of the adapter facts: the model's "mpiurl" file; first-generation cables use
// "mpiurl.up2" too.
const char* SpecialLoaderName(bool secondGenFamily, uint8_t modelCode);

// ---- Folder and file names ---------------------------------------------------------------------

// The OS-file folder with a final '/': "BS/" in the program folder, or the "-BS=" folder.
std::string OsDirectory();
// Full path of a file in OsDirectory.
std::string ResolveOsPath(std::string_view fileName);

std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
// File name without folder and without its last extension: "/x/MPIV172.UP2" -> "MPIV172".
std::string BaseName(std::string_view path);
// '*' (any run) and '?' (one character), ASCII case-insensitive.
bool MatchesPattern(std::string_view name, std::string_view pattern);
// Names of the regular files of a folder that match the pattern, sorted byte-wise. A missing or
// unreadable folder gives an empty list.
std::vector<std::string> ListMatchingFiles(const std::string& folder, std::string_view pattern);
// The real path of a stored path: its folder as given, its name resolved as the top of this file
// tells; nullopt when no regular file of the folder has that name.
std::optional<std::string> FindRealPath(std::string_view path);

// ---- Newest-file search ------------------------------------------------------------------------

// The byte-wise rule on base names: does `name` replace `candidate`?
bool ReplacesCandidate(std::string_view name, std::string_view candidate);
// The newest file of the sorted list by ReplacesCandidate, starting from the placeholder "mpiv000";
// nullopt when no name beats the placeholder (no usable file).
std::optional<std::string> NewestOfNames(const std::vector<std::string>& names);
// The file a stored name stands for among the sorted names that equal it case-insensitively:
// NewestOfNames, else the first; nullopt for an empty list.
std::optional<std::string> ChooseAmongCaseVariants(const std::vector<std::string>& names);

// The update page's search: the kind follows the adapter facts; status texts and the "nicht
// vorhanden" message as the page shows them. The winner is stored in ctx.osPath (the folder as
// given, the name lower-cased) and its version shown as the file version. Returns the stored path.
std::optional<std::string> FindNewestOsFile(UpdateContext& ctx, View& view);

// The production station's search: file name of the newest file of a kind index in `folder`,
// without status output.
std::optional<std::string> FindNewestOsFileByIndex(int kindIndex, const std::string& folder);
// Its version text: name characters n-8, n-7, '.', n-6, n-5 after "V", upper-cased
// ("MPIV172.UP2" -> "V1.72"); "V?.??" for names shorter than 8.
std::string ProductionVersionText(std::string_view fileName);
// The "about" box: version of the newest file of a kind index (-1 or any value outside 0..7: the
// .UPD files) in `folder` (default: OsDirectory), "V?.??" when there is none.
std::string NewestVersionText(int kindIndex);
std::string NewestVersionText(int kindIndex, const std::string& folder);

// ---- Version texts -----------------------------------------------------------------------------

// Version text of a file stem or a version reply, without touching any adapter facts.
std::string VersionText(std::string_view identifier);
// Version text of an adapter's version identifier; updates SecondGenFamily, ModelCode,
// HardwareCode and the block-protocol flag from its first letter. The text ends at its first NUL.
std::string VersionFromIdentifier(UpdateContext& ctx, std::string_view identifier);
// xyz of "Vx.yz" from characters 1, 3 and 4; a non-digit counts 0.
int VersionNumber(std::string_view versionText);
// The same for a four-character field "x.yz" (characters 0, 2 and 3).
int VersionFieldNumber(std::string_view field);
// Versions of first-generation cables handled on the engine's oldest path, and "V..LC".
bool IsLegacyVersion(std::string_view versionText);

// ---- Update check and images -------------------------------------------------------------------

// Whether the update may run; shows the refusing message and logs its line. With no OS file chosen
// yet it first searches the newest file of the adapter's (now known) kind.
bool CheckUpdateAllowed(UpdateContext& ctx, View& view);

inline constexpr uint32_t kOsChecksumXor = 0xA2DC1068;
inline constexpr size_t kOsTrailerSize = 4;
inline constexpr size_t kBlockSize = 128;
inline constexpr size_t kMinLoaderImage = 51200;
inline constexpr size_t kMinProgramImage = 0x80000;
// The adapter memory an update writes (512 KiB): the largest synthetic image the image builder makes.
inline constexpr size_t kMaxImageLength = 0x80000;
// Longest loader, OS or special loader file that is loaded: the images are sized from the file
// length and the update takes from them what its rules send; a longer file is refused as damaged
// rather than read into memory.
inline constexpr size_t kMaxOsFileLength = 16u << 20;

// S = L + the sum of the L image bytes, modulo 2^32.
uint32_t OsChecksum(const uint8_t* image, size_t length);
// A trailer value is valid when it equals S or S XOR 0xA2DC1068.
bool OsChecksumMatches(const uint8_t* image, size_t length, uint32_t trailer);
// Whether a main-program file carries the trailer: every second-generation kind; a .UPD file only
// when its version is V1.72 or lower and SecondGenFamily is clear. A file of no known kind is taken
// as the adapter's own kind.
bool MainFileHasTrailer(const OsFileKind* fileKind, std::string_view fileVersion, bool secondGenFamily);
// Image buffer: `length` rounded down to 128, plus 128, at least `minimum`; FF-filled.
std::vector<uint8_t> MakeImageBuffer(const uint8_t* bytes, size_t length, size_t minimum);

// Loads the loader, the chosen OS file and the special loader into the three images. All three
// are replaced together on success; on any failure all three are left empty and the failure
// message has been shown (allocation failure: no message).
bool LoadOsImages(UpdateContext& ctx, View& view);

// ---- Manual choice -----------------------------------------------------------------------------

struct Point {
    int x = 0, y = 0;
};
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

inline constexpr const char* kOsChoiceAccessCode = "50931";

// 1-based filter of the file-open dialog preselected for the adapter facts.
int PreselectedFilter(bool secondGenFamily, uint8_t modelCode);

// Double-click on the update page: with Versionscheck enabled, the access code, a click inside the
// left picture (both in the caller's coordinates), then the file choice and its checks.
void ChooseOsFileManually(UpdateContext& ctx, View& view, Point click, Rect leftPicture, bool versionCheckEnabled);

}  // namespace tv
