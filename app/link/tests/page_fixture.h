// Pieces of the interface page tests: bare pseudo-terminals, a view that records enabling, and
// the rows' texts.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "interface_page.h"
#include "link_fixture.h"

namespace tv::test {

// A pseudo-terminal that nobody answers on; lock() makes it busy as another program's port.
struct BarePty {
    // Both descriptors start at -1, so the destructor's close calls still get a value when the
    // constructor's expectations fail partway.
    int master = -1, slave = -1;
    std::string path;
    BarePty() {
        // posix_openpt, grantpt and unlockpt must run in this order before ptsname gives a slave
        // path that can be opened; failures only mark the test failed, and construction goes on.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        path = ptsname(master);
        // The slave stays open for the object's lifetime so the path keeps existing as a terminal;
        // O_NOCTTY keeps it from becoming the test's controlling terminal.
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
    }
    ~BarePty() {
        close(slave);
        close(master);
    }
    // Takes an exclusive lock without waiting: the expectation fails at once if the slave is
    // already locked, and the lock is held until the destructor closes the slave.
    void Lock() { EXPECT_EQ(flock(slave, LOCK_EX | LOCK_NB), 0); }
};

// Records enabling and the wait cursor as events too.
class RecordingView : public ScriptedView {
public:
    // The event is recorded first, then forwarded so ScriptedView still keeps its own state, such
    // as the enabled map the tests read.
    void Enable(std::string_view control, bool on) override {
        events.push_back("enable " + std::string(control) + "=" + (on ? "1" : "0"));
        ScriptedView::Enable(control, on);
    }
    void SetBusy(bool on) override {
        events.push_back(on ? "busy" : "idle");
        ScriptedView::SetBusy(on);
    }
    int Count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
    // Returns events.size() when the event never occurred, so an order check must also test for
    // that.
    size_t IndexOf(const std::string& event) const {
        return static_cast<size_t>(std::find(events.begin(), events.end(), event) - events.begin());
    }
};

inline const std::string kOpening = "Prüfen ob COM existiert";
inline const std::string kOpened = "COM existiert";
inline const std::string kBusy =
    "Zugriff auf eingestellten COM-Port nicht möglich (Vantric nicht gestartet, andere Software belegt Port)";
inline const std::string kMissing = "eingestellter COM-Port existiert nicht";
inline const std::string kNoCable = "kein Kabel angeschloßen";
inline const std::string kNothing = "Kein Zeichen von COM bekommen";

inline std::string Probe(const char* r) { return std::string("Prüfen ob Kabel mit ") + r + "kBaud ansprechbar"; }
inline std::string StxSent(const char* r) { return std::string("STX bei ") + r + "kBaud gesendet auf Antwort warten"; }
inline std::string Waiting(const char* r) { return std::string("Antwort vom Kabel bei ") + r + "kBaud "; }
inline std::string ByteCame(const char* r) { return std::string("Zeichen vom Kabel bei ") + r + "kBaud bekommen"; }
inline std::string DleCame(const char* r) { return std::string("DLE vom Kabel bei ") + r + "kBaud, warten auf NAK "; }
inline std::string WrongByte(const char* r) { return std::string("falsches Zeichen bekommen bei ") + r + "kBaud"; }
inline std::string EndWait(const char* r) { return std::string("Ende vom Kabel bei ") + r + "kBaud"; }
inline std::string Found(const char* r) { return std::string("Kabel bei ") + r + "kBaud gefunden"; }

using Texts = std::vector<std::string>;

// The texts of a port that exists but never answers a probe at any rate.
inline Texts SilentProbes() {
    Texts t;
    // Four texts per rate, in the order 19.2, 38.4, 57.6: twelve texts in all.
    for (const char* r : {"19.2", "38.4", "57.6"}) t.insert(t.end(), {Probe(r), StxSent(r), Waiting(r), kNoCable});
    return t;
}

inline Texts Concat(Texts a, const Texts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class InterfacePageTest : public LinkFixture {
protected:
    // The base setup runs first; only then is the app's view pointed at rv, so everything the page
    // shows lands in rv.
    void SetUp() override {
        LinkFixture::SetUp();
        App().view = &rv;
    }
    void CheckRowSteps(int rows) {
        // For rows 1 to rows, the number of "step progressN" events must equal the number of texts
        // in "statusN".
        for (int row = 1; row <= rows; ++row) {
            EXPECT_EQ(rv.Count("step progress" + std::to_string(row)),
                      static_cast<int>(rv.TextsOf("status" + std::to_string(row)).size()))
                << "row " << row;
        }
    }
    RecordingView rv;
};

}  // namespace tv::test
