// The host side plug-ins link against: view tabs, the debug channel and view, the ImPlot context
// layer, and the route of the calibration's debug output into the host's debug view.

#include <gtest/gtest.h>

#include "harlow/host/debug_log.h"
#include "harlow/host/debug_view.h"
#include "harlow/host/host_gui.h"
#include "harlow/host/implot_context.h"
#include "harlow/host/view_tab.h"
#include "platform/debug_output.h"

namespace {

using Drawn = View::ViewTab::Drawn;

struct DrawProbe {
    static inline int calls = 0;
    static inline void* last_view = nullptr;
    static void draw(void* view) {
        ++calls;
        last_view = view;
    }
};

class ViewTabs : public testing::Test {
  protected:
    void TearDown() override {
        for (const View::ViewTabRecord* r : View::ViewTab::registered()) {
            View::ViewTab::unregister(r);
        }
        harlow::DebugLog::clear();
    }
};

TEST_F(ViewTabs, ARegisteredTabIsDrawnWithItsView) {
    int view_object = 0;
    View::ViewTabRecord record{"Probe", &view_object, &DrawProbe::draw, &View::ViewTab::hide};
    DrawProbe::calls = 0;
    EXPECT_EQ(View::ViewTab::draw("Probe"), Drawn::not_registered);
    ASSERT_TRUE(hwRegisterViewTab(&record));
    ASSERT_TRUE(hwRegisterViewTab(&record));  // the same record twice is one tab
    EXPECT_EQ(View::ViewTab::registered().size(), 1u);
    EXPECT_EQ(View::ViewTab::draw("Probe"), Drawn::drawn);
    EXPECT_EQ(DrawProbe::calls, 1);
    EXPECT_EQ(DrawProbe::last_view, &view_object);
}

TEST_F(ViewTabs, ATabWhoseViewWasDestroyedIsNotDrawn) {
    View::ViewTabRecord record{"Probe", nullptr, &DrawProbe::draw, &View::ViewTab::hide};
    DrawProbe::calls = 0;
    ASSERT_TRUE(hwRegisterViewTab(&record));
    EXPECT_EQ(View::ViewTab::draw("Probe"), Drawn::no_view);
    EXPECT_EQ(DrawProbe::calls, 0);
}

TEST_F(ViewTabs, RecordsWithoutNameOrDrawFunctionAreRefused) {
    View::ViewTabRecord unnamed{nullptr, nullptr, &DrawProbe::draw, nullptr};
    View::ViewTabRecord no_draw{"X", nullptr, nullptr, nullptr};
    EXPECT_FALSE(hwRegisterViewTab(nullptr));
    EXPECT_FALSE(hwRegisterViewTab(&unnamed));
    EXPECT_FALSE(hwRegisterViewTab(&no_draw));
    EXPECT_TRUE(View::ViewTab::registered().empty());
}

TEST_F(ViewTabs, TheDebugViewDrawsTheLinesOfTheDebugChannel) {
    // Given the host's GUI and a Debug tab over the host's debug view,
    harlow::HostGui gui;
    alignas(View::Debug) unsigned char storage[View::Debug::STORAGE_BYTES];
    auto* view = new (storage) View::Debug();
    View::ViewTabRecord record{"Debug", view, [](void* v) { static_cast<View::Debug*>(v)->draw(); },
                               &View::ViewTab::hide};
    ASSERT_TRUE(hwRegisterViewTab(&record));
    // when the calibration writes through its debug-output layer and a frame is drawn,
    platform::debug_output("first line\nsecond ");
    platform::debug_output("line\nunfinished");
    EXPECT_EQ(gui.draw_tab_frame("Debug"), Drawn::drawn);
    // then the view shows the channel's lines, the unfinished one last.
    EXPECT_EQ(harlow::DebugLog::lines(),
              (std::vector<std::string>{"first line", "second line", "unfinished"}));
    EXPECT_EQ(view->lines_drawn(), 3u);
    EXPECT_GT(gui.last_frame_vertices(), 0);
    view->~Debug();
}

TEST_F(ViewTabs, TheDebugChannelKeepsTheLatestLines) {
    for (size_t i = 0; i < harlow::DebugLog::MAX_LINES + 5; ++i) {
        harlow::DebugLog::write(std::to_string(i) + "\n");
    }
    const auto lines = harlow::DebugLog::lines();
    ASSERT_EQ(lines.size(), harlow::DebugLog::MAX_LINES);
    EXPECT_EQ(lines.front(), "5");
    EXPECT_EQ(harlow::DebugLog::dropped(), 5u);
}

TEST(ImPlotContextLayer, CreateSetGetDestroy) {
    EXPECT_EQ(ImPlot::GetCurrentContext(), nullptr);
    ImPlotContext* first = ImPlot::CreateContext();
    EXPECT_EQ(ImPlot::GetCurrentContext(), first);  // the first one becomes current
    ImPlotContext* second = ImPlot::CreateContext();
    EXPECT_EQ(ImPlot::GetCurrentContext(), first);
    ImPlot::SetCurrentContext(second);
    EXPECT_EQ(ImPlot::GetCurrentContext(), second);
    ImPlot::DestroyContext(first);
    EXPECT_EQ(ImPlot::GetCurrentContext(), second);
    ImPlot::DestroyContext();
    EXPECT_EQ(ImPlot::GetCurrentContext(), nullptr);
}

}  // namespace
