/* Portlin: byte-level access to serial (COM1..COM16) and parallel (LPT1..LPT17) ports.
 *
 * One process-wide table of 33 port slots, indexed 0..32: 0..15 are COM1..COM16 (line settings
 * applied), 16..32 are LPT1..LPT17 (no line settings; every write is flushed). Only the low 16 bits
 * of a port argument count; a function given an index above 32 returns 0 and does nothing.
 *
 * Results: 1 success, 0 failure, unless a function says otherwise. No function shows a message.
 *
 * Opening: ComOpen maps its arguments (rate 1200/2400/4800/19200/38400/115200 kept, 0 and 57600
 * give 56000, any other rate 9600; parity 'E'/'e' even, 'O'/'o' odd, else none; stop bits 2 two,
 * else one) and opens the device exclusively. A slot that is already open only counts up: the
 * settings of the first opener stay, and as many ComClose calls as opens close the device.
 * ComCloseAll (and WEP, and unloading the library) closes slots 0..31 whatever their count.
 * ComOpen and ComSetOpen reset the pacing flag: set it with ComSetTXCWait after opening.
 *
 * Device names: on POSIX a port index maps to a device path. TOLVANE_PORTS, when set, is the whole
 * map ("COM1=/dev/ttyUSB0;COM3=/tmp/simport;LPT1=/dev/lp0"); unlisted ports are missing. Otherwise
 * the profile section [Ports] of the program's settings file (keys "COM1".., "LPT1"..) and then
 * the defaults COM1-4 /dev/ttyS0-3, COM5-12 /dev/ttyUSB0-7, COM13-16 /dev/ttyACM0-3, LPTn /dev/lp(n-1).
 *
 * When ComOpen or OpenConnection fails, errno tells why: EACCES/EPERM/EBUSY/EWOULDBLOCK access
 * denied (EWOULDBLOCK: another descriptor holds the port's lock), ENOENT/ENODEV/ENXIO missing
 * (ENOENT also for a port the map leaves out), EINVAL refused line settings or an index above 32.
 *
 * POSIX devices: opened O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC, locked with flock(LOCK_EX|LOCK_NB)
 * and put in exclusive mode (TIOCEXCL, cleared again on close). Serial ports run raw with 5..8
 * data bits, no flow control, DTR and RTS on. 56000 is set as a custom rate (termios2) where the
 * driver takes it, else the nearest standard rate (57600) runs. USB-serial ports are switched to
 * low latency where the driver allows. Pseudo-terminals are accepted: they drop parity and have no
 * modem lines (ComSetCtrl then returns 0). ComSetOpen takes a file descriptor and owns it from then
 * on (made non-blocking; closed by the last ComClose); its line settings are left as they are.
 * Line errors are never reported; POSIX keeps no error word that a receive call could clear.
 *
 * Writing: a write request that moves nothing within 100 ms fails (result 0); a request that moved
 * part of the data is issued again for the rest. With the pacing flag set, ComTxBlock writes byte
 * by byte through ComTxC, which pauses 1/666 s (real time) after each byte of a serial port, and
 * stops with 0 at the first byte that fails.
 *
 * Reading: ComCInQ, ComRxC, ComGetCInQ and ReadCommBlock never wait. ComWaitC waits for a byte up
 * to its time-out and gives up only when more than the time-out has passed (0: until the clock
 * moves on). One byte can be pushed back with ComUngetC; it is read first, and ComClr drops it.
 *
 * ComTxBreak holds the break state for the given time, then closes and re-opens the device: it
 * comes back at 19200 baud, 8 data bits, no parity, one stop bit, with the slot's open flag and
 * open count as they were. On a port that is not open it does nothing and returns 0.
 *
 * Time: ComClock is CLOCK_MONOTONIC in milliseconds, truncated to 32 bits. TOLVANE_TIME_SCALE=N
 * (read once, at load) makes the clock run N times faster, so that every wait built on ComClock,
 * ComDelay and ComWaitC shrinks by N; tests use it to run the protocol's long time-outs quickly.
 * A scale above 1 is announced once on standard error when the library loads ("libportlin:
 * TOLVANE_TIME_SCALE=N is set ..."), and so is a value that is ignored because it is no whole
 * number from 1 to 1000000. The write time-out and the pacing pause are not scaled. Waits block
 * in poll()/clock_nanosleep, never spin.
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

/* Device level: open/prepare, apply the slot's line settings, close, read what has arrived.
 * They leave the open flag and count to the callers above (CloseConnection clears both). */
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
