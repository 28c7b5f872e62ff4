/*
 * Sets up ImGui and ImPlot contexts without a window or renderer and publishes their pointers in
 * the application state. Each tab frame runs a full ImGui frame and keeps the vertex count as
 * evidence of what was drawn. The block counter is shared by the whole process.
 */
#include "harlow/host/host_gui.h"

#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "harlow/host/implot_context.h"

namespace harlow {
namespace {

std::atomic<int64_t> live_blocks{0};

// The host's ImGui allocator: counts blocks so that a plug-in's use of it can be seen.
void* host_allocate(size_t size, void* user_data) {
    static_cast<std::atomic<int64_t>*>(user_data)->fetch_add(1);
    return std::malloc(size);
}

void host_free(void* pointer, void* user_data) {
    if (pointer == nullptr) return;
    static_cast<std::atomic<int64_t>*>(user_data)->fetch_sub(1);
    std::free(pointer);
}

}  // namespace

HostGui::HostGui() {
    // Must come before CreateContext, so that the context's own blocks are counted and later freed
    // by the matching function.
    ImGui::SetAllocatorFunctions(&host_allocate, &host_free, &live_blocks);
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // a headless host keeps no window layout file
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Builds the font atlas, which a rendering backend would otherwise do; ImGui needs it before
    // the first NewFrame.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    state_.imgui_context = context;
    ImGui::GetAllocatorFunctions(&state_.imgui_allocate, &state_.imgui_free,
                                 &state_.imgui_allocator_user_data);
    state_.implot_context = ImPlot::CreateContext();
}

HostGui::~HostGui() {
    // Contexts go in reverse order of creation, as the ImPlot one holds a pointer to the ImGui
    // one.
    ImPlot::DestroyContext(state_.implot_context);
    ImGui::DestroyContext(state_.imgui_context);
}

View::ViewTab::Drawn HostGui::draw_tab_frame(std::string_view name) {
    ImGui::SetCurrentContext(state_.imgui_context);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280.0f, 720.0f));
    // Begin needs a null-terminated string, which a string_view does not promise.
    const std::string title(name);
    ImGui::Begin(title.c_str());
    const View::ViewTab::Drawn drawn = View::ViewTab::draw(name);
    ImGui::End();
    ImGui::Render();
    last_vertices_ = ImGui::GetDrawData() != nullptr ? ImGui::GetDrawData()->TotalVtxCount : 0;
    return drawn;
}

int HostGui::last_frame_vertices() const { return last_vertices_; }

int64_t HostGui::live_allocations() { return live_blocks.load(); }

}  // namespace harlow
