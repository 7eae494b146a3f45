/*
 * Implements the single application object returned by App(). StartUp joins the arguments into one
 * command line, loads the settings file, reads the logo if asked and starts the sockets; ShutDown
 * closes the link, saves and drops the loaded language table. ReadSettingValues fills the object
 * from the file, both on loading and, when discard is set, just before saving, so declined changes
 * are overwritten with the stored ones. Language libraries are shared objects found by name in the
 * language folder, whatever its case; their string tables are copied before being installed. The
 * folder helpers build program, OS and log paths from TOLVANE_HOME, the executable and "-BS=", and
 * OpenLinkPort settles the connection type and timeouts while charTimeout is 0.
 */
#include "toolapp.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "inifile.h"
#include "main_dialog_logic.h"
#include "platform.h"
#include "portlin.h"
#include "strings.h"

namespace tv {
namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kComm = "Kommunikation";
constexpr const char* kMultiUpdate = "MultiUpdate";
// The same format is used for sscanf when reading and snprintf when writing, so the ten fields
// (two unsigned, eight signed) come back as they were read.
constexpr const char* kWindowPosFormat = "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d";
constexpr int kWindowPosFields = 10;
constexpr long kHighestPortIndex = 16;  // a stored index above this (other than -1) means none

constexpr const char* kLogoFile = "OEM.BMP";
constexpr size_t kBmpFileHeader = 14;
// The first 14 bytes are the file header; the information header after it has at least 40 bytes.
constexpr size_t kBmpInfoHeader = 40;
constexpr uint32_t kBmpMaxInfoHeader = 1024;  // larger header versions are 108 and 124 bytes
constexpr size_t kBmpPaletteEntry = 4;

// A language library's table is copied; bounds for what a library may hand over.
constexpr size_t kMaxLanguageEntries = 65536;
// A text is cut at this length if no terminator comes before it.
constexpr size_t kMaxTextLength = 65536;

// Copies of the language tables installed so far. Kept for the life of the process, so a text
// pointer that a caller took before a language change stays valid.
struct TableCopy {
    std::vector<std::string> texts;
    // Each entry's text pointer points into texts of the same copy.
    std::vector<StringEntry> entries;
};
// A function-local static is created on first use and lives until the process ends.
std::vector<std::unique_ptr<TableCopy>>& TableCopies() {
    static std::vector<std::unique_ptr<TableCopy>> copies;
    return copies;
}

// Copies a library's table and returns the copy's entries.
const std::vector<StringEntry>& CopyTable(const StringEntry* table, size_t count) {
    // Texts are copied in a first pass and pointed to in a second, so the pointers are taken only
    // once the texts vector has stopped growing. Null texts are skipped in both passes, so t stays
    // in step with the texts. Each copy is held through a unique_ptr, so the returned entries do
    // not move when more copies are added.
    auto copy = std::make_unique<TableCopy>();
    copy->texts.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (table[i].text) copy->texts.emplace_back(table[i].text, strnlen(table[i].text, kMaxTextLength));
    size_t t = 0;
    for (size_t i = 0; i < count; ++i)
        if (table[i].text) copy->entries.push_back({table[i].id, copy->texts[t++].c_str()});
    TableCopies().push_back(std::move(copy));
    return TableCopies().back()->entries;
}

Answer ShowMessage(View* view, const std::string& text, Icon icon) {
    // Without a view the message goes to stderr and counts as answered with Ok.
    if (view) return view->Message(text, "", icon, Buttons::Ok);
    std::fprintf(stderr, "%s\n", text.c_str());
    return Answer::Ok;
}

// Compares the last tail.size() characters ignoring case, so "german.dll" ends with ".DLL"; a
// string shorter than the tail never matches.
bool EndsWithNoCase(const std::string& s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) !=
            std::tolower(static_cast<unsigned char>(tail[i])))
            return false;
    return true;
}

