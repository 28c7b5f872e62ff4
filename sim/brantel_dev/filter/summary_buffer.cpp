/*
 * Passes an epoch's results on: the frame outputs change rings, the aiding entries are merged.
 */
#include "sim/brantel_dev/filter/summary_buffer.h"

namespace brantel_dev {

void swap_summary_buffers(SummaryBuffer<AidingSummaryEntry>& aiding_summary,
                          SummaryBuffer<FramePoseOutput>& frame_pose_output,
                          SummaryBuffer<FrameSigmaOutput>& frame_sigma_output) {
    frame_pose_output.toggle();
    frame_sigma_output.toggle();

    auto& merged = aiding_summary.rings[0];
    const auto& collected = aiding_summary.collecting();
    // The loop stops once four entries are held, so later ones are dropped and earlier ones stay.
    for (std::size_t i = 0; i < collected.size() && merged.size() < 4; ++i) {
        const AidingSummaryEntry& entry = collected.at(i);
        bool known = false;
        for (std::size_t j = 0; j < merged.size(); ++j) {
            known = known ||
                    (merged.at(j).source_id == entry.source_id && merged.at(j).kind == entry.kind);
        }
        if (!known) merged.push_back(entry);
    }

    // Clearing after the toggles empties the frames' older rings and keeps the ones just written.
    aiding_summary.collecting().clear();
    frame_pose_output.collecting().clear();
    frame_sigma_output.collecting().clear();
}

}  // namespace brantel_dev
