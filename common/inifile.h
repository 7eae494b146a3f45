// Profile storage: an INI file of named sections holding named string values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tv {

class IniFile {
public:
    // Reads the file; a missing or unreadable file gives an empty profile.
    static IniFile Load(const std::string& path);
    bool Save(const std::string& path) const;  // written atomically (temporary file, rename)

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    // Integer value: the leading decimal number of the text (as the profile functions read it), else def.
    long GetInt(const std::string& section, const std::string& key, long def) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void SetInt(const std::string& section, const std::string& key, long value);
    std::vector<std::string> Keys(const std::string& section) const;

private:
    // Section and key names compare case-insensitively, as profile names do; insertion order is kept.
    struct Entry { std::string key, value; };
    struct Section { std::string name; std::vector<Entry> entries; };
    Section* Find(const std::string& section);
    const Section* Find(const std::string& section) const;
    std::vector<Section> sections_;
};

// The settings file: TOLVANE_CONFIG if set, else $XDG_CONFIG_HOME/tolvane/Tolvane.ini (~/.config/...).
std::string ConfigFilePath();

}  // namespace tv
