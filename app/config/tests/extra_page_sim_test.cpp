// The extra page against the simulated adapter on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_sim_fixture.h"
#include "extra_page.h"
#include "lorvek_sim.h"
#include "portlin.h"
#include "scripted_view.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

using Bytes = std::vector<uint8_t>;

class ExtraSim : public test::EngineSim {
protected:
    void StartAdapter() {
        lorvek::Config c;
        Start(c, false);
    }
    ExtraPage page{view};
};

TEST_F(ExtraSim, SonderOverAModemSendsNothing) {
    StartAdapter();
    view.choices.push_back(3);  // "Modem"
    page.Boot(BootButton::Sonder);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].caption, "Zugangspunkt");
    EXPECT_EQ(view.messages[0].text, "Bitte wählen Sie aus über welche Schnittstelle kommuniziert werden soll");
    EXPECT_TRUE(sim->BytesFromProgram().empty());
    EXPECT_TRUE(sim->ReceivedTelegrams().empty());
}

}  // namespace
}  // namespace tv
