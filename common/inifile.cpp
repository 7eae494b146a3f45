#include "inifile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {
namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

void MakeParents(const std::string& path) {
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0700);
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
    IniFile ini;
    std::ifstream in(path);
    std::string line;
    Section* cur = nullptr;
    constexpr size_t kMaxLine = 64 * 1024;  // a profile line is short; longer ones are dropped
    while (std::getline(in, line)) {
        if (line.size() > kMaxLine) continue;
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            if (close == std::string::npos) continue;
            std::string name = Trim(t.substr(1, close - 1));
            cur = ini.Find(name);
            if (!cur) {
                ini.sections_.push_back({name, {}});
                cur = &ini.sections_.back();
            }
            continue;
        }
        size_t eq = t.find('=');
        if (!cur || eq == std::string::npos) continue;
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        if (!key.empty()) ini.Set(cur->name, key, value);
    }
    return ini;
}

bool IniFile::Save(const std::string& path) const {
    MakeParents(path);
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        for (const Section& s : sections_) {
            out << '[' << s.name << "]\n";
            for (const Entry& e : s.entries) out << e.key << '=' << e.value << '\n';
            out << '\n';
        }
        out.flush();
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
    return const_cast<IniFile*>(this)->Find(section);
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    if (const Section* s = Find(section))
        for (const Entry& e : s->entries)
            if (SameName(e.key, key)) return e.value;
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
    return end == s ? 0 : n;  // a present but non-numeric value reads as 0, like the profile functions
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = Find(section);
    if (!s) {
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    for (Entry& e : s->entries)
        if (SameName(e.key, key)) {
            e.value = value;
            return;
        }
    s->entries.push_back({key, value});
}

void IniFile::SetInt(const std::string& section, const std::string& key, long value) {
    Set(section, key, std::to_string(value));
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    if (const Section* s = Find(section))
        for (const Entry& e : s->entries) keys.push_back(e.key);
    return keys;
}

std::string ConfigFilePath() {
    if (const char* p = std::getenv("TOLVANE_CONFIG"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
    else base = ".";
    return base + "/tolvane/Tolvane.ini";
}

}  // namespace tv
