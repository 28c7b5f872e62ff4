#pragma once
// The host's debug view: a tab that shows the lines of the host's debug channel (debug_log.h).
// Plug-ins construct it in 384 bytes of their own (the size the host promises them) and draw it
// through their tab record.

#include <cstddef>
#include <cstdint>

#include "harlow/host/host_api.h"

namespace View {

class Debug {
  public:
    static constexpr size_t STORAGE_BYTES = 384;

    HARLOW_HOST_API Debug();
    HARLOW_HOST_API ~Debug();
    Debug(const Debug&) = delete;
    Debug& operator=(const Debug&) = delete;

    // Draws into the current ImGui window.
    HARLOW_HOST_API void draw();

    // Lines the last draw showed; frames drawn so far.
    size_t lines_drawn() const { return lines_drawn_; }
    uint64_t frames_drawn() const { return frames_drawn_; }

  private:
    bool follow_tail_ = true;
    size_t lines_drawn_ = 0;
    uint64_t frames_drawn_ = 0;
    uint8_t reserved_[STORAGE_BYTES - 24] = {};
};

static_assert(sizeof(Debug) <= Debug::STORAGE_BYTES);

}  // namespace View
