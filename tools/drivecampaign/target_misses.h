#pragma once
// The campaign's targets a build misses, over every drive and per condition class, each joined to
// the cause its documentation gives (target_causes.h) where the drives show that cause there: a
// cause bound to drives of some classes (or to those starting near the equator) when those drives
// hold more than half of the outputs that miss and give at least twice the rate of the drives no
// such cause acts on, judged one after another on what the causes named leave; a cause on
// every drive when the clean drives alone miss the target, by at least half the figure those
// causes leave; a share withheld told by its rule when that rule's false alarms hold more than half
// of the outputs withheld. What the named causes leave beyond the target is a cause not known,
// and so is a miss without one.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/drivecampaign/drive_run.h"
#include "tools/drivecampaign/target_causes.h"

namespace drivecampaign {

struct DriveRun {
    std::vector<std::string> classes;  // as the manifest gives them
    BuildRun run;
    std::optional<double> latitude_deg;  // where the drive starts, where its scenario tells it
};

struct NamedCause {
    const TargetCause* cause;
    // The share (%) of the miss's outputs on the cause's drives; for a cause on every drive, the
    // clean drives' figure; for a rule's false alarms, their share of the outputs withheld.
    double part;
    // The figure the drives it does not act on give (a count per run for the outputs beyond
    // 3 m / 2 deg and the runs refused); 0 for a cause on every drive; for a rule's false alarms,
    // the share withheld without them.
    double others;
    // Judged on the drives the causes named before it left, its part a share of theirs.
    bool after_others;
};

struct TargetMiss {
    std::string scope;  // "all" or a class
    Target target;
    double figure;       // %; for gross outputs and refused runs, a count
    std::size_t drives;  // the drives holding gross outputs
    std::vector<NamedCause> causes;
    // The figure over the drives none of the named causes of some classes acts on, less the
    // clean drives' figure where a cause on every drive is named: what the causes leave beyond
    // the target, where it still misses (else 0); with no cause named, the whole figure.
    double unknown;
    bool without_drives;  // drives were left out for it
    bool without_false_alarms;  // a named rule's false alarms were taken off
    bool over_clean;      // the clean drives' figure was taken off
};

// Over every drive, then per class in name order; a build's runs and its simload name.
std::vector<TargetMiss> target_misses(const std::vector<DriveRun>& runs, const std::string& plugin,
                                      const std::vector<TargetCause>& causes);

// The misses as markdown lists, the pages linked with `link_prefix` before their path (the path
// from the report's folder to the repository's top, "../" for bench/).
std::string target_misses_markdown(const std::vector<TargetMiss>& misses,
                                   const std::string& link_prefix);

}  // namespace drivecampaign
