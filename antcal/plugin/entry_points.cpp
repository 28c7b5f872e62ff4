#include "antcal/plugin/entry_points.h"

#include <imgui.h>

#include <new>

#include "harlow/host/debug_view.h"
#include "harlow/host/implot_context.h"

namespace {

constexpr char DISPLAY_NAME[] = "Olvero";
constexpr PluginInfo PLUGIN_INFO = {1, 1, 0, sizeof(PluginInfo), DISPLAY_NAME};

View::ViewTabRecord tab_record;
View::Debug* debug_view = nullptr;

void view_tab_draw(void* view) { static_cast<View::Debug*>(view)->draw(); }

}  // namespace

extern "C" {

const PluginInfo* hwGetPluginInfo() { return &PLUGIN_INFO; }

// A null state would be read from at once; the host always passes one, so none is ignored.
void hwPluginInitializeState(Application::State* state) {
    if (state != nullptr) g_application_state = state;
}

void hwPluginInitializeImGui(Application::State* state) {
    if (state == nullptr) return;
    ImGui::SetCurrentContext(state->imgui_context);
    ImGui::SetAllocatorFunctions(state->imgui_allocate, state->imgui_free,
                                 state->imgui_allocator_user_data);
}

void hwPluginInitializeImPlot(Application::State* state) {
    if (state == nullptr) return;
    ImPlot::SetCurrentContext(state->implot_context);
}

bool hwPluginInit(Application::State* state) {
    if (state == nullptr) return false;
    hwPluginInitializeState(state);
    hwPluginInitializeImGui(state);
    hwPluginInitializeImPlot(state);
    // A second initialisation keeps the view it made the first time instead of leaking it.
    if (debug_view == nullptr) {
        void* storage = ::operator new(View::Debug::STORAGE_BYTES);
        debug_view = new (storage) View::Debug();
    }
    tab_record.name = "Debug";
    tab_record.view = debug_view;
    tab_record.draw = &view_tab_draw;
    tab_record.hide = &View::ViewTab::hide;
    hwRegisterViewTab(&tab_record);
    return true;
}

// The tab stays registered (the host has no call to take it back), so the record must not go on
// naming the destroyed view: the host then sees a tab without a view and does not draw it.
void hwPluginFini() {
    if (debug_view == nullptr) return;
    tab_record.view = nullptr;
    debug_view->~Debug();
    ::operator delete(static_cast<void*>(debug_view));
    debug_view = nullptr;
}

}  // extern "C"

namespace zeb::metadata {
const void* accessFunctionSelector(const void* pointer) { return pointer; }
}  // namespace zeb::metadata

namespace antcal::plugin {
const View::ViewTabRecord& debug_tab_record() { return tab_record; }
const void* debug_view() { return ::debug_view; }
}  // namespace antcal::plugin
