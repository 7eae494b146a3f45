/* Portlin: byte-level access to serial (COM1..COM16) and parallel (LPT1..LPT17) ports.
 *
 * One process-wide table of 33 port slots, indexed 0..32: 0..15 are COM1..COM16 (line settings
 * applied), 16..32 are LPT1..LPT17 (no line settings; every write is flushed). Only the low 16 bits
 * of a port argument count; a checking function given an index above 32 returns 0 and does nothing.
 *
 * Results: 1 success, 0 failure, unless a function says otherwise. No function shows a message.
 *
 * Device names: on POSIX a port index maps to a device path. TOLVANE_PORTS, when set, is the whole
 * map ("COM1=/dev/ttyUSB0;COM3=/tmp/simport;LPT1=/dev/lp0"); unlisted ports are missing. Otherwise
 * the profile section [Ports] of the program's settings file (keys "COM1".., "LPT1"..) and then
 * the defaults COM1-4 /dev/ttyS0-3, COM5-12 /dev/ttyUSB0-7, COM13-16 /dev/ttyACM0-3, LPTn /dev/lp(n-1).
 *
 * When ComOpen fails, errno tells why (EACCES/EPERM/EBUSY/EWOULDBLOCK: access denied; ENOENT/
 * ENODEV/ENXIO: missing).
 *
 * Time: ComClock is CLOCK_MONOTONIC in milliseconds, truncated to 32 bits. TOLVANE_TIME_SCALE=N
 * (read once, at load) makes the clock run N times faster, so that every wait built on ComClock,
 * ComDelay and ComWaitC shrinks by N; tests use it to run the protocol's long time-outs quickly.
 * Waits block in poll()/clock_nanosleep, never spin.
 *
 * Threads: no locks. Call a port from one thread at a time.
 *
 * To wait for input without spinning: ComWaitC(port, &b, ms) and, when a byte came, ComUngetC(port, b).
 */
#ifndef PORTLIN_H
#define PORTLIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PORTLIN_API __declspec(dllexport)
#else
#define PORTLIN_API __attribute__((visibility("default")))
#endif

#define PORTLIN_SLOTS 33      /* indexes 0..32 */
#define PORTLIN_FIRST_LPT 16  /* index of LPT1 */

/* Opening and closing */
PORTLIN_API int ComOpen(unsigned port, uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
PORTLIN_API int ComSetOpen(unsigned port, intptr_t handle);
PORTLIN_API int ComClose(unsigned port);
PORTLIN_API void ComCloseAll(void);
PORTLIN_API int IsComInit(unsigned port);

/* Device level: these four do not check the index; pass 0..32 only. */
PORTLIN_API int OpenConnection(unsigned port);
PORTLIN_API int SetupConnection(unsigned port);
PORTLIN_API int CloseConnection(unsigned port);
PORTLIN_API int ReadCommBlock(unsigned port, uint8_t* buffer, int maxCount);

/* Sending */
PORTLIN_API int ComTxC(unsigned port, uint8_t byte);
PORTLIN_API int ComTxBlock(unsigned port, const uint8_t* data, int length);
PORTLIN_API int ComTxBreak(unsigned port, uint32_t milliseconds);

/* Receiving; only ComWaitC waits. */
PORTLIN_API int ComCInQ(unsigned port);
PORTLIN_API int ComRxC(unsigned port, uint8_t* byte);
PORTLIN_API int ComWaitC(unsigned port, uint8_t* byte, uint32_t timeoutMs);
PORTLIN_API int ComUngetC(unsigned port, uint8_t byte);
PORTLIN_API int ComGetCInQ(unsigned port, uint8_t* byte);
PORTLIN_API int ComClr(unsigned port);

/* Line control and pacing. lines: bit value 2 set = DTR off, bit value 1 set = RTS off. */
PORTLIN_API int ComSetCtrl(unsigned port, unsigned lines);
PORTLIN_API int ComSetTXCWait(unsigned port, uint8_t flag);

/* Time */
PORTLIN_API uint32_t ComClock(void);
PORTLIN_API uint32_t ComDelay(uint32_t milliseconds);

/* Module */
PORTLIN_API int WEP(int reserved);

#ifdef __cplusplus
}
#endif

#endif