// Passes the signed index on as its 16-bit unsigned value, so -1 becomes 65535.
unsigned PortArg(int16_t port) { return static_cast<uint16_t>(port); }

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Little-endian: the bytes 0x28, 0, 0, 0 give 40.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads the logo; 0 on success, else the string number of the message. Every offset and size read
// from the file is checked against the file's length and the logo's fixed size before it is used.
int ReadBitmap(const std::string& path, std::vector<uint8_t>& pixels, std::vector<uint32_t>& palette) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return IDS_LOGO_NOT_LOADABLE;
    // The size comes from seeking to the end; tellg reports -1 if that fails.
    in.seekg(0, std::ios::end);
    const std::streamoff fileSize = in.tellg();
    in.seekg(0, std::ios::beg);
    if (fileSize < 0) return IDS_LOGO_NOT_LOADABLE;

    uint8_t fh[kBmpFileHeader];
    // The file header must be complete and start with "BM", otherwise the file counts as not
    // loadable.
    if (!in.read(reinterpret_cast<char*>(fh), sizeof fh) || fh[0] != 'B' || fh[1] != 'M')
        return IDS_LOGO_NOT_LOADABLE;
    uint8_t ih[kBmpInfoHeader];
    if (!in.read(reinterpret_cast<char*>(ih), sizeof ih)) return IDS_LOGO_INVALID;
    // Field offsets within the information header: width 4, height 8, planes 12, bits per pixel
    // 14, compression 16, colours used 32.
    const uint32_t infoSize = Le32(ih);
    const int32_t width = static_cast<int32_t>(Le32(ih + 4));
    const int32_t height = static_cast<int32_t>(Le32(ih + 8));
    const uint16_t planes = Le16(ih + 12);
    const uint16_t bits = Le16(ih + 14);
    const uint32_t compression = Le32(ih + 16);
    const uint32_t coloursUsed = Le32(ih + 32);
    if (infoSize < kBmpInfoHeader || infoSize > kBmpMaxInfoHeader) return IDS_LOGO_INVALID;

    // The colour table follows the information header (of whatever version); fewer than 16 entries
    // when the header says so.
    const size_t colours = coloursUsed >= 1 && coloursUsed <= kLogoColours ? coloursUsed : kLogoColours;
    uint8_t pal[kLogoColours * kBmpPaletteEntry];
    // The palette starts right after the header, whatever its size: offset 54 for a 40-byte
    // header, 122 for a 108-byte one.
    in.seekg(static_cast<std::streamoff>(kBmpFileHeader + infoSize));
    if (!in.read(reinterpret_cast<char*>(pal), static_cast<std::streamsize>(colours * kBmpPaletteEntry)))
        return IDS_LOGO_INVALID;
    // The format checks come after the palette read, so a truncated palette is reported as invalid
    // before planes or depth are looked at.
    if (planes != 1) return IDS_LOGO_PLANES;
    if (bits != 4) return IDS_LOGO_BITS;
    if (compression != 0) return IDS_LOGO_COMPRESSED;
    if (width != kLogoWidth || (height != kLogoHeight && height != -kLogoHeight)) return IDS_LOGO_INVALID;

    const uint64_t offset = Le32(fh + 10);
    const uint64_t size = static_cast<uint64_t>(kLogoStride) * kLogoHeight;
    // The 64-bit sum cannot wrap. The pixel data must start after the headers and end within the
    // file.
    if (offset < kBmpFileHeader + infoSize || offset + size > static_cast<uint64_t>(fileSize)) return IDS_LOGO_INVALID;
    std::vector<uint8_t> data(size);
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) return IDS_LOGO_INVALID;

    // Rows top to bottom; a positive height stores them bottom-up.
    pixels.resize(size);
    for (int y = 0; y < kLogoHeight; ++y) {
        // With a positive height the rows are stored bottom-up, so output row 0 takes the last
        // stored row; a negative height copies the rows in order.
        int from = height > 0 ? kLogoHeight - 1 - y : y;
        std::memcpy(&pixels[static_cast<size_t>(y) * kLogoStride], &data[static_cast<size_t>(from) * kLogoStride],
                    kLogoStride);
    }
    // Entries beyond the colours read stay 0.
    palette.assign(kLogoColours, 0);
    for (size_t i = 0; i < colours; ++i) {
        const uint8_t* q = pal + i * kBmpPaletteEntry;  // blue, green, red, reserved
        // The BMP byte order blue, green, red is packed as 0x00RRGGBB.
        palette[i] = static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[1]) << 8 | q[0];
    }
    return 0;
}

