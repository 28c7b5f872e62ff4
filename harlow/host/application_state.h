#pragma once
// The host's application state. A plug-in reads five pointers from it at fixed byte offsets
// (the static_asserts below): the host's Dear ImGui context, the allocator ImGui uses, and the
// ImPlot context, so that a plug-in's own copy of ImGui and ImPlot works on the host's.

#include <cstddef>
#include <cstdint>

#include "harlow/host/host_api.h"

struct ImGuiContext;
struct ImPlotContext;

namespace Application {

using ImGuiAllocateFunction = void* (*)(size_t size, void* user_data);
using ImGuiFreeFunction = void (*)(void* pointer, void* user_data);

struct State {
    // The host's own state ahead of what plug-ins read; its layout is the host's business.
    uint8_t host_private[680] = {};
    ImGuiContext* imgui_context = nullptr;           // 680
    ImGuiAllocateFunction imgui_allocate = nullptr;  // 688
    ImGuiFreeFunction imgui_free = nullptr;          // 696
    void* imgui_allocator_user_data = nullptr;       // 704
    ImPlotContext* implot_context = nullptr;         // 712
};

static_assert(offsetof(State, imgui_context) == 680);
static_assert(offsetof(State, imgui_allocate) == 688);
static_assert(offsetof(State, imgui_free) == 696);
static_assert(offsetof(State, imgui_allocator_user_data) == 704);
static_assert(offsetof(State, implot_context) == 712);

}  // namespace Application

// The host's data export: the state a plug-in was handed at initialisation (the plug-in stores
// it here). Null until then.
extern HARLOW_HOST_API Application::State* g_application_state;
