// The numbered string table. German texts are built in; a language library replaces the table
// as a whole. Each subsystem keeps its texts in de/<subsystem>.inc (and the English twin in
// en/<subsystem>.inc) as TXT(name, number, "text") lines; the names become constants here.
#pragma once

#include <cstddef>
#include <string>

namespace tv {

enum StringId : int {
#define TXT(name, id, text) name = id,
#include "de/all.inc"
#undef TXT
};

// The text of a string number in the current table; "" when the table has no such number.
const char* Text(int id);

// A text with printf-style arguments filled in.
std::string TextF(int id, ...);

// Entry of a language library's table.
struct StringEntry {
    int id;
    const char* text;
};

// Installs a table (from a language library); nullptr restores the built-in German table.
void SetStringTable(const StringEntry* table, size_t count);

// The built-in German table.
const StringEntry* BuiltinStrings(size_t* count);

}  // namespace tv

// A language library exports this function; it returns its table and its size.
extern "C" typedef const tv::StringEntry* (*TolvaneStringsFn)(size_t* count);
#define TOLVANE_STRINGS_SYMBOL "TolvaneStrings"