// The stored values of every setting but the language library itself.
void ReadSettingValues(ToolApp& app, const IniFile& ini) {
    long language = ini.GetInt(kSettings, "Language", 0);
    // Any stored value other than 1 means 0.
    app.language = language == 1 ? 1 : 0;

    long port = ini.GetInt(kComm, "Schnittstelle", -1);
    // 17 or 65536 becomes -1 here instead of being cut into the 16-bit index, where 65536 would
    // become 0.
    if (port > kHighestPortIndex || port < -1) port = -1;  // below -1: no index either
    app.port = static_cast<int16_t>(port);

    long ts = ini.GetInt(kComm, "TSVersion", 2);
    // A value outside the 16-bit range is replaced by the default of 2.
    app.tsVersion = ts >= std::numeric_limits<int16_t>::min() && ts <= std::numeric_limits<int16_t>::max()
                        ? static_cast<int16_t>(ts) : 2;

    // "%ld" semantics; a value without a number leaves the rate as it was.
    std::string baud = ini.GetString(kComm, "Baudrate", "19200");
    // errno is cleared so that an ERANGE from strtol can be told apart from a value that happens
    // to be at the limit.
    errno = 0;
    char* end = nullptr;
    long rate = std::strtol(baud.c_str(), &end, 10);
    // strtol skips leading blanks and stops at the first non-digit, so "  9600 baud" gives 9600;
    // no digits at all leaves end at the start.
    if (end != baud.c_str() && errno == 0 && rate >= std::numeric_limits<int32_t>::min() &&
        rate <= std::numeric_limits<int32_t>::max())
        app.linkBaud = static_cast<int32_t>(rate);

    // The placement is reset first, so a missing or empty key leaves all ten fields 0 and valid
    // false.
    app.windowPos = WindowPlacement{};
    std::string pos = ini.GetString(kSettings, "WindowPos", "");
    if (!pos.empty()) {
        WindowPlacement& w = app.windowPos;
        // sscanf stops at the first field it cannot parse, so "0,1" fills the first two fields and
        // leaves the rest 0; the placement still counts as valid.
        std::sscanf(pos.c_str(), kWindowPosFormat, &w.flags, &w.showCmd, &w.minX, &w.minY, &w.maxX, &w.maxY, &w.left,
                    &w.top, &w.right, &w.bottom);
        w.valid = true;
    }

    app.multiUpdate.clear();
    // Every key of the section, LOGDir included, is kept as a pair in file order, so SaveSettings
    // can write the section back.
    for (const std::string& key : ini.Keys(kMultiUpdate))
        app.multiUpdate.emplace_back(key, ini.GetString(kMultiUpdate, key, ""));
    app.multiUpdateLogDir = ini.GetString(kMultiUpdate, "LOGDir", "");

    ModemSettings& m = app.modem;
    // Missing modem keys take the values of a default-constructed ModemSettings.
    const ModemSettings def;
    m.hangUp = ini.GetString(kComm, "Abwahl", def.hangUp);
    m.outsideLine = ini.GetString(kComm, "Amtkennung", def.outsideLine);
    m.init = ini.GetString(kComm, "Initialisierung", def.init);
    m.phone = ini.GetString(kComm, "Telefon", def.phone);
    m.dialTone = static_cast<int32_t>(ini.GetInt(kComm, "Freizeichen", def.dialTone));
    m.toneDialling = static_cast<int32_t>(ini.GetInt(kComm, "MFV", def.toneDialling));
    m.callModemType = static_cast<int32_t>(ini.GetInt(kComm, "AnrufModemTyp", def.callModemType));
}

}  // namespace

ToolApp& App() {
    // A function-local static, so there is one object for the process.
    static ToolApp app;
    return app;
}

