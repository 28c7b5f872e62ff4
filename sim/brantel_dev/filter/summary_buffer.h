#pragma once

#include <array>
#include <cstdint>

#include "sim/navigation/ring_buffer.h"

namespace brantel_dev {

// One aiding sample's outcome at an epoch: when it was taken (GPS time of week), where it came
// from and which indicator bits the aiding update set for it.
struct AidingSummaryEntry {
    float time_of_week_s = 0;
    std::uint8_t source_id = 0;
    std::uint8_t kind = 0;
    std::uint8_t indicator = 0;  // enabled 0x01, used 0x02, residual-high warning 0x04, ...
};

// An aiding frame's estimated pose and its sigmas as an epoch reports them, in float.
struct FramePoseOutput {
    std::uint8_t frame_id = 0;
    float translation[3] = {0, 0, 0};
    float rotation[4] = {1, 0, 0, 0};  // w, x, y, z
};

struct FrameSigmaOutput {
    std::uint8_t frame_id = 0;
    float translation_sigma[3] = {0, 0, 0};
    float rotation_sigma[3] = {0, 0, 0};
};

// Two rings of four and a selector: the epoch writes into the collecting ring, the other holds
// what the last epoch wrote.
template <class Entry>
struct SummaryBuffer {
    using Ring = Navigation::RingBuffer<Entry, 4>;
    std::array<Ring, 2> rings;
    std::uint8_t selector = 0;

    Ring& collecting() { return rings[selector ^ 1u]; }
    const Ring& collecting() const { return rings[selector ^ 1u]; }
    void toggle() { selector ^= 1u; }
};

// The hand-over at the step that consumes an epoch's corrections: the frame outputs swap their
// rings; the aiding summary keeps its selector and merges what it collected into its first
// ring, one entry per source and kind, up to four. Each collecting ring is then emptied.
void swap_summary_buffers(SummaryBuffer<AidingSummaryEntry>& aiding_summary,
                          SummaryBuffer<FramePoseOutput>& frame_pose_output,
                          SummaryBuffer<FrameSigmaOutput>& frame_sigma_output);

}  // namespace brantel_dev
