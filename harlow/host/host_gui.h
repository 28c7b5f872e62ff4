#pragma once
// The host's GUI side without a window: its Dear ImGui and ImPlot contexts, the allocator it
// gives ImGui, the application state that carries them to plug-ins, and headless frames in
// which registered tabs are drawn. One per process at a time (ImGui's current context is global).

#include <cstdint>
#include <string_view>

#include "harlow/host/application_state.h"
#include "harlow/host/host_api.h"
#include "harlow/host/view_tab.h"

namespace harlow {

class HostGui {
  public:
    HARLOW_HOST_API HostGui();
    HARLOW_HOST_API ~HostGui();
    HostGui(const HostGui&) = delete;
    HostGui& operator=(const HostGui&) = delete;

    Application::State* state() { return &state_; }

    // One frame of a 1280×720 display with one window holding the tab `name`.
    HARLOW_HOST_API View::ViewTab::Drawn draw_tab_frame(std::string_view name);
    // Vertices ImGui produced in the last frame: zero when nothing was drawn.
    HARLOW_HOST_API int last_frame_vertices() const;
    // Blocks ImGui allocated through the host's allocator and not yet freed.
    HARLOW_HOST_API static int64_t live_allocations();

  private:
    Application::State state_;
    int last_vertices_ = 0;
};

}  // namespace harlow