void ToolApp::StartUp(int argc, char** argv) {
    commandLine.clear();
    for (int i = 1; i < argc; ++i) {
        // The arguments are joined with single blanks, so "-c-" followed by "ZR" matches the
        // option "-c- ZR".
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // Settings, and with them the language, are loaded before the logo, so logo messages appear in
    // the chosen language.
    LoadSettings();
    if (loadLogo) ReadLogo();
    // A nonzero result is shown with its error number and start-up carries on.
    if (int err = platform::StartSockets())
        ShowMessage(view, TextF(IDS_INITSOCKET_FAILED, static_cast<unsigned long>(err)), Icon::None);
}

void ToolApp::ShutDown() {
    // The port is closed only if it was opened.
    if (IsComInit(PortArg(port))) ComClose(PortArg(port));
    if (modemDialer) modemDialer->HangUp();
    modemConnected = false;
    // The settings are saved before the table is dropped and the library freed.
    SaveSettings();
    SetStringTable(nullptr, 0);
    platform::FreeLibrary(languageLibrary_);
    languageLibrary_ = nullptr;
    helpFile.clear();
}

void ToolApp::LoadSettings() {
    IniFile ini = IniFile::Load(ConfigFilePath());
    // ReadSettingValues overwrites language with the stored choice. The value in use is put back
    // so that LoadLanguage starts from the texts actually loaded and sets language itself on
    // success.
    const int16_t current = language;  // the language of the texts in use
    ReadSettingValues(*this, ini);
    const int16_t stored = language;
    language = current;
    // A library that fails to load leaves the run in another language, but the choice is kept.
    unloadedLanguage_ = LoadLanguage(stored) ? -1 : stored;
    fallbackLanguage_ = language;
}

int16_t ToolApp::LanguageSetting() const {
    // As long as the run still uses the fallback language, the stored choice that failed to load
    // is reported, so a save keeps it; once the language is changed, the actual language is
    // reported.
    return unloadedLanguage_ >= 0 && language == fallbackLanguage_ ? unloadedLanguage_ : language;
}

void ToolApp::SaveSettings() {
    const std::string path = ConfigFilePath();
    // The existing file is loaded first, so sections and keys not written below, such as [Ports],
    // are kept.
    IniFile ini = IniFile::Load(path);
    // Declined changes: the stored values go back as they are (the language library stays loaded).
    if (discard) ReadSettingValues(*this, ini);

    ini.SetInt(kSettings, "Language", LanguageSetting());
    ini.SetInt(kComm, "Schnittstelle", port);
    ini.SetInt(kComm, "TSVersion", tsVersion);
    char buf[160];
    // Written as a plain decimal with "%ld", matching the way the rate is read.
    std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(linkBaud));
    ini.Set(kComm, "Baudrate", buf);
    const WindowPlacement& w = windowPos;
    std::snprintf(buf, sizeof buf, kWindowPosFormat, w.flags, w.showCmd, w.minX, w.minY, w.maxX, w.maxY, w.left, w.top,
                  w.right, w.bottom);
    ini.Set(kSettings, "WindowPos", buf);
    // Each MultiUpdate pair is written back under its own key.
    for (const auto& [key, value] : multiUpdate) ini.Set(kMultiUpdate, key, value);
    ini.Set(kComm, "Abwahl", modem.hangUp);
    ini.Set(kComm, "Amtkennung", modem.outsideLine);
    ini.Set(kComm, "Initialisierung", modem.init);
    ini.Set(kComm, "Telefon", modem.phone);
    ini.SetInt(kComm, "Freizeichen", modem.dialTone);
    ini.SetInt(kComm, "MFV", modem.toneDialling);
    ini.SetInt(kComm, "AnrufModemTyp", modem.callModemType);
    // On failure the message names the path and the system's error text for errno.
    if (!ini.Save(path))
        ShowMessage(view, TextF(IDS_SETTINGS_NOT_SAVED, path.c_str(), std::strerror(errno)), Icon::Exclamation);
}

int ToolApp::LoadLanguage(int16_t index) {
    // Indices other than 0 and 1 are refused without a message.
    if (index != 0 && index != 1) return 0;
    // The English library's name and help file use the ids that follow the German ones.
    std::string name = Text(IDS_LANGLIB_GER + index);
    const std::string help = Text(IDS_HELP_GER + index);
    // A Windows library name is mapped to the shared-object suffix: "X.dll" becomes "X.so".
    if (EndsWithNoCase(name, ".DLL")) name.replace(name.size() - 4, 4, ".so");

    std::string error;
    // An empty name means no library; otherwise the file is looked up in the language folder
    // regardless of case.
    void* lib = name.empty() ? nullptr : platform::LoadLibrary(platform::FindFileNoCase(LanguageFolder(), name), &error);
    const StringEntry* table = nullptr;
    size_t count = 0;
    if (lib) {
        if (auto fn = reinterpret_cast<TolvaneStringsFn>(platform::FindSymbol(lib, TOLVANE_STRINGS_SYMBOL)))
            table = fn(&count);
    }
    // A library without the symbol, with an empty table or with more than 65536 entries is
    // rejected, and the library just loaded is freed.
    if (!table || count == 0 || count > kMaxLanguageEntries) {
        platform::FreeLibrary(lib);
        if (index == 0) {
            // German falls back to the built-in texts.
            SetStringTable(nullptr, 0);
            platform::FreeLibrary(languageLibrary_);
            languageLibrary_ = nullptr;
            language = 0;
            ShowMessage(view, Text(IDS_LANG_GER_FAILED), Icon::Stop);
        } else {
            ShowMessage(view, Text(IDS_LANG_ENG_FAILED), Icon::Stop);  // the current texts stay
        }
        return 0;
    }
    // The new table is in before the old library goes.
    const std::vector<StringEntry>& entries = CopyTable(table, count);
    SetStringTable(entries.data(), entries.size());
    platform::FreeLibrary(languageLibrary_);
    languageLibrary_ = lib;
    language = index;
    unloadedLanguage_ = -1;
    // The help file sits in the language folder, under the name taken from the texts as they were
    // before the switch.
    helpFile = LanguageFolder() + help;
    return 1;
}

