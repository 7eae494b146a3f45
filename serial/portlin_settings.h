// Line settings of a port slot and how ComOpen maps its arguments onto them.
#pragma once

#include <cstdint>

namespace portlin {

enum Parity : uint8_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2 };
enum StopBits : uint8_t { kStopOne = 0, kStopTwo = 2 };

struct LineSettings {
    uint32_t baud;
    uint8_t dataBits;
    uint8_t parity;    // Parity
    uint8_t stopBits;  // StopBits
};

// What a closed slot holds, and what CloseConnection restores.
inline constexpr LineSettings kDefaultSettings{19200, 8, kParityNone, kStopOne};

// The rate that 0 and 57600 select: the 56000 rate, not 57600.
inline constexpr uint32_t kRate56000 = 56000;

// 1200..115200 of the listed rates are kept; 0 and 57600 give 56000; every other rate gives 9600.
constexpr uint32_t MapBaud(uint32_t requested) {
    switch (requested) {
    case 1200: case 2400: case 4800: case 19200: case 38400: case 115200:
        return requested;
    case 0: case 57600:
        return kRate56000;
    default:
        return 9600;
    }
}

// 'E'/'e' even, 'O'/'o' odd, any other byte (the mark and space letters included) none.
constexpr uint8_t MapParity(uint8_t requested) {
    if (requested == 'E' || requested == 'e') return kParityEven;
    if (requested == 'O' || requested == 'o') return kParityOdd;
    return kParityNone;
}

// 2 gives two stop bits, any other value one.
constexpr uint8_t MapStopBits(uint8_t requested) { return requested == 2 ? kStopTwo : kStopOne; }

}  // namespace portlin
