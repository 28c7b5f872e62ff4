// The plug-in's entry points against the host side, in one process: the plug-in's ImGui and
// ImPlot are the ones linked into this test, the host's stay inside the host library.

#include "antcal/plugin/entry_points.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>

#include "harlow/host/debug_view.h"
#include "harlow/host/host_gui.h"
#include "harlow/host/implot_context.h"

namespace {

using Drawn = View::ViewTab::Drawn;

// The view, the tab register and the current contexts are process-wide and outlive a test body, so
// each test has to leave them empty; the exact register sizes checked below depend on it.
class EntryPoints : public testing::Test {
  protected:
    void TearDown() override {
        hwPluginFini();
        // hwPluginFini leaves the tab registered, so without this loop FiniWithoutInitDoesNothing
        // could find a tab left by an earlier test.
        for (const View::ViewTabRecord* r : View::ViewTab::registered()) {
            View::ViewTab::unregister(r);
        }
        // GoogleTest destroys the fixture, and gui with it, only after TearDown, so the pointers
        // are cleared while the host still exists and none is left for the next test.
        ImGui::SetCurrentContext(nullptr);
        ImPlot::SetCurrentContext(nullptr);
    }
    harlow::HostGui gui;
};

TEST(PluginInfo, IsTheSameConstantRecordBeforeAnyInitialisation) {
    const PluginInfo* info = hwGetPluginInfo();
    ASSERT_NE(info, nullptr);
    // Comparing addresses shows that a second call hands out the same record and not a fresh copy.
    EXPECT_EQ(info, hwGetPluginInfo());
    EXPECT_EQ(info->major, 1);
    EXPECT_EQ(info->minor, 1);
    EXPECT_EQ(info->reserved, 0u);
    EXPECT_EQ(info->record_size, 24u);
    EXPECT_STREQ(info->display_name, "Olvero");
}

TEST(AccessFunctionSelector, ReturnsItsPointer) {
    int value = 0;
    EXPECT_EQ(zeb::metadata::accessFunctionSelector(&value), &value);
    EXPECT_EQ(zeb::metadata::accessFunctionSelector(nullptr), nullptr);
}

TEST_F(EntryPoints, InitHandsThePlugInTheHostsContextsAndRegistersTheDebugTab) {
    Application::State* state = gui.state();
    ASSERT_TRUE(hwPluginInit(state));

    EXPECT_EQ(g_application_state, state);
    EXPECT_EQ(ImGui::GetCurrentContext(), state->imgui_context);
    ImGuiMemAllocFunc allocate = nullptr;
    ImGuiMemFreeFunc release = nullptr;
    void* user_data = nullptr;
    // ImGui keeps its allocator functions per linked copy and not in the context, so sharing the
    // context alone would leave the plug-in allocating with other functions than the host.
    ImGui::GetAllocatorFunctions(&allocate, &release, &user_data);
    EXPECT_EQ(allocate, state->imgui_allocate);
    EXPECT_EQ(release, state->imgui_free);
    EXPECT_EQ(user_data, state->imgui_allocator_user_data);
    EXPECT_EQ(ImPlot::GetCurrentContext(), state->implot_context);

    const View::ViewTabRecord& record = antcal::plugin::debug_tab_record();
    EXPECT_STREQ(record.name, "Debug");
    EXPECT_NE(record.view, nullptr);
    EXPECT_EQ(record.view, antcal::plugin::debug_view());
    EXPECT_EQ(record.hide, &View::ViewTab::hide);
    const auto registered = View::ViewTab::registered();
    ASSERT_EQ(registered.size(), 1u);
    // The register holds the record's own address, so a view pointer changed later in the record
    // is seen through the register as well.
    EXPECT_EQ(registered[0], &record);

    EXPECT_EQ(gui.draw_tab_frame("Debug"), Drawn::drawn);
    // The cast is unchecked and relies on the record naming the Debug view, as compared above.
    EXPECT_EQ(static_cast<const View::Debug*>(record.view)->frames_drawn(), 1u);
}

TEST_F(EntryPoints, FiniLeavesNoDanglingViewAndIsHarmlessTwice) {
    ASSERT_TRUE(hwPluginInit(gui.state()));
    hwPluginFini();
    EXPECT_EQ(antcal::plugin::debug_view(), nullptr);
    // The tab stays registered, but no longer names the destroyed view.
    EXPECT_EQ(View::ViewTab::registered().size(), 1u);
    EXPECT_EQ(antcal::plugin::debug_tab_record().view, nullptr);
    EXPECT_EQ(gui.draw_tab_frame("Debug"), Drawn::no_view);
    hwPluginFini();
    EXPECT_EQ(antcal::plugin::debug_view(), nullptr);
}

TEST_F(EntryPoints, FiniWithoutInitDoesNothing) {
    hwPluginFini();
    EXPECT_EQ(antcal::plugin::debug_view(), nullptr);
    EXPECT_TRUE(View::ViewTab::registered().empty());
}

TEST_F(EntryPoints, ASecondInitKeepsTheOneView) {
    ASSERT_TRUE(hwPluginInit(gui.state()));
    const void* first = antcal::plugin::debug_view();
    ASSERT_TRUE(hwPluginInit(gui.state()));
    // An unchanged address means the second call built no new view, so the pointer in the
    // registered record still holds.
    EXPECT_EQ(antcal::plugin::debug_view(), first);
    EXPECT_EQ(View::ViewTab::registered().size(), 1u);
}

TEST_F(EntryPoints, ANullStateIsRefusedAndTouchesNothing) {
    EXPECT_FALSE(hwPluginInit(nullptr));
    hwPluginInitializeState(nullptr);
    hwPluginInitializeImGui(nullptr);
    hwPluginInitializeImPlot(nullptr);
    EXPECT_EQ(antcal::plugin::debug_view(), nullptr);
    EXPECT_TRUE(View::ViewTab::registered().empty());
    // The host's ImGui is a separate copy, so building gui sets no context here; only an entry
    // point acting on null, or a context left by another test, could.
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST_F(EntryPoints, TheThreeInitialisationsOneByOne) {
    Application::State* state = gui.state();
    hwPluginInitializeState(state);
    EXPECT_EQ(g_application_state, state);
    hwPluginInitializeImGui(state);
    EXPECT_EQ(ImGui::GetCurrentContext(), state->imgui_context);
    hwPluginInitializeImPlot(state);
    EXPECT_EQ(ImPlot::GetCurrentContext(), state->implot_context);
    EXPECT_TRUE(View::ViewTab::registered().empty());  // only hwPluginInit makes the tab
}

}  // namespace
