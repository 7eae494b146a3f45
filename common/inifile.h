// Profile storage: an INI file of named sections holding named string values.
//
// Reading follows the profile functions: a UTF-8 byte-order mark is skipped, blanks around names
// and values are dropped, one pair of double quotes around a value is removed, lines starting
// with ';' or '#' are comments. Saving rewrites the file it was read from with only the changed
// values replaced: comments, blank lines, unknown keys and sections stay where they were.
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
    // A line break can't be stored: each CR or LF in a name or value becomes a blank.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void SetInt(const std::string& section, const std::string& key, long value);
    std::vector<std::string> Keys(const std::string& section) const;

private:
    // One line of a section: a key with its value, or text kept as it was (comment, blank line,
    // a line without '='). An entry read from the file keeps its line until its value changes.
    struct Line {
        bool entry = false;
        std::string key, value;
        std::string text;  // the line as read; "" for an entry = written from key and value
    };
    struct Section {
        std::string name;
        std::string header;  // the header line as read; "" = a new section
        std::vector<Line> lines;
    };
    // Section and key names compare case-insensitively, as profile names do; the first of
    // repeated names counts.
    Section* Find(const std::string& section);
    const Section* Find(const std::string& section) const;

    bool bom_ = false;
    std::string eol_ = "\n";       // "\r\n" when the file was written so
    std::vector<std::string> preamble_;  // lines before the first section
    std::vector<Section> sections_;
};

// The settings file: TOLVANE_CONFIG if set, else $XDG_CONFIG_HOME/tolvane/Tolvane.ini (~/.config/...).
std::string ConfigFilePath();

}  // namespace tv
