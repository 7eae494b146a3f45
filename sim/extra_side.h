// The adapter's services for the extra page, all request telegrams 01 "U" letter ...:
//   "F" teleservice-function block: 3F read (22 bytes) answers the block, 57 write (22 bytes)
//       stores positions 5-20 and answers the block as stored. Answers: 01 55 46, the
//       request's position 3, then the stored positions 4-21 (22 bytes, the same positions as
//       the request).
//   "D" display key (01 55 44 00 00 k 00): the key moves through the menu, the answer is
//       01 55 44 and the display's 16 (small) or 32 (large) character codes (stored with the
//       closing DLE: 20 or 36 bytes).
//   "C" error read (7 bytes): 01 55 43, modem, bus, detail, p6-p9, the entries, 00.
//   "A" FPGA test (01 55 41 01 00 00 00 10 03): 01 55 41, dword (high byte first), byte.
//   "T" LED/RAM test (01 55 54 t h l [x]): 01 55 54 h l h l: the test value as written and as
//       read back.
//
// The block lives in the simulator's own state, not in the configuration record: the record
// holds none of these settings apart from factory-owned bytes that the page must not change. It
// outlives every restart (the restart telegram, the loaders, "p") for as long as the simulator
// runs.
//
// Menu: five screens that "v" and "^" step through (wrapping): status, settings, errors,
// reception, greeting. "OK" on the settings screen enters its two screens (bus mode, language),
// which "v" and "^" step through and "ESC" leaves; "ESC" on a main screen goes back to the status
// screen. ">", "<", "DIS" (key 0) and unknown key codes change nothing: the answer shows the
// current screen. The reception and greeting screens use the display's own codes 01-05 (bar
// graph, inverted marks) and E1 ä, E2 ß, EF ö, F5 ü; every line is padded with 00.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lorvek_sim.h"

namespace lorvek::core {

class Adapter;
struct FrameReply;

inline constexpr size_t kSettingsBlockSize = 22;
inline constexpr uint32_t kDefaultFpgaDword = 0x5AC3C35A;
inline constexpr uint8_t kDefaultFpgaByte = 100;

struct ExtraState {
    ExtraState();

    mutable std::mutex mutex;  // guards the members below
    std::array<uint8_t, kSettingsBlockSize> settings;
    ErrorBlock errors;
    uint32_t fpgaDword = kDefaultFpgaDword;
    uint8_t fpgaByte = kDefaultFpgaByte;
    int screen = 0;    // main screen
    int sub = -1;      // screen of the settings menu; -1 outside it

    std::atomic<bool> overlapNextAnswer{false};
};

// The service for letters F, D, C, A and T; false for other letters.
bool ServeExtra(Adapter& adapter, const std::vector<uint8_t>& payload, FrameReply& out);

// The display's character codes for the current menu position (16 or 32). Lock held by caller.
std::vector<uint8_t> DisplayCodes(const ExtraState& state, const Config& config, const std::string& version);

// The wire bytes of an answer overlapped by the restart (after the program's DLE): the telegram
// DLE ETX check STX, with every DLE doubled, closed by DLE ETX and a wrong block check.
std::vector<uint8_t> OverlapFrame(const std::vector<uint8_t>& answer);
// Sends it: STX, the program's DLE, the frame; then takes the program's NAK and DLE.
void SendOverlappedAnswer(Adapter& adapter, const std::vector<uint8_t>& answer);

}  // namespace lorvek::core
