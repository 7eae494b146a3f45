/*
 * Tests the string table in three steps. It checks lookup and whole-table replacement through the
 * public functions. It checks the built-in table against the German and English language
 * libraries, loaded with dlopen from TOLVANE_BIN_DIR. It checks that each number's text takes the
 * same printf arguments in both languages. FormatArguments is a small printf scanner that reduces
 * a text to the list of argument types it consumes, so two texts can be compared by their lists.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "strings.h"

namespace {

// Copies every entry into std::string values keyed by number, which keeps the texts valid after
// dlclose. A repeated number fails the test, and emplace keeps the first text.
std::map<int, std::string> LoadLibraryTable(const char* file) {
    std::string path = std::string(TOLVANE_BIN_DIR) + "/" + file;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    std::map<int, std::string> out;
    // A library that can't be loaded has already failed the EXPECT above and yields an empty map,
    // so the callers' comparisons report every number as missing.
    if (!h) return out;
    auto fn = reinterpret_cast<TolvaneStringsFn>(dlsym(h, TOLVANE_STRINGS_SYMBOL));
    EXPECT_NE(fn, nullptr);
    size_t n = 0;
    // Without the symbol, n stays 0 and the map stays empty.
    const tv::StringEntry* t = fn ? fn(&n) : nullptr;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(out.emplace(t[i].id, t[i].text).second) << "duplicate number " << t[i].id << " in " << file;
    }
    dlclose(h);  // texts copied above
    return out;
}

TEST(StringTable, BuiltinLookupAndReplacement) {
    EXPECT_STREQ(tv::Text(tv::IDS_LANGLIB_GER), "TolvaneGER.DLL");
    EXPECT_STREQ(tv::Text(99999), "");
    const tv::StringEntry replacement[] = {{600, "X"}};
    tv::SetStringTable(replacement, 1);
    EXPECT_STREQ(tv::Text(600), "X");
    EXPECT_STREQ(tv::Text(601), "");  // replaced as a whole
    // Restores the German table, because every later test in this process reads the shared table
    // and would otherwise see the one-entry replacement.
    tv::SetStringTable(nullptr, 0);
    EXPECT_STREQ(tv::Text(601), "TolvaneENG.DLL");
}

// Both language libraries carry every number of the built-in table, and nothing else.
TEST(StringTable, LanguageLibrariesAreComplete) {
    size_t n = 0;
    const tv::StringEntry* builtin = tv::BuiltinStrings(&n);
    std::set<int> ids;
    // Built-in numbers must be unique, since the library maps keep one text per number.
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(ids.insert(builtin[i].id).second) << "duplicate " << builtin[i].id;
    auto ger = LoadLibraryTable("TolvaneGER.so");
    auto eng = LoadLibraryTable("TolvaneENG.so");
    for (int id : ids) {
        EXPECT_TRUE(ger.count(id)) << "TolvaneGER.so lacks " << id;
        EXPECT_TRUE(eng.count(id)) << "TolvaneENG.so lacks " << id;
    }
    for (auto& [id, text] : eng) EXPECT_TRUE(ids.count(id)) << "English text " << id << " has no German original";
    // The German library must repeat the built-in text exactly, character for character.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(ger[builtin[i].id], builtin[i].text);
}

// The arguments a printf format takes, one entry each: "int", "long", "unsigned", "double",
// "char*", ...; a '%' that starts no valid conversion gives "bad %<char>".
std::vector<std::string> FormatArguments(const std::string& text) {
    std::vector<std::string> args;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        // "%%" prints a percent sign and consumes no argument.
        if (j < text.size() && text[j] == '%') {
            i = j;
            continue;
        }
        while (j < text.size() && std::string_view("-+ #0'").find(text[j]) != std::string_view::npos) ++j;
        // A '*' width or precision takes its own int before the value, so "%-*.*lu" gives "int",
        // "int", "l unsigned".
        auto number = [&] {
            if (j < text.size() && text[j] == '*') {
                args.push_back("int");
                ++j;
            }
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        };
        number();
        if (j < text.size() && text[j] == '.') {
            ++j;
            number();
        }
        std::string length;
        while (j < text.size() && std::string_view("hlLqjzt").find(text[j]) != std::string_view::npos) length += text[j++];
        // A '%' at the very end of the text sees '\0' and is reported as a bad conversion.
        const char c = j < text.size() ? text[j] : '\0';
        std::string type;
        switch (c) {
        case 'd': case 'i': type = "int"; break;
        case 'u': case 'o': case 'x': case 'X': type = "unsigned"; break;
        case 'c': type = "char"; break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': type = "double"; break;
        case 's': type = "char*"; break;
        case 'p': type = "void*"; break;
        // In "50% Rabatt" the blank after '%' is taken as a flag, and then 'R' starts no
        // conversion, so the result is "bad %R". The modifier is dropped so that bad entries
        // compare by their character only.
        default: type = std::string("bad %") + c; length.clear(); break;
        }
        args.push_back(length.empty() ? type : length + " " + type);
        // Moves past the conversion character; the loop's ++i then resumes scanning right after
        // it.
        i = j;
    }
    return args;
}

TEST(StringTable, FormatArgumentsOfAText) {
    using V = std::vector<std::string>;
    EXPECT_EQ(FormatArguments("V %c.%c%c"), (V{"char", "char", "char"}));
    EXPECT_EQ(FormatArguments("%02d.%01dkBaud"), (V{"int", "int"}));
    EXPECT_EQ(FormatArguments("[%05ld] %s"), (V{"l int", "char*"}));
    EXPECT_EQ(FormatArguments("100%% %-*.*lu %X"), (V{"int", "int", "l unsigned", "unsigned"}));
    EXPECT_EQ(FormatArguments("50% Rabatt"), (V{"bad %R"}));
    EXPECT_EQ(FormatArguments("ohne"), V{});
}

// A text that is a format takes the same arguments in both languages; a difference would read
// the wrong argument (a number as a string pointer).
TEST(StringTable, FormatsTakeTheSameArgumentsInBothLanguages) {
    auto ger = LoadLibraryTable("TolvaneGER.so");
    auto eng = LoadLibraryTable("TolvaneENG.so");
    ASSERT_FALSE(ger.empty());
    for (const auto& [id, german] : ger) {
        auto it = eng.find(id);
        // Numbers missing from one library are skipped here, so only texts present in both are
        // compared.
        if (it == eng.end()) continue;  // completeness is checked above
        EXPECT_EQ(FormatArguments(german), FormatArguments(it->second))
            << id << ": \"" << german << "\" / \"" << it->second << "\"";
    }
}

}  // namespace