bool ToolApp::ReadLogo() {
    // The old logo is cleared first, so a failed read leaves no logo loaded.
    logoLoaded = false;
    logoPixels.clear();
    logoPalette.clear();
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette;
    // The result is built in local vectors and only moved in on success.
    if (int msg = ReadBitmap(platform::FindFileNoCase(ProgramFolder(), kLogoFile), pixels, palette)) {
        ShowMessage(view, Text(msg), Icon::Stop);
        return false;
    }
    logoPixels = std::move(pixels);
    logoPalette = std::move(palette);
    logoLoaded = true;
    return true;
}

int ToolApp::LogoPixel(int x, int y) const {
    // Coordinates outside the logo, or no logo loaded, give colour 0.
    if (!logoLoaded || x < 0 || y < 0 || x >= kLogoWidth || y >= kLogoHeight) return 0;
    uint8_t b = logoPixels[static_cast<size_t>(y) * kLogoStride + static_cast<size_t>(x) / 2];
    // Four bits per pixel, high nibble first: x = 3 reads the low nibble of byte 1 in its row.
    return x % 2 == 0 ? b >> 4 : b & 0x0F;
}

void ToolApp::ShowVersionHistory(const std::string& fileName) {
    // The operating systems' history comes with the OS files; an older installation keeps it in
    // the program folder.
    std::vector<std::string> folders;
    const std::string_view osHistory = kVersionHistoryBsFile;
    // Equal length plus a matching end means a case-insensitive match of the whole name; only that
    // file is looked for in the OS folder first.
    if (fileName.size() == osHistory.size() && EndsWithNoCase(fileName, osHistory)) folders.push_back(OsFolder());
    folders.push_back(ProgramFolder());
    for (const std::string& folder : folders) {
        const std::string path = platform::FindFileNoCase(folder, fileName);
        // A missing file, or a folder of that name, moves on to the next folder.
        if (!platform::IsUsableFile(path)) continue;
        // The default launcher is created only when it is first needed and kept afterwards.
        if (!launcher) launcher = platform::MakeDefaultLauncher();
        launcher->OpenTextFile(path);  // the launcher tries its viewers in turn
        return;
    }
    // Only reached when no folder had a usable file.
    ShowMessage(view, Text(IDS_VERSION_FILE_MISSING), Icon::None);
}

// A plain, case-sensitive substring search: "-LAGER" also matches inside "x-LAGERy".
bool ToolApp::HasOption(std::string_view option) const { return commandLine.find(option) != std::string::npos; }

std::string ToolApp::ProgramFolder() const {
    // An empty TOLVANE_HOME counts as unset.
    if (const char* home = std::getenv("TOLVANE_HOME"); home && *home) {
        std::string f = home;
        if (f.back() != '/') f += '/';
        return f;
    }
    return platform::ExecutableFolder();
}

std::string ToolApp::LanguageFolder() const {
    // With no languageFolder set the executable's folder is used, whatever TOLVANE_HOME says.
    if (languageFolder.empty()) return platform::ExecutableFolder();
    return languageFolder.back() == '/' ? languageFolder : languageFolder + '/';
}

std::string ToolApp::OsFolder() const {
    constexpr std::string_view kOption = "-BS=";
    size_t at = commandLine.find(kOption);
    if (at != std::string::npos) {
        // Only the first "-BS=" counts. Its value runs to the end of the line, blanks and later
        // options included, so "-BS=/media/usb stick" gives "/media/usb stick/".
        std::string folder = commandLine.substr(at + kOption.size());  // to the end of the command line
        if (!folder.empty()) {
            if (folder.back() != '/') folder += '/';
            return folder;
        }
    }
    // An empty value after "-BS=" falls back to the default folder as well.
    return ProgramFolder() + "BS/";
}

