/*
 * Tracks a current context per module, each context remembering the ImGui context it was created
 * under.
 */
#include "harlow/host/implot_context.h"

#include <imgui.h>

namespace ImPlot {
namespace {

ImPlotContext* current_context = nullptr;

}  // namespace

ImPlotContext* CreateContext() {
    auto* context = new ImPlotContext{ImGui::GetCurrentContext()};
    // Only a context created while none is current becomes current by itself; later ones need
    // SetCurrentContext.
    if (current_context == nullptr) current_context = context;
    return context;
}

void DestroyContext(ImPlotContext* context) {
    // With null passed and no current context, the delete below does nothing.
    if (context == nullptr) context = current_context;
    if (context == current_context) current_context = nullptr;
    delete context;
}

ImPlotContext* GetCurrentContext() { return current_context; }

void SetCurrentContext(ImPlotContext* context) { current_context = context; }

}  // namespace ImPlot
