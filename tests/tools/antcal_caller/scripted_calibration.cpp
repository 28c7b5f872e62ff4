// A stand-in for the calibration plug-in with the same two exported calls, for what a real
// recording cannot show at a chosen moment: a run that stays in a phase until the caller asks it
// to stop, or that shows a progress value that is not a number. The recording name picks the
// script:
//   "stop-while-loading"      loading until stopped, then initialisation cancelled (-3)
//   "stop-while-calibrating"  calibrating until stopped, then complete and stopped (0)
//   "nan-progress"            initialising with NaN progress until stopped, then cancelled (-3)

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "antcal/api/antcal_api.h"
#include "antcal/engine/record_access.h"

namespace AntCal {
namespace {

void finish(AntLeverCalSettings& s, int32_t state, const char* text) {
    record::store(s.state, state);
    {
        record::Publication pub(s);
        pub.text(s.status_text, text);
        pub.text(s.guidance_text, "");
    }
    record::store(s.finished, uint8_t{1});
}

// Holds a phase until the caller sets `stop`; the caller polls on its own clock.
void hold(AntLeverCalSettings& s, int32_t state, float progress, const char* status) {
    record::store(s.progress, progress);
    {
        record::Publication pub(s);
        pub.text(s.status_text, status);
    }
    record::store(s.state, state);
    while (record::load(s.stop) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void script(AntLeverCalSettings* s) {
    const std::string name = static_cast<const char*>(s->source);
    record::store(s->started, uint8_t{1});
    if (name == "stop-while-loading") {
        hold(*s, 1, 0.0f, "");
        finish(*s, -3, kTextInitCancelled);
    } else if (name == "stop-while-calibrating") {
        hold(*s, 3, 0.5f, "Drive at safe speed in figure-8 or serpentine patterns.");
        finish(*s, 0, kTextStopped);
    } else if (name == "nan-progress") {
        hold(*s, 2, std::nanf(""), "Remain stationary while initializing devices.");
        finish(*s, -3, kTextInitCancelled);
    } else {
        finish(*s, -2, kTextNotReady);
    }
}

}  // namespace

bool AntLeverCal::AntCalBegin(Settings& s) {
    record::store(s.finished, uint8_t{0});
    record::store(s.started, uint8_t{1});
    thread = std::thread(script, &s);
    thread.detach();
    return true;
}

bool AntLeverCal::AntCalEnd(Settings& s) {
    return record::load(s.state) > 0 ||
           (record::load(s.started) != 0 && record::load(s.finished) == 0);
}

}  // namespace AntCal
