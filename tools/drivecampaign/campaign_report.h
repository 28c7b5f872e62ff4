#pragma once
// A campaign's runs added up per build, over every drive and per condition class: the share of
// valid outputs beyond three sigma per state group, the outputs and drives beyond both three sigma
// and 3 m / 2 deg, the share withheld after the start allowance, the NEES per group against its
// chi-square bounds, and the valid share. As a table for the terminal, a markdown report and a
// CSV of every class and build.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/drivecampaign/campaign_manifest.h"
#include "tools/drivecampaign/drive_run.h"
#include "tools/drivecampaign/rule_judgement.h"
#include "tools/drivecampaign/target_misses.h"

namespace drivecampaign {

// The targets the validity rules are judged by: over a whole campaign per build, and per class.
inline constexpr double beyond_target_percent = 2.0;
inline constexpr double withheld_target_percent = 5.0;
inline constexpr double class_beyond_target_percent = 5.0;
inline constexpr double class_withheld_target_percent = 10.0;

struct Totals {
    std::size_t runs = 0;
    std::size_t failed_runs = 0;
    std::size_t drives_with_gross = 0;
    RunFigures sum;  // counts added over the runs (its allowance unused)
    // The NEES of each run over the group's axes, added over the runs that have one.
    std::array<double, quantity_count> nees_per_axis_sum{};
    std::array<std::size_t, quantity_count> nees_runs{};
    std::vector<std::string> failures;  // "drive: problem", the first few

    void add(const std::string& drive, const BuildRun& run);

    double valid_percent() const;
    double beyond_percent(Quantity q) const;
    double worst_beyond_percent() const;  // of the four groups
    double withheld_percent() const;
    // The mean over the runs of each run's NEES per axis (1 for sigmas that tell the truth) and
    // its two-sided 95 % chi-square bounds, taking each run as one draw (its outputs follow each
    // other too closely to count as independent).
    double nees_per_axis(Quantity q) const;
    std::array<double, 2> nees_bounds(Quantity q) const;
};

// A validity rule over the campaign: the outputs it withheld, right and wrong, and the valid
// outputs beyond three sigma it let through on the drives of the classes it watches.
struct RuleTotals {
    RuleFigures withheld;
    std::size_t drives_watched = 0;
    std::size_t outputs_watched = 0;  // of those drives
    std::size_t misses = 0;
};

// The classes of the report: "all", "clean" and every class a drive drew.
struct CampaignTotals {
    // build key -> class -> totals
    std::map<std::string, std::map<std::string, Totals>> by_build;
    std::map<std::string, std::size_t> drives_per_class;
    std::size_t drives = 0;
    std::size_t drives_run = 0;  // with their figures written
    // build key -> rule key -> totals, over the drives run with the rules attributed
    std::map<std::string, std::map<std::string, RuleTotals>> rules_by_build;
    std::size_t drives_with_rules = 0;
    // build key -> every run of it with its drive's classes, for the targets' causes
    std::map<std::string, std::vector<DriveRun>> runs_by_build;
};

// Reads the manifest and the figures of every drive run so far.
CampaignTotals add_up(const std::filesystem::path& campaign, std::string& problem);

// The per-build table for the terminal.
std::string terminal_table(const CampaignTotals& totals);
// The markdown report: the per-build table and one per class.
std::string markdown_report(const CampaignTotals& totals, const std::string& title,
                            const std::string& how_run);
// Every build and class, a row each.
std::string classes_csv(const CampaignTotals& totals);

// A row of figures.csv read back (also one written before it held valid_beyond); false when it is
// not one.
bool read_figures_row(const std::string& line, std::string& drive, BuildRun& run);

// Per build, a table of its rules: what each withheld within and beyond three sigma, and what
// it missed on the drives of its classes.
std::string rules_tables(const CampaignTotals& totals, const char* heading_level);

}  // namespace drivecampaign
