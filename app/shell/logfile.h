// The dated log file ("DDMMYYHH.LOG" in the log folder) and its continuous-run twin (".DL"),
// plus writing a trace list to a file. One process-wide open file each; user-interface thread only.
// Messages go through App().view.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace tv {

// Opens the log file named after the current hour (closing an open one first) and writes its start line.
void LogOpen();
// Writes the end line and closes the file; the result of closing, or 0 if no file was open.
int LogClose();
// One line with a time stamp; the text carries its own line end. Nothing happens without an open file.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As LogLine, without the time stamp.
void LogRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The continuous-run log of the production station, same rules, extension ".DL".
void DlOpen();
int DlClose();
void DlLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DlRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Full path of the open log file ("" if none).
std::string LogPath();
std::string DlPath();

// Writes every line followed by "\r\n"; an existing file is emptied. False (nothing written) if the
// file can't be created.
bool SaveTraceFile(const std::string& path, const std::vector<std::string>& lines);

// The clock the log files use; null restores the system clock (tests).
void LogSetClock(std::function<std::time_t()> now);

}  // namespace tv
