/*
 * Keeps the process-wide string table as a copy sorted by number, built from the German texts on
 * first use, and answers lookups by binary search. SetStringTable replaces the whole copy. The
 * copy holds the callers' text pointers, not the texts, so an installed table's strings must
 * outlive its use. TextF uses the looked-up text as its printf format.
 */
#include "strings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tv {
namespace {

const StringEntry kGerman[] = {
#define TXT(name, id, text) {id, text},
#include "de/all.inc"
#undef TXT
};

// Sorted view of the current table for lookups.
struct Table {
    std::vector<StringEntry> entries;
    void Install(const StringEntry* t, size_t n) {
        entries.assign(t, t + n);
        // A stable sort keeps entries with equal numbers in table order, so lower_bound in Text
        // finds the first of them: with two entries for 600, Text(600) returns the earlier one.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
    }
};

Table& Current() {
    static Table table = [] {
        Table t;
        t.Install(kGerman, std::size(kGerman));
        return t;
    }();
    return table;
}

}  // namespace

const char* Text(int id) {
    const auto& e = Current().entries;
    auto it = std::lower_bound(e.begin(), e.end(), id, [](const StringEntry& s, int v) { return s.id < v; });
    // A number missing from the table gives "", so a TextF on a missing number formats to "".
    return it != e.end() && it->id == id ? it->text : "";
}

std::string TextF(int id, ...) {
    const char* fmt = Text(id);
    va_list ap, ap2;
    va_start(ap, id);
    va_copy(ap2, ap);
    // This first pass only measures and uses up ap, so the write below uses the copy ap2. A result
    // of 0 or less (empty text or a format error) leaves the string empty.
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // The extra byte leaves room for vsnprintf's terminating NUL, and the next resize drops it
        // again.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

void SetStringTable(const StringEntry* table, size_t count) {
    if (table) Current().Install(table, count);
    else Current().Install(kGerman, std::size(kGerman));
}

const StringEntry* BuiltinStrings(size_t* count) {
    *count = std::size(kGerman);
    return kGerman;
}

}  // namespace tv
