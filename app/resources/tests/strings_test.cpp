#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "strings.h"

namespace {

std::map<int, std::string> LoadLibraryTable(const char* file) {
    std::string path = std::string(TOLVANE_BIN_DIR) + "/" + file;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    std::map<int, std::string> out;
    if (!h) return out;
    auto fn = reinterpret_cast<TolvaneStringsFn>(dlsym(h, TOLVANE_STRINGS_SYMBOL));
    EXPECT_NE(fn, nullptr);
    size_t n = 0;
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
    tv::SetStringTable(nullptr, 0);
    EXPECT_STREQ(tv::Text(601), "TolvaneENG.DLL");
}

// Both language libraries carry every number of the built-in table, and nothing else.
TEST(StringTable, LanguageLibrariesAreComplete) {
    size_t n = 0;
    const tv::StringEntry* builtin = tv::BuiltinStrings(&n);
    std::set<int> ids;
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(ids.insert(builtin[i].id).second) << "duplicate " << builtin[i].id;
    auto ger = LoadLibraryTable("TolvaneGER.so");
    auto eng = LoadLibraryTable("TolvaneENG.so");
    for (int id : ids) {
        EXPECT_TRUE(ger.count(id)) << "TolvaneGER.so lacks " << id;
        EXPECT_TRUE(eng.count(id)) << "TolvaneENG.so lacks " << id;
    }
    for (auto& [id, text] : eng) EXPECT_TRUE(ids.count(id)) << "English text " << id << " has no German original";
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(ger[builtin[i].id], builtin[i].text);
}

}  // namespace
