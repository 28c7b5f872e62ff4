#pragma once
// The plug-in's entry points for the GUI host: six plain-named exports that hand the plug-in
// the host's application state, put the plug-in's ImGui and ImPlot on the host's contexts and
// allocator, and register the "Debug" tab whose view is the host's debug view. The calibration
// API beside them is not touched by these.

#include <cstdint>

#include "harlow/host/application_state.h"
#include "harlow/host/view_tab.h"

#define VANTREL_PLUGIN_API __attribute__((visibility("default")))

// What `hwGetPluginInfo` returns: constant, 24 bytes.
struct PluginInfo {
    uint16_t major;
    uint16_t minor;
    uint32_t reserved;
    uint64_t record_size;
    const char* display_name;
};
static_assert(sizeof(PluginInfo) == 24);
static_assert(offsetof(PluginInfo, record_size) == 8);
static_assert(offsetof(PluginInfo, display_name) == 16);

extern "C" {
VANTREL_PLUGIN_API const PluginInfo* hwGetPluginInfo();
VANTREL_PLUGIN_API void hwPluginInitializeState(Application::State* state);
VANTREL_PLUGIN_API void hwPluginInitializeImGui(Application::State* state);
VANTREL_PLUGIN_API void hwPluginInitializeImPlot(Application::State* state);
VANTREL_PLUGIN_API bool hwPluginInit(Application::State* state);
VANTREL_PLUGIN_API void hwPluginFini();
}

namespace zeb::metadata {
// The access selector of the protocol metadata tables: the pointer it is given.
VANTREL_PLUGIN_API const void* accessFunctionSelector(const void* pointer);
}  // namespace zeb::metadata

namespace antcal::plugin {
// The tab record the plug-in registered and the view it names (null when none exists): what
// the plug-in keeps in its static storage, for checks.
const View::ViewTabRecord& debug_tab_record();
const void* debug_view();
}  // namespace antcal::plugin
