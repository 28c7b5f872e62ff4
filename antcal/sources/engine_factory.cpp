// The factory of the one engine lives with the data sources, which it chooses between.

#include "antcal/engine/engine.h"
#include "antcal/sources/live_source.h"
#include "antcal/sources/recorded_source.h"
#include "platform/debug_output.h"

namespace AntCal {
namespace {

AntLeverCal_Internal* make_engine(AntLeverCal_Internal_Settings* settings) {
    if (settings == nullptr) return nullptr;
    if (settings->live != 0) return new AntLeverCal_Internal_Live(settings);
    return new AntLeverCal_Internal_Post(settings);
}

}  // namespace

AntLeverCal_Internal* AntLeverCal_Internal::ctor(AntLeverCal_Internal_Settings* record) {
    // Two runs on two records may start at once: the slot of the one engine is taken under a
    // lock, so exactly one of them gets it.
    std::lock_guard<std::mutex> guard(inst_lock_);
    if (inst_ != nullptr) return nullptr;
    AntLeverCal_Internal* engine = make_engine(record);
    if (engine == nullptr) return nullptr;
    if (!engine->run_folder_ok()) {
        platform::debug_output("\nAntLeverCal " + engine->run_files_error() + "\n");
        delete engine;
        return nullptr;
    }
    inst_ = engine;
    return engine;
}

}  // namespace AntCal