std::string ToolApp::ProgramFilePath(const std::string& fileName, bool osFile) const {
    size_t dot = fileName.rfind('.');
    // The extension counts only if no '/' follows the last dot; the comparison below is
    // case-sensitive, so "a.log" or "A.LOGX" is not a log file.
    std::string ext = dot == std::string::npos || fileName.find('/', dot) != std::string::npos ? "" : fileName.substr(dot);
    if (ext == ".LOG" || ext == ".DL") {
        // The folder part of LOGDir: a value without a final '/' loses its last component.
        size_t slash = multiUpdateLogDir.rfind('/');
        std::string folder = slash == std::string::npos ? ProgramFolder() : multiUpdateLogDir.substr(0, slash + 1);
        return folder + fileName;
    }
    return (osFile ? OsFolder() : ProgramFolder()) + fileName;
}

int16_t ToolApp::AskConnectionType() {
    // Maps the index of the chosen button to a connection type, in the order of the buttons below.
    static constexpr int16_t kByButton[] = {kConnDirect, kConnTeleNetwork, kConnModem, kConnCancelled};
    if (!view) return kConnCancelled;
    int c = view->Choose(Text(IDS_ACCESS_CAPTION), Text(IDS_ACCESS_TEXT),
                         {Text(IDS_ACCESS_DIRECT), Text(IDS_ACCESS_TELE), Text(IDS_ACCESS_MODEM), Text(IDS_ACCESS_CANCEL)});
    // A negative index, for a closed dialog, or an unknown index counts as a cancel.
    if (c < 0 || c >= static_cast<int>(std::size(kByButton))) return kConnCancelled;  // closed = cancel
    return kByButton[c];
}

int ToolApp::OpenLinkPort(uint32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) {
    const unsigned p = PortArg(port);
    // Cleared on each call; it is set again only by a cancel the user chose below.
    accessCancelled = false;
    // An open port is closed first, so it is reopened with the new settings.
    if (IsComInit(p)) CloseLinkPort();
    // During a modem connection the port always uses 8N1, whatever framing is asked for.
    int opened = modemConnected ? ComOpen(p, baud, 8, 'n', 1)
                                : ComOpen(p, baud, dataBits, static_cast<uint8_t>(parity), stopBits);
    if (!opened) return 0;  // errno tells why
    // The rate is recorded only after the port opened.
    linkBaud = static_cast<int32_t>(baud);

    // A charTimeout of 0 means the connection type is not yet settled. Every failed path below
    // returns with it still 0, so the next open settles it again.
    if (charTimeout == 0) {
        int16_t type;
        bool asked = false;
        // The production and service options always mean a direct connection, without asking.
        if (HasOption("-LAGER") || HasOption("-serv")) type = kConnDirect;
        else if (connectionPreset) type = connectionType;
        else {
            type = AskConnectionType();
            asked = true;
        }
        connectionType = type;
        // Cleared so that CloseLinkPort really closes the port in the modem branch.
        modemConnected = false;
        switch (type) {
        case kConnDirect:
            longTimeout = kDirectLongTimeout;
            charTimeout = kDirectCharTimeout;
            break;
        case kConnTeleNetwork:
            longTimeout = kRemoteLongTimeout;
            charTimeout = kRemoteCharTimeout;
            break;
        case kConnModem:
            // A modem connection needs a dialer and a view; the call is confirmed only when the
            // type was not preset.
            if (!modemDialer || !view || (!connectionPreset && !modemDialer->ConfirmCall(*view))) {
                CloseLinkPort();
                return 0;
            }
            // The port is reopened as 8N1 before dialling.
            CloseLinkPort();
            if (!ComOpen(p, baud, 8, 'n', 1)) return 0;
            if (!modemDialer->Dial(*view, port)) {
                CloseLinkPort();
                return 0;
            }
            longTimeout = kRemoteLongTimeout;
            charTimeout = kRemoteCharTimeout;
            // From here on CloseLinkPort leaves the port open.
            modemConnected = true;
            break;
        default:  // cancelled
            CloseLinkPort();
            // A cancel is reported only when the user was actually asked, not for a preset cancel.
            accessCancelled = asked;
            return 0;
        }
        // A preset type applies to a single settling.
        connectionPreset = false;
    }
    ComSetTXCWait(p, pacing);
    ComClr(p);
    return 1;
}

void ToolApp::CloseLinkPort() {
    // While a modem connection is up the port stays open; ShutDown closes it through its own
    // IsComInit check.
    if (!modemConnected) ComClose(PortArg(port));
}

void ToolApp::Reset() {
    SetStringTable(nullptr, 0);
    // The default object assigned below replaces every field, including the library handle, so the
    // table is dropped and the library freed first.
    platform::FreeLibrary(languageLibrary_);
    languageLibrary_ = nullptr;
    *this = ToolApp();
}

}  // namespace tv
