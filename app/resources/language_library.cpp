// A language library: exports its string table. Built once per language from de/ or en/.
#include "strings.h"

namespace {
const tv::StringEntry kTable[] = {
#define TXT(name, id, text) {id, text},
#include LANGUAGE_TABLE
#undef TXT
};
}  // namespace

extern "C" __attribute__((visibility("default"))) const tv::StringEntry* TolvaneStrings(size_t* count) {
    *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}
