#pragma once
// Our stand-in for ImPlot's context calls: ImPlot itself is not part of the system's packages,
// and neither the host nor the plug-in draws a plot, so the context only has to exist and be
// handed over. As with ImPlot, each module that links this layer keeps its own current context,
// which is why a plug-in is told the host's.

struct ImGuiContext;

struct ImPlotContext {
    ImGuiContext* imgui_context = nullptr;  // the ImGui context current at creation
};

namespace ImPlot {

ImPlotContext* CreateContext();
// Destroys `context` (the current one when null); the current context becomes null when it was
// the one destroyed.
void DestroyContext(ImPlotContext* context = nullptr);
ImPlotContext* GetCurrentContext();
void SetCurrentContext(ImPlotContext* context);

}  // namespace ImPlot
