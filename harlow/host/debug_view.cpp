/*
 * Draws a copy of the log's lines in a scrolling child region, with a button to empty the log and
 * a switch to follow new output.
 */
#include "harlow/host/debug_view.h"

#include <imgui.h>

#include <string>
#include <vector>

#include "harlow/host/debug_log.h"

namespace View {

Debug::Debug() = default;
Debug::~Debug() = default;

void Debug::draw() {
    // Being a copy, these lines are still shown in the frame where Clear is pressed.
    const std::vector<std::string> lines = harlow::DebugLog::lines();
    if (ImGui::Button("Clear")) harlow::DebugLog::clear();
    ImGui::SameLine();
    ImGui::Checkbox("Follow", &follow_tail_);
    ImGui::Separator();
    ImGui::BeginChild("debug-output", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    for (const std::string& line : lines) {
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
    }
    // Follows only while the view is already at the bottom, so scrolling up to read is not undone.
    if (follow_tail_ && ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) {
        ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
    lines_drawn_ = lines.size();
    ++frames_drawn_;
}

}  // namespace View
