/*
 * Reads and writes the profile file while keeping its layout. Load splits the bytes into a
 * preamble, sections and lines, and each entry keeps its original text. Set clears that text only
 * when a value really changes, so Save writes every untouched line as it was and builds only
 * changed or new entries from key and value. Find serves every accessor and decides which of
 * repeated section names counts. Values pass through DecodeValue on reading and EncodeValue on
 * writing, so any one-line value reads back unchanged.
 */
#include "inifile.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {
namespace {

// The size check comes first so strncasecmp compares whole names only: "Key" and "Keys" differ.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips blanks, tabs and CR at both ends; an all-blank string gives "" instead of taking a
// substring from npos.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool Quoted(const std::string& v) { return v.size() >= 2 && v.front() == '"' && v.back() == '"'; }

// A value as the profile functions read it: trimmed, one pair of surrounding quotes removed.
std::string DecodeValue(const std::string& raw) {
    std::string v = Trim(raw);
    // One pair only: ""ATZ"" reads as "ATZ" with its quotes, and a lone quote has size 1, so it is
    // no pair and stays.
    return Quoted(v) ? v.substr(1, v.size() - 2) : v;
}

// The text that reads back as v: quoted when the quotes or blanks at its ends would be lost.
std::string EncodeValue(const std::string& v) {
    if (v.empty()) return v;
    // A value that already starts and ends with a quote is wrapped once more, because DecodeValue
    // strips exactly one pair: "q" in quotes is written as ""q"" and reads back as "q" in quotes.
    if (Quoted(v) || IsBlank(v.front()) || IsBlank(v.back())) return '"' + v + '"';
    return v;
}

std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

void MakeParents(const std::string& path) {
    // Starts at index 1 so a leading '/' does not try the root; a mkdir that fails, for example on
    // an existing directory, is ignored, and a real problem shows when the temporary file is
    // opened.
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0700);
}

constexpr size_t kMaxFileSize = 1 << 20;  // a settings file is a few KiB; a larger one is no profile
constexpr const char kBom[] = "\xEF\xBB\xBF";

}  // namespace

IniFile IniFile::Load(const std::string& path) {
    IniFile ini;
    std::ifstream in(path, std::ios::binary);
    if (!in) return ini;
    // Reading one byte more than the limit tells an oversized file from one of exactly
    // kMaxFileSize bytes; gcount gives the real length.
    std::string data(kMaxFileSize + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    if (data.size() > kMaxFileSize) return ini;

    size_t pos = 0;
    // On data shorter than three bytes only the existing bytes are compared, so an empty or tiny
    // file is never taken for a mark.
    if (data.compare(0, 3, kBom) == 0) {
        ini.bom_ = true;
        pos = 3;
    }
    Section* cur = nullptr;
    bool first = true;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        std::string line = data.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? data.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            // Only the first line decides the line end for the whole file, so a CR LF file also
            // gets CR LF on new and changed lines.
            if (first) ini.eol_ = "\r\n";
        }
        first = false;

        std::string t = Trim(line);
        // A '[' line without ']' is not a header and falls through as an ordinary line.
        if (!t.empty() && t[0] == '[') {
            size_t close = t.find(']');
            if (close != std::string::npos) {
                ini.sections_.push_back({Trim(t.substr(1, close - 1)), line, {}});
                cur = &ini.sections_.back();
                continue;
            }
        }
        // Lines before any header, entries included, go to the preamble and are never looked up.
        if (!cur) {
            ini.preamble_.push_back(line);
            continue;
        }
        Line l;
        l.text = line;
        size_t eq = t.find('=');
        // Comments and lines without '=' keep entry false, so Get and Keys skip them while Save
        // writes their text back; "=x" gives an empty key and stays text too.
        if (!t.empty() && t[0] != ';' && t[0] != '#' && eq != std::string::npos) {
            l.key = Trim(t.substr(0, eq));
            l.value = DecodeValue(t.substr(eq + 1));
            l.entry = !l.key.empty();
        }
        cur->lines.push_back(std::move(l));
    }
    return ini;
}

bool IniFile::Save(const std::string& path) const {
    MakeParents(path);
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        if (bom_) out << kBom;
        for (const std::string& line : preamble_) out << line << eol_;
        for (const Section& s : sections_) {
            // A section added by Set has no header text, so one is built from its name; its
            // entries have no text and are built from key and value.
            out << (s.header.empty() ? '[' + s.name + ']' : s.header) << eol_;
            for (const Line& l : s.lines)
                out << (l.entry && l.text.empty() ? l.key + '=' + EncodeValue(l.value) : l.text) << eol_;
            if (s.header.empty()) out << eol_;  // a new section ends with a blank line
        }
        out.flush();
        // A failed write removes the temporary file and leaves the old profile in place; only a
        // complete file is renamed over it.
        if (!out) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

IniFile::Section* IniFile::Find(const std::string& section) {
    for (Section& s : sections_)
        if (SameName(s.name, section)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::Find(const std::string& section) const {
    // The const overload reuses the non-const search and hands the result back as const.
    return const_cast<IniFile*>(this)->Find(section);
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    if (const Section* s = Find(section))
        for (const Line& l : s->lines)
            if (l.entry && SameName(l.key, key)) return l.value;
    return std::nullopt;
}

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def) const {
    return Get(section, key).value_or(def);
}

long IniFile::GetInt(const std::string& section, const std::string& key, long def) const {
    auto v = Get(section, key);
    if (!v) return def;
    const char* s = v->c_str();
    char* end = nullptr;
    long n = std::strtol(s, &end, 10);
    // strtol takes the leading number, so "12abc" gives 12 and " 7" gives 7; a value too large for
    // long is clamped by strtol to LONG_MAX or LONG_MIN.
    return end == s ? 0 : n;  // a present but non-numeric value reads as 0, like the profile functions
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    // Line breaks are replaced before the lookup, so the section is found under the same name it
    // will be written with.
    const std::string name = OneLine(section), k = OneLine(key), v = OneLine(value);
    Section* s = Find(name);
    if (!s) {
        sections_.push_back({name, "", {}});
        s = &sections_.back();
    }
    size_t after = 0;  // a new key goes after the section's last entry, before comments that follow it
    for (size_t i = 0; i < s->lines.size(); ++i) {
        Line& l = s->lines[i];
        if (!l.entry) continue;
        if (SameName(l.key, k)) {
            // Setting the value it already has keeps the line's own text, so a line such as
            // "Language = 1" is saved exactly as read.
            if (l.value != v) {
                l.value = v;
                l.text.clear();
            }
            return;
        }
        after = i + 1;
    }
    Line l;
    l.entry = true;
    l.key = k;
    l.value = v;
    // In a section with no entries, after stays 0 and the new key goes before all of its comments
    // and blank lines.
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(after), std::move(l));
}

void IniFile::SetInt(const std::string& section, const std::string& key, long value) {
    Set(section, key, std::to_string(value));
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    if (const Section* s = Find(section))
        for (const Line& l : s->lines)
            if (l.entry) keys.push_back(l.key);
    return keys;
}

std::string ConfigFilePath() {
    // TOLVANE_CONFIG wins outright; an empty variable counts as unset, and without HOME the path
    // is relative to the working directory.
    if (const char* p = std::getenv("TOLVANE_CONFIG"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
    else base = ".";
    return base + "/tolvane/Tolvane.ini";
}

}  // namespace tv
