// The update page's widgets over its logic.
#include "update_page_widget.h"

#include <QPushButton>

#include "gui_fixture.h"

namespace tv::test {
namespace {

class UpdatePageWidgetTest : public GuiTest {};

TEST_F(UpdatePageWidgetTest, Builds) {
    UpdatePageWidget page(view);
    EXPECT_FALSE(page.UpdateButton()->isEnabled());
}

}  // namespace
}  // namespace tv::test
