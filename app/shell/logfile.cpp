/*
 * Writes two dated logs, the ".LOG" log and the continuous-run ".DL" log, through one
 * function-local DatedLog each. The public functions only format their arguments and pass the text
 * to the matching instance. Open names the file after the current day and hour, appends to an
 * existing file and writes a start line. Line writes each line, optionally behind a time stamp,
 * and flushes it; Close writes an end line. Time comes from a replaceable clock, and failures
 * become message boxes through App().view when a view exists.
 */
#include "logfile.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

// An empty function means the system clock, so LogSetClock with null restores std::time.
std::function<std::time_t()>& Clock() {
    static std::function<std::time_t()> clock;
    return clock;
}

std::tm LocalNow() {
    std::time_t t = Clock() ? Clock()() : std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The measuring pass works on a copy, so ap itself is still unread for the real write. The caller
// must not read ap again and still owns its va_end.
std::string Format(const char* format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, ap);
        out.resize(static_cast<size_t>(n));
    }
    return out;
}

void Show(int textId, Icon icon) {
    // Without a view, open and write failures pass silently.
    if (App().view) App().view->Message(Text(textId), "", icon, Buttons::Ok);
}

// One dated log: the ".LOG" file and the continuous-run ".DL" file differ only in these texts.
class DatedLog {
public:
    DatedLog(const char* nameFormat, const char* startFormat, const char* endFormat, int writeFailedId)
        : nameFormat_(nameFormat), startFormat_(startFormat), endFormat_(endFormat), writeFailedId_(writeFailedId) {}

    void Open() {
        std::tm tm = LocalNow();
        char name[64];
        // tm_mon counts from 0 and tm_year from 1900, hence the +1 and %100. Each hour gets its
        // own file, and reopening within the same hour reaches the same file.
        std::snprintf(name, sizeof name, nameFormat_, tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100, tm.tm_hour);
        // An already open file is closed first, which also writes its end line.
        if (file_) Close();
        std::string path = App().ProgramFilePath(name, false);
        // A file that already exists and can be read or written is appended to; otherwise it is
        // created.
        bool usable = access(path.c_str(), R_OK) == 0 || access(path.c_str(), W_OK) == 0;
        file_ = std::fopen(path.c_str(), usable ? "a" : "w");
        if (!file_) {
            Show(IDS_LOG_OPEN_FAILED, Icon::Stop);
            return;
        }
        path_ = path;
        // The start line reuses the time that named the file, so the two agree. Because it is
        // stamped, the line carries the date stamp followed by the start text.
        Line(true, Stamp(startFormat_, tm));
    }

    int Close() {
        if (!file_) return 0;
        Line(true, Stamp(endFormat_, LocalNow()));
        int result = std::fclose(file_);
        // Clearing file_ makes later Line calls do nothing and a second Close return 0.
        file_ = nullptr;
        path_.clear();
        return result;
    }

    void Line(bool stamped, const std::string& text) {
        if (!file_) return;
        std::string line;
        if (stamped) {
            std::tm tm = LocalNow();
            line = Stamp("%02d.%02d.%04d %02d:%02d:%02d ", tm);
        }
        line += text;
        bool ok = std::fputs(line.c_str(), file_) >= 0;
        // Flushing each line puts it in the file even if the program ends without Close. The &&
        // keeps an earlier fputs failure.
        ok = std::fflush(file_) == 0 && ok;
        if (!ok) {
            // Clearing the stream's error lets the next line try again; each failed line shows its
            // own message box.
            std::clearerr(file_);
            Show(writeFailedId_, Icon::Exclamation);
        }
    }

    const std::string& Path() const { return path_; }

private:
    // The six values are passed as day, month, year, hour, minute, second, the order every format
    // here uses. Longer results are cut at 127 characters.
    static std::string Stamp(const char* format, const std::tm& tm) {
        char buf[128];
        std::snprintf(buf, sizeof buf, format, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        return buf;
    }

    const char* nameFormat_;
    const char* startFormat_;
    const char* endFormat_;
    int writeFailedId_;
    std::FILE* file_ = nullptr;
    std::string path_;
};

DatedLog& Log() {
    static DatedLog log("%02d%02d%02d%02d.LOG", "Logfile Start %02d.%02d.%04d %02d:%02d:%02d\n",
                        "Logfile Ende  %02d.%02d.%04d %02d:%02d:%02d\n", IDS_LOG_WRITE_FAILED);
    return log;
}

DatedLog& Dl() {
    static DatedLog log("%02d%02d%02d%02d.DL", "Dauerlauf Start %02d.%02d.%04d %02d:%02d:%02d\n",
                        "Dauerlauf Ende  %02d.%02d.%04d %02d:%02d:%02d\n", IDS_DL_WRITE_FAILED);
    return log;
}

}  // namespace

void LogOpen() { Log().Open(); }
int LogClose() { return Log().Close(); }
std::string LogPath() { return Log().Path(); }

void LogLine(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = Format(format, ap);
    va_end(ap);
    Log().Line(true, text);
}

void LogRaw(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = Format(format, ap);
    va_end(ap);
    Log().Line(false, text);
}

void DlOpen() { Dl().Open(); }
int DlClose() { return Dl().Close(); }
std::string DlPath() { return Dl().Path(); }

void DlLine(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = Format(format, ap);
    va_end(ap);
    Dl().Line(true, text);
}

void DlRaw(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = Format(format, ap);
    va_end(ap);
    Dl().Line(false, text);
}

bool SaveTraceFile(const std::string& path, const std::vector<std::string>& lines) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const std::string& line : lines) {
        ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
        ok = ok && std::fwrite("\r\n", 1, 2, f) == 2;
    }
    return std::fclose(f) == 0 && ok;
}

void LogSetClock(std::function<std::time_t()> now) { Clock() = std::move(now); }

}  // namespace tv
