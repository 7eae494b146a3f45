// The extra page's pure functions against values typed from the adapter's documentation: the
// settings block both ways, the key codes of both displays, the display text with its character
// translation, the error evaluation with every table and the boot codes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "extra_page.h"

namespace tv {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Settings block --------------------------------------------------------------------------------

// A read answer: header 01 55 46 3F, then the given positions 4-21.
std::array<uint8_t, 22> Block(std::initializer_list<uint8_t> from4) {
    std::array<uint8_t, 22> b{};
    // Filling with FF first means every position the list does not reach reads as FF, so a short
    // list such as the PPI direct case leaves positions 12-21 at FF; the header is then written
    // over positions 0-3.
    b.fill(0xFF);
    b[0] = 0x01, b[1] = 0x55, b[2] = 0x46, b[3] = 0x3F;
    size_t i = 4;
    // The list may hold at most 18 values, for positions 4-21, since the std::array index is not
    // checked.
    for (uint8_t v : from4) b[i++] = v;
    return b;
}

TEST(ExtraSettingsBlock, ReadAnswersAsThePageShowsThem) {
    struct Case {
        const char* name;
        std::array<uint8_t, 22> block;
        bool dpfull;
        ExtraSettings want;
    };
    // allOn is what the all-set block must give: positions 7 and 8 hold E7 03, read little-endian
    // as 0x03E7 = 999, position 13's 01 gives language 1 and position 14's 5C gives Rs232.
    ExtraSettings allOn;
    allOn.teleserviceActive = true;
    allOn.wait = 999;
    allOn.hemlin = allOn.a20 = true;
    allOn.busMode = BusMode::PpiMultimaster;
    allOn.dp = true;
    allOn.language = 1;
    allOn.quintra = QuintraMode::Rs232;
    allOn.s7s7 = allOn.s7s5 = allOn.statVar = allOn.watchdog = allOn.errDisplay = allOn.gprsClock = true;
    // dpOff differs only in dp, because the same block read without -dpfull must not report dp
    // even though position 12 holds A4.
    ExtraSettings dpOff = allOn;
    dpOff.dp = false;
    ExtraSettings off;  // every group AUS, Deutsch, automatic
    ExtraSettings waitOnly = off;
    // 0x0102 matches the block's 02 01 at positions 7-8, low byte first.
    waitOnly.wait = 0x0102;
    ExtraSettings mpiQuintra = off;
    // In this block position 11 is AA for Mpi and position 14 is 53 for Quintra, where the all-set
    // block has 88 and 5C.
    mpiQuintra.busMode = BusMode::Mpi;
    mpiQuintra.quintra = QuintraMode::Quintra;
    ExtraSettings ppi = off;
    // PpiDirect comes from 55 at position 11.
    ppi.busMode = BusMode::PpiDirect;
    // The two "everything set" cases share one block and differ only in the dpfull flag, so any
    // difference in their results comes from that flag alone.
    const Case cases[] = {
        {"everything set, -dpfull",
         Block({0x00, 0xAA, 0xFF, 0xE7, 0x03, 0xAA, 0xAA, 0x88, 0xA4, 0x01, 0x5C, 0x53, 0x53, 0x53, 0x53, 0x53, 0x35}),
         true, allOn},
        {"everything set, without -dpfull: MPI/PROFIBUS",
         Block({0x00, 0xAA, 0xFF, 0xE7, 0x03, 0xAA, 0xAA, 0x88, 0xA4, 0x01, 0x5C, 0x53, 0x53, 0x53, 0x53, 0x53, 0x35}),
         false, dpOff},
        {"FFFF waiting time reads 0, FF language Deutsch", Block({0x00, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0xFF}), true, off},
        {"waiting time little-endian", Block({0x00, 0x55, 0xFF, 0x02, 0x01, 0x55, 0x55}), true, waitOnly},
        {"MPI and Quintra", Block({0x00, 0x55, 0xFF, 0x00, 0x00, 0x55, 0x55, 0xAA, 0x00, 0x00, 0x53}), true, mpiQuintra},
        {"PPI direct", Block({0x00, 0x55, 0xFF, 0x00, 0x00, 0x55, 0x55, 0x55}), true, ppi},
        // Other values than the codes: automatic, Deutsch, AUS, not ticked.
        {"unknown codes", Block({0x00, 0x12, 0xFF, 0x00, 0x00, 0x12, 0x12, 0x12, 0x12, 0x02, 0x12, 0x35, 0x54, 0x52, 0x00, 0x01, 0x53}),
         true, off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No length is passed, so each case supplies a full 22-byte array built by Block.
        const ExtraSettings got = ParseSettingsBlock(c.block.data(), c.dpfull);
        EXPECT_EQ(got.teleserviceActive, c.want.teleserviceActive);
        EXPECT_EQ(got.wait, c.want.wait);
        EXPECT_EQ(got.hemlin, c.want.hemlin);
        EXPECT_EQ(got.a20, c.want.a20);
        // The enums are cast to int so that a failure prints them as numbers.
        EXPECT_EQ(static_cast<int>(got.busMode), static_cast<int>(c.want.busMode));
        EXPECT_EQ(got.dp, c.want.dp);
        EXPECT_EQ(got.language, c.want.language);
        EXPECT_EQ(static_cast<int>(got.quintra), static_cast<int>(c.want.quintra));
        EXPECT_EQ(got.s7s7, c.want.s7s7);
        EXPECT_EQ(got.s7s5, c.want.s7s5);
        EXPECT_EQ(got.statVar, c.want.statVar);
        EXPECT_EQ(got.watchdog, c.want.watchdog);
        EXPECT_EQ(got.errDisplay, c.want.errDisplay);
        EXPECT_EQ(got.gprsClock, c.want.gprsClock);
    }
}

TEST(ExtraSettingsBlock, WriteIsTheTemplateFilledPositionByPosition) {
    struct Case {
        const char* name;
        ExtraSettings s;
        bool dpfull;
        std::array<uint8_t, 22> want;
    };
    // Written out, 999 becomes E7 03 at positions 7-8 and Quintra becomes 53 at position 14, where
    // Rs232 gives 5C as the a20Only case shows.
    ExtraSettings all;
    all.teleserviceActive = true;
    all.wait = 999;
    all.hemlin = all.a20 = true;
    all.busMode = BusMode::PpiMultimaster;
    all.dp = true;
    all.language = 1;
    all.quintra = QuintraMode::Quintra;
    all.s7s7 = all.s7s5 = all.statVar = all.watchdog = all.errDisplay = all.gprsClock = true;
    ExtraSettings none;
    ExtraSettings a20Only;  // the terminal forces the teleservice function on
    a20Only.a20 = true;
    // 0x1010 gives 10 10 at positions 7-8, so this case cannot show the byte order; the E7 03 of
    // the first case does.
    a20Only.wait = 0x1010;
    a20Only.busMode = BusMode::Mpi;
    a20Only.quintra = QuintraMode::Rs232;
    ExtraSettings mpiProfibus = none;
    // mpiProfibus holds PpiDirect, written as 55 at position 11, the same code the read test maps
    // to PpiDirect.
    mpiProfibus.busMode = BusMode::PpiDirect;
    // Every write starts 01 55 46 57, where the read request has 3F at position 3; without -dpfull
    // position 12 is FF whatever dp holds, and an unset bus mode writes FF at position 11.
    const Case cases[] = {
        {"everything, -dpfull", all, true,
         {0x01, 0x55, 0x46, 0x57, 0x00, 0xAA, 0xFF, 0xE7, 0x03, 0xAA, 0xAA, 0x88, 0xA4, 0x01, 0x53, 0x53, 0x53, 0x53,
          0x53, 0x53, 0x35, 0xFF}},
        {"everything, without -dpfull: 12 = FF", all, false,
         {0x01, 0x55, 0x46, 0x57, 0x00, 0xAA, 0xFF, 0xE7, 0x03, 0xAA, 0xAA, 0x88, 0xFF, 0x01, 0x53, 0x53, 0x53, 0x53,
          0x53, 0x53, 0x35, 0xFF}},
        {"nothing", none, true,
         {0x01, 0x55, 0x46, 0x57, 0x00, 0x55, 0xFF, 0x00, 0x00, 0x55, 0x55, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF}},
        {"A20-Terminal alone: position 5 AA", a20Only, false,
         {0x01, 0x55, 0x46, 0x57, 0x00, 0xAA, 0xFF, 0x10, 0x10, 0x55, 0xAA, 0xAA, 0xFF, 0x00, 0x5C, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF}},
        {"PPI direct", mpiProfibus, true,
         {0x01, 0x55, 0x46, 0x57, 0x00, 0x55, 0xFF, 0x00, 0x00, 0x55, 0x55, 0x55, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<uint8_t, 22> got = BuildSettingsWrite(c.s, c.dpfull);
        // Comparing position by position makes a failure name the wrong index instead of printing
        // both arrays.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.want[i]) << "position " << i;
    }
    // The read request is the header with 3F, positions 4-6 at 00 and the rest FF.
    const std::array<uint8_t, 22> read = {0x01, 0x55, 0x46, 0x3F, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(SettingsReadRequest(), read);
}

// ---- Display ------------------------------------------------------------------------------------------

TEST(ExtraDisplay, KeyCodesOfBothDisplays) {
    struct Case {
        DisplayKey key;
        uint8_t small, large;
    };
    // The two displays swap the codes of Up and Right and of Left and Ok; Down and Esc share their
    // codes, and Dis is 00 on both.
    const Case cases[] = {{DisplayKey::Up, 0x04, 0x08},   {DisplayKey::Down, 0x10, 0x10}, {DisplayKey::Right, 0x08, 0x04},
                          {DisplayKey::Left, 0x20, 0x02}, {DisplayKey::Ok, 0x02, 0x20},   {DisplayKey::Esc, 0x40, 0x40},
                          {DisplayKey::Dis, 0x00, 0x00}};
    // Each key is checked on both displays, the bool selecting the large one.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        EXPECT_EQ(DisplayKeyCode(c.key, false), c.small);
        EXPECT_EQ(DisplayKeyCode(c.key, true), c.large);
    }
}

// An answer is the three header bytes 01 55 44 followed by the characters, so the small display
// needs 3 + 16 = 19 bytes and the large one 3 + 32 = 35.
Bytes DisplayAnswer(const std::string& chars) {
    Bytes a = {0x01, 0x55, 0x44};
    a.insert(a.end(), chars.begin(), chars.end());
    return a;
}

TEST(ExtraDisplay, TwoLinesOfEightOrSixteenCharacters) {
    const Bytes small = DisplayAnswer("Status  Bereit  ");
    // The characters are split in half, 8 a line for the small display and 16 for the large,
    // joined by a newline.
    EXPECT_EQ(DisplayText(small.data(), small.size(), false), "Status  \nBereit  ");
    const Bytes large = DisplayAnswer("MPI 187,5k  Nr02Bus ok  12345678");
    EXPECT_EQ(DisplayText(large.data(), large.size(), true), "MPI 187,5k  Nr02\nBus ok  12345678");
    // The small display's answer is too short for the large display; one byte short of either.
    EXPECT_EQ(DisplayText(small.data(), small.size(), true), std::nullopt);
    // Cutting one byte leaves 18, one short of the 19 the small display needs, so the result is
    // nullopt instead of a shortened text.
    EXPECT_EQ(DisplayText(small.data(), small.size() - 1, false), std::nullopt);
    EXPECT_EQ(DisplayText(large.data(), large.size() - 1, true), std::nullopt);
    // Bytes after the display's characters (the answer's last byte) are not shown.
    Bytes longer = small;
    longer.push_back('X');
    EXPECT_EQ(DisplayText(longer.data(), longer.size(), false), "Status  \nBereit  ");
}

TEST(ExtraDisplay, DisplayCodesBecomeTheScreensCharacters) {
    // Display code -> the screen's character (code page 437: DC, DF, DB, AD, A8, 84, E1, 94, 81).
    struct Case {
        uint8_t code;
        const char* screen;
    };
    const Case cases[] = {{0x00, " "}, {0x01, "▄"}, {0x02, "▀"}, {0x03, "█"}, {0x04, "¡"},
                          {0x05, "¿"}, {0xE1, "ä"}, {0xE2, "ß"}, {0xEF, "ö"}, {0xF5, "ü"},
                          {'A', "A"},  {'~', "~"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        // The code under test goes to index 3, the first character, and index 18, the last of the
        // small display's 16, so both ends of the two lines are translated.
        Bytes a = DisplayAnswer("x......yz......w");
        a[3] = c.code;
        a[18] = c.code;
        EXPECT_EQ(DisplayText(a.data(), a.size(), false), std::string(c.screen) + "......y\nz......" + c.screen);
    }
    // The literal is split because a hex escape takes every following hex digit: "\xE2e" written
    // together would be one escape, not ß followed by e.
    const Bytes word = DisplayAnswer(std::string("Gr\xF5") + "\xE2" + "e   M\xE1nner  ");
    EXPECT_EQ(DisplayText(word.data(), word.size(), false), "Grüße   \nMänner  ");
}

// ---- Errors ----------------------------------------------------------------------------------------------

// An error block: 01 55 43, modem status, bus error, detail, p6-p9, then the entry bytes.
Bytes ErrorBlock(uint8_t modem, uint8_t bus, uint8_t detail, std::array<uint8_t, 4> p, const std::string& entries = "") {
    // Position 3 is the modem status, 4 the bus error, 5 the detail code and 6-9 the parameters
    // p6-p9.
    Bytes b = {0x01, 0x55, 0x43, modem, bus, detail, p[0], p[1], p[2], p[3]};
    b.insert(b.end(), entries.begin(), entries.end());
    // The trailing 00 closes the entry list; one test removes it to get an answer that ends inside
    // an entry.
    b.push_back(0x00);
    return b;
}

TEST(ExtraErrors, StatusTextByBusErrorAndDetail) {
    struct Case {
        const char* name;
        Bytes block;
        std::string status;
    };
    // Bus errors 0 and 1 both read as no error, 34 and 35 are expanded from the detail table, and
    // a code without a text gives its hex value and a colon, so 37 gives "25h: ". Each detail
    // reads its parameters in its own order: detail 01 with p6 = 0x10 and p7 = 200 gives
    // "Zieladresse 200" and "FC=10h".
    const Case cases[] = {
        {"0", ErrorBlock(0, 0, 0, {}), "kein Fehler angezeigt"},
        {"1", ErrorBlock(0, 1, 0, {}), "kein Fehler angezeigt"},
        {"2", ErrorBlock(0, 2, 0, {}), "MPI/Profibus-Konfiguration fehlerhaft"},
        {"3", ErrorBlock(0, 3, 0, {}), "MPI/Profibus-Konfiguration fehlerhaft"},
        {"5", ErrorBlock(0, 5, 0, {}), "Timeout beim Versuch das Gerät aus dem MPI/Profibus abzmelden."},
        {"6", ErrorBlock(0, 6, 0, {}), "Der verwendete lokale Teilnehmer ist im MPI/Profibus schon vorhanden."},
        {"9", ErrorBlock(0, 9, 0, {}), "A20/M20/TC35 Modembetrieb"},
        {"10", ErrorBlock(0, 10, 0, {}), "Der MPI/Profibus ist falsch eingestellt."},
        {"13", ErrorBlock(0, 13, 0, {}), "Die HSA ist nicht optimal eingestellt"},
        {"14", ErrorBlock(0, 14, 0, {}), "Die MPI/Profibus-Baudrate ist unbekannt"},
        {"17", ErrorBlock(0, 17, 0, {}), "Der interne MPI-Lesepuffer ist übergelaufen"},
        {"18", ErrorBlock(0, 18, 0, {}), "Der interne LAN-Lesepuffer ist übergelaufen"},
        {"21", ErrorBlock(0, 21, 0, {}), "Der serielle Puffer ist übergelaufen"},
        {"22", ErrorBlock(0, 22, 0, {}), "Die eingestellte MPI/Profibus-Baudrate ist falsch"},
        {"25", ErrorBlock(0, 25, 0, {}), "Der interne LAN-Schreibpuffer ist übergelaufen"},
        {"26", ErrorBlock(0, 26, 0, {}), "LAN-Empfangsfehler"},
        {"29", ErrorBlock(0, 29, 0, {}), "LAN-Sendefehler"},
        {"30", ErrorBlock(0, 30, 0, {}), "Die PG-Nummer ist falsch"},
        {"33", ErrorBlock(0, 33, 0, {}), "Die übertragene SAP ist falsch"},
        {"36", ErrorBlock(0, 36, 0, {}), "24h: "},
        {"37 as 25h", ErrorBlock(0, 37, 0, {}), "25h: "},
        {"255", ErrorBlock(0, 255, 0, {}), "FFh: "},
        {"34 detail 00", ErrorBlock(0, 34, 0x00, {1, 2, 3, 4}), "kein Fehler angezeigt"},
        {"34 detail 01: p7, p6", ErrorBlock(0, 34, 0x01, {0x10, 200, 3, 4}),
         "ErrCode 01: Es wurde bei einem Statusprotokoll eine Zieladresse 200 > 127 erkannt.Im MPI-Bus gibt es aber keine "
         "Stationsnummern > 127. (FC=10h)"},
        {"35 detail 02", ErrorBlock(0, 35, 0x02, {0x2B, 7, 0, 0}),
         "ErrCode 02: Es wurde bei einem Statusprotokoll eine Quelladresse 127 erkannt.Dies ist die Broadcastadresse, ist "
         "bei Statusprotokollen unsinnig (CPU=007,FC=2Bh)"},
        {"detail 03: p8, p7, p6", ErrorBlock(0, 34, 0x03, {0x0A, 5, 7, 0}),
         "ErrCode 03: Es wurde ein Statusprotokoll empfangen dessen Zieladresse (007 bzw. 005) gar nicht im MPI-Bus "
         "vorhanden ist. (FC=0Ah"},
        {"detail 04", ErrorBlock(0, 34, 0x04, {0x8D, 12, 0, 0}),
         "ErrCode 04: Es wurde ein Statusprotokoll von 012 empfangen, in dessen Funktionscode (8Dh) das Bit 7 gesetzt ist. "
         "Dieses Bit ist per Spec. auf 0 zu setzen."},
        {"detail 05", ErrorBlock(0, 34, 0x05, {0x01, 2, 0, 0}),
         "ErrCode 05: Es wurde ein Statusprotokoll von 002 empfangen, der Funktionscode (01h) bedeutet aber das der "
         "Teilnehmer nicht bereit ist in den Bus zu gehen. "},
        {"detail 06", ErrorBlock(0, 34, 0x06, {0xFE, 126, 0, 0}),
         "ErrCode 06: Unbekannter Funktionscode von 126 im Statusprotokoll empfangen (FC=FEh)"},
        {"detail 11: p9, p8, p7, p6", ErrorBlock(0, 34, 0x11, {12, 0x31, 0x20, 3}),
         "ErrCode 11: Es wurde ein Datenprotokoll von einem nicht im Bus befindlichen Teilnehmer (003) an das Kabel "
         "gesendet. Zum Senden von Daten muß aber der Teilnehmer das Token erhalten. (SSAP=20h, FC=31h,Länge=012)"},
        {"detail 12", ErrorBlock(0, 34, 0x12, {1, 2, 3, 4}),
         "ErrCode 12: Datenprotokoll mit Source-adresse 255 (Broadcast) ist unsinnig (CPU=004,SSAP=03h,FC=02h,Länge=001)"},
        {"detail 13", ErrorBlock(0, 34, 0x13, {1, 2, 3, 4}),
         "ErrCode 13: Es wurde ein Datenprotokoll von einem nicht im Bus befindlichen Teilnehmer an das Kabel gesendet. "
         "Zum Senden von daten muß aber der Teilnehmer das Token erhalten. (CPU=004,SSAP=03h,FC=02h,Länge=001)"},
        {"detail 14", ErrorBlock(0, 34, 0x14, {1, 2, 3, 4}),
         "ErrCode 14: Bit 7 im Funktionscode gesetzt, laut Spec. Muß selbiges 0 sein. (CPU=004,SSAP=03h,FC=02h,Länge=001)"},
        {"detail 15", ErrorBlock(0, 34, 0x15, {1, 2, 3, 4}),
         "ErrCode 15: Obere 4 Bit des Funktionscode im empfangenen Datenprotokoll sind falsch/unbekannt. "
         "(CPU=004,SSAP=03h,FC=02h,Länge=001)"},
        {"detail 16", ErrorBlock(0, 34, 0x16, {1, 2, 3, 4}),
         "ErrCode 16: Unbekannter Funktionscode an das Kabel gesendet. (CPU=004,SSAP=03h,FC=02h,Länge=001)"},
        {"detail 17", ErrorBlock(0, 34, 0x17, {0x40, 2, 3, 4}),
         "ErrCode 17: Ziel-SAP sind bis 3Fh bei Datenprotkollen definiert.(CPU=004,SSAP=03h,FC=02h,DSAP=40h)"},
        {"detail 18", ErrorBlock(0, 34, 0x18, {0x41, 2, 3, 4}),
         "ErrCode 18: Quell-SAP sind bis 3Fh bei Datenprotkollen definiert. (CPU=004,SSAP=03h,FC=02h,SSAP=41h)"},
        {"detail 19", ErrorBlock(0, 34, 0x19, {0, 2, 3, 4}),
         "ErrCode 19: Empfang eines Datenprotkolls mit Ziel-SAP=0, Verbindungsaufbau von anderem Bus-Teilnehmer mit "
         "unserem Kabel. (CPU=004,SSAP=03h,FC=02h,DSAP=00h)"},
        {"detail 1A", ErrorBlock(0, 34, 0x1A, {5, 2, 3, 4}),
         "ErrCode 1A: Teilnehmer senden Daten an unser Kabel welche als Quell-SAP 0 haben, das heißt der Teilnehmer hat "
         "vorher keinen Verbindungsaufbau gemacht oder die ausgehandelte SAP verloren. (CPU=004,SSAP=03h,FC=02h,DSAP=05h)"},
        {"detail 1B", ErrorBlock(0, 34, 0x1B, {0x99, 2, 3, 4}),
         "ErrCode 1B: Datenprotokoll empfangen, Daten-funktionscode unbekannt. (CPU=004,SSAP=03h,FC=02h,DFC=99h)"},
        {"detail 1C", ErrorBlock(0, 34, 0x1C, {0x99, 2, 3, 4}),
         "ErrCode 1C Datenprotokoll empfangen, Daten-funktionscode unbekannt. (CPU=004,SSAP=03h,FC=02h,DFC=99h)"},
        {"detail 1D: p9, p7, p6", ErrorBlock(0, 34, 0x1D, {0x77, 0xAB, 0x66, 2}),
         "ErrCode 1D: Es wurde ein StatusProtokoll mit gesetzten Fehlercode empfangen. (CPU=002,FPGA=ABh,RAM=02Xh)"},
        {"detail 1E", ErrorBlock(0, 34, 0x1E, {0x0C, 9, 0x68, 0xDC}),
         "ErrCode 1E: FPGA hat einen interrupt ausgelöst obwohl keine Daten vorhanden. (SD1=DCh,SD1=68h,CPU=009,FC=0Ch)"},
        {"detail 20: p9, p8", ErrorBlock(0, 34, 0x20, {0, 0, 9, 0x41}),
         "ErrCode 20: unbekanntes Protokoll bei PPIMUltimaster. (FC=41h,Länge=009)"},
        {"detail 21", ErrorBlock(0, 35, 0x21, {0, 0, 0, 0x13}),
         "ErrCode 21: unbekannte Baudrate bei PPIMultimaster  (Baudrate=02Xh)"},
        // Unknown details: detail code, p9, p8, p7, p6.
        {"34 detail 22h: generic", ErrorBlock(0, 34, 0x22, {0x11, 0x22, 0x33, 0x44}), "22h: 44 33 22 11"},
        {"detail 07: generic", ErrorBlock(0, 34, 0x07, {0x01, 0x02, 0x03, 0x04}), "07h: 04 03 02 01"},
        {"detail 10: generic", ErrorBlock(0, 35, 0x10, {0xA0, 0xB0, 0xC0, 0xD0}), "10h: D0 C0 B0 A0"},
        {"detail 1F: generic", ErrorBlock(0, 35, 0x1F, {0, 0, 0, 0}), "1Fh: 00 00 00 00"},
    };
    // A detail code without a text prints its parameters from p9 down to p6, so p = 11 22 33 44
    // gives "22h: 44 33 22 11"; the list lines in the next test print them in the other order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the status field is checked here; the list lines are checked in the next test.
        EXPECT_EQ(EvaluateErrors(c.block.data(), c.block.size()).status, c.status);
    }
}

TEST(ExtraErrors, ListLinesModemStatusCodesAndEntries) {
    struct Case {
        const char* name;
        Bytes block;
        std::vector<std::string> lines;
    };
    // Modem codes 1-17 have texts and any other nonzero code prints its hex value, 18 as "12h"; a
    // nonzero bus error adds its own "XXh: " line even where the status reads no error, as bus 1
    // shows.
    const Case cases[] = {
        {"nothing", ErrorBlock(0, 0, 0, {}), {}},
        {"modem 1", ErrorBlock(1, 0, 0, {}), {"Modem bereit"}},
        {"modem 2", ErrorBlock(2, 0, 0, {}), {"über Modemstrecke verbunden"}},
        {"modem 3", ErrorBlock(3, 0, 0, {}), {"Modem erkennt klingeln"}},
        {"modem 4", ErrorBlock(4, 0, 0, {}), {"kein Trägerton vom Modem erkannt"}},
        {"modem 5", ErrorBlock(5, 0, 0, {}), {"Modem meldet einen Fehler"}},
        {"modem 6", ErrorBlock(6, 0, 0, {}), {"kein Wählton erkannt"}},
        {"modem 7", ErrorBlock(7, 0, 0, {}), {"Leitung oder Anschluß besetzt"}},
        {"modem 8", ErrorBlock(8, 0, 0, {}), {"Modem antwortet nicht"}},
        {"modem 9", ErrorBlock(9, 0, 0, {}), {"Telefonnummer zu oft/schnell gewählt.Diese ist für 1 Minute gesperrt."}},
        {"modem 10", ErrorBlock(10, 0, 0, {}), {"Die gewählte Telefonnummer ist im Modem gesperrt"}},
        {"modem 11", ErrorBlock(11, 0, 0, {}), {"Faxruf erkannt"}},
        {"modem 12", ErrorBlock(12, 0, 0, {}), {"Datenruf erkannt"}},
        {"modem 13", ErrorBlock(13, 0, 0, {}), {"unbekannter Fehler"}},
        {"modem 14", ErrorBlock(14, 0, 0, {}), {"Die Verbindung wurde beendet"}},
        {"modem 15", ErrorBlock(15, 0, 0, {}), {"Der ausgewählte Kurzwahlspeicher ist nicht konfiguriert"}},
        {"modem 16", ErrorBlock(16, 0, 0, {}), {"Die PIN-Nummer ist ungültig für die gesteckte SIM-Karte"}},
        {"modem 17", ErrorBlock(17, 0, 0, {}),
         {"Die SIM-Karte ist nicht oder falsch gesteckt oder die SIM-Karte ist ein 5V-Typ"}},
        {"modem 18", ErrorBlock(18, 0, 0, {}), {"12h: Modem-Antwortcode unbekannt"}},
        {"modem FF", ErrorBlock(0xFF, 0, 0, {}), {"FFh: Modem-Antwortcode unbekannt"}},
        {"bus 1 alone", ErrorBlock(0, 1, 0, {}), {"01h: "}},
        {"detail without bus error: positions 5-9", ErrorBlock(0, 0, 0x22, {0x11, 0x22, 0x33, 0x44}), {"22h: 11 22 33 44"}},
        {"everything", ErrorBlock(2, 34, 0x22, {0x11, 0x22, 0x33, 0x44}, std::string("ERR 0815") + "AB"),
         {"über Modemstrecke verbunden", "22h: ", "22h: 11 22 33 44", "------------------", "ERR 0815", "      AB"}},
        {"entries only", ErrorBlock(0, 0, 0, {}, "MPI:OK  BUS:19k2"), {"------------------", "MPI:OK  ", "BUS:19k2"}},
    };
    // In the "everything" case the order is modem line, bus line, detail line with p6 to p9 in
    // order, the dashed separator, then the entries cut into 8-character lines with the last one
    // right-aligned: "ERR 0815AB" gives "ERR 0815" and "      AB".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EvaluateErrors(c.block.data(), c.block.size()).lines, c.lines);
    }
}

TEST(ExtraErrors, RawListWithoutSeparatorAndBoundedByTheAnswer) {
    Bytes b = ErrorBlock(7, 5, 0x03, {0x0A, 0x0B, 0x0C, 0x0D}, "FIRST   SECOND  ");
    // RawErrorLines leaves out the modem line and the separator, so only the bus, detail and entry
    // lines remain.
    EXPECT_EQ(RawErrorLines(b.data(), b.size()),
              (std::vector<std::string>{"05h: ", "03h: 0A 0B 0C 0D", "FIRST   ", "SECOND  "}));
    const Bytes none = ErrorBlock(3, 0, 0, {});
    // With only a modem status set there is nothing to list.
    EXPECT_TRUE(RawErrorLines(none.data(), none.size()).empty());
    // An answer that ends inside an entry, without its 00: the entry as far as it came.
    Bytes cut = ErrorBlock(0, 0, 0, {}, "ABCDEFGHIJK");
    // pop_back drops the closing 00, so the answer ends inside the entry; its 11 bytes still give
    // "ABCDEFGH" and "     IJK".
    cut.pop_back();
    EXPECT_EQ(RawErrorLines(cut.data(), cut.size()), (std::vector<std::string>{"ABCDEFGH", "     IJK"}));
    EXPECT_EQ(EvaluateErrors(cut.data(), cut.size()).lines,
              (std::vector<std::string>{"------------------", "ABCDEFGH", "     IJK"}));
    // Bytes that are no printable characters.
    Bytes odd = ErrorBlock(0, 0, 0, {}, std::string("AB\x01\xFF") + "CD");
    // Each unprintable byte becomes '?', and splitting the literal keeps "\xFF" from taking "CD"
    // as hex digits; the six characters are then right-aligned to eight.
    EXPECT_EQ(RawErrorLines(odd.data(), odd.size()), (std::vector<std::string>{"  AB??CD"}));
}

// ---- Boot codes --------------------------------------------------------------------------------------------

TEST(ExtraBoot, CodeTableByButtonAndWay) {
    struct Case {
        BootButton button;
        int lan, usb, serial, modem;  // -1: nothing is done
    };
    // Multimaster has 88 on every way, while Sonder has no code over the modem.
    const Case cases[] = {{BootButton::Mpi, 0xAA, 0x33, 0xAA, 0x11},
                          {BootButton::Ppi19k2, 0x66, 0x66, 0xCC, 0xBB},
                          {BootButton::Ppi9k6, 0x99, 0x99, 0x55, 0x44},
                          {BootButton::Multimaster, 0x88, 0x88, 0x88, 0x88},
                          {BootButton::Sonder, 0xDD, 0xDD, 0xEE, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button));
        // want and ways are indexed together, so their order must follow the fields lan, usb,
        // serial, modem.
        const int want[] = {c.lan, c.usb, c.serial, c.modem};
        const BootVia ways[] = {BootVia::Lan, BootVia::Usb, BootVia::Serial, BootVia::Modem};
        for (size_t i = 0; i < 4; ++i) {
            const std::optional<uint8_t> code = BootCode(c.button, ways[i]);
            // A -1 in the table stands for nullopt, which here only Sonder over the modem gives.
            if (want[i] < 0) EXPECT_EQ(code, std::nullopt) << i;
            else EXPECT_EQ(code, std::optional<uint8_t>(static_cast<uint8_t>(want[i]))) << i;
        }
    }
}

}  // namespace
}  // namespace tv
