/*
 * Adds up the figures each drive's run left in its folder and renders them as a terminal table, a
 * Markdown report and a CSV. add_up walks the manifest, parses each drive's rows and feeds every
 * run into totals kept per build and class, into the list of runs used for the targets, and into
 * the per-rule totals. The renderers only read the finished totals, taking percentages and NEES
 * from Totals, so add_up has to come first. Drives not yet run are skipped, so a report can be
 * made of a part-finished campaign.
 */
#include "tools/drivecampaign/campaign_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

#include "tools/drivecampaign/campaign_builds.h"
#include "tools/drivecampaign/csv_cells.h"
#include "tools/drivecampaign/formatted_text.h"
#include "tools/drivecampaign/rule_classes.h"

namespace drivecampaign {
namespace {

namespace fs = std::filesystem;

// An empty whole gives 0 rather than a division by zero, so a group without valid outputs reads as
// 0 % beyond.
double percent(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The chi-square distribution's quantile at the standard normal's z (Wilson and Hilferty).
double chi_square_quantile(double dof, double z) {
    // With 100 degrees of freedom and z = 1.96, a is 0.00222 and the cube of 1.0902 gives a
    // quantile of about 129.6.
    const double a = 2.0 / (9.0 * dof);
    return dof * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

std::string nees_cell(const Totals& t, Quantity q) {
    // A dash keeps "no run had a NEES" apart from a real figure, as nees_per_axis gives 0 in that
    // case.
    if (t.nees_runs[static_cast<std::size_t>(q)] == 0) return "-";
    const auto bounds = t.nees_bounds(q);
    const double n = t.nees_per_axis(q);
    // A figure exactly on a bound gets no arrow.
    const char* mark = n > bounds[1] ? " ↑" : n < bounds[0] ? " ↓" : "";
    return formatted("%.2f%s", n, mark);
}

std::string build_table(const CampaignTotals& totals, const std::string& cls) {
    std::string text =
        "| build | runs | valid | beyond 3 sigma: position / velocity / roll-pitch / yaw | "
        "beyond 3 sigma and 3 m / 2 deg: outputs (drives) | withheld | NEES per axis: "
        "position / velocity / roll-pitch / yaw |\n|---|---|---|---|---|---|---|\n";
    // Rows follow the builds' table, so a build found only in the figures gets none here. The
    // class is tested before at(), which would throw for one the build never ran.
    for (const CampaignBuild& b : campaign_builds()) {
        const auto by = totals.by_build.find(b.key);
        if (by == totals.by_build.end() || !by->second.contains(cls)) continue;
        const Totals& t = by->second.at(cls);
        // The text formatted for the failed runs is a temporary; its c_str() holds only until this
        // whole statement ends, which is long enough for the outer call.
        text += formatted(
            "| %s | %zu%s | %.1f %% | %.1f / %.1f / %.1f / %.1f %% | %zu (%zu) | "
            "%.1f %% | ",
            b.label, t.runs,
            t.failed_runs ? formatted(" (%zu refused or failed)", t.failed_runs).c_str() : "",
            t.valid_percent(), t.beyond_percent(Quantity::position),
            t.beyond_percent(Quantity::velocity), t.beyond_percent(Quantity::roll_pitch),
            t.beyond_percent(Quantity::yaw), t.sum.gross, t.drives_with_gross,
            t.withheld_percent());
        // Yaw closes the row, so it must stay the last of the quantities.
        for (const Quantity q : drivecompare::quantities)
            text += nees_cell(t, q) + (q == Quantity::yaw ? " |\n" : " / ");
    }
    return text;
}

std::vector<std::string> classes_in_order(const CampaignTotals& totals) {
    std::vector<std::string> names;
    // "all" is the class add_up gives every drive; it has a table of its own and is no condition
    // class.
    for (const auto& [name, count] : totals.drives_per_class)
        if (name != "all") names.push_back(name);
    return names;
}

bool misses_class_targets(const Totals& t) {
    // Both tests are strict, so a class exactly on its target still meets it. The first looks at
    // the worst of the groups, so one bad group is enough to miss.
    return t.worst_beyond_percent() > class_beyond_target_percent ||
           t.withheld_percent() > class_withheld_target_percent;
}

// One drive's rules.csv: build key -> its rules' figures; none for a drive run before the rules
// were attributed.
std::optional<std::map<std::string, RuleTally>> read_rules(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    // A missing or empty file gives no value, whereas a file with only its header gives an empty
    // map, and that drive still counts as one with rules told. The header's text is not checked.
    if (!std::getline(in, line)) return {};
    std::map<std::string, RuleTally> by_build;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = csv_cells(line);
        if (cells.size() != 6 && cells.size() != 7) continue;  // 6: before no navigation was told
        // The columns used are the build, the rule, then its withheld outputs, false alarms,
        // catches and, in the longer rows, those without navigation; the first cell is skipped.
        const RuleFigures f{std::stoull(cells[3]), std::stoull(cells[4]), std::stoull(cells[5]),
                            cells.size() == 7 ? std::stoull(cells[6]) : 0};
        // Added rather than assigned, so rows that repeat a build and rule sum up.
        by_build[cells[1]][cells[2]].add(f);
    }
    return by_build;
}

// The rules' figures of one drive, where its runs attributed them.
void add_rules(CampaignTotals& totals, const std::map<std::string, RuleTally>& drive_rules,
               const std::vector<std::string>& drive_classes, const std::vector<BuildRun>& runs) {
    ++totals.drives_with_rules;
    // What was withheld is added for each rule the file names, judged or not, while the misses
    // below are counted for judged rules alone.
    for (const auto& [build, tally] : drive_rules)
        for (const auto& [rule, f] : tally) totals.rules_by_build[build][rule].withheld.add(f);
    for (const BuildRun& run : runs)
        for (const JudgedRule& rule : judged_rules()) {
            const CampaignBuild* build = campaign_build(run.build);
            // A build missing from the table has no plug-in name to ask about, so only the classes
            // decide for it.
            if (!watches(rule, drive_classes) || (build && !judged_for(rule, build->plugin)))
                continue;
            // This makes the entry even when the rule withheld nothing, so that its misses still
            // show in the table.
            RuleTotals& t = totals.rules_by_build[run.build][rule.key];
            ++t.drives_watched;
            t.outputs_watched += run.figures.outputs;
            // A miss counts for each rule watching the drive, so one output can appear in several
            // rows and the rows do not add up to a total.
            t.misses += run.figures.valid_beyond;
        }
}

std::string classes_cell(const std::string& rule) {
    for (const JudgedRule& r : judged_rules()) {
        if (rule != r.key) continue;
        // A judged rule with no classes watches nothing that is drawn; a rule that is not judged
        // at all gets the dash below.
        if (r.classes.empty()) return "none drawn";
        std::string text;
        for (const std::string& c : r.classes) text += (text.empty() ? "" : ", ") + c;
        return text == "all" ? "every drive" : text;
    }
    return "-";
}

// The judged rules the build has first, in the order they act, then any other the runs named.
std::vector<std::string> rules_in_order(const std::map<std::string, RuleTotals>& rules,
                                        const std::string& plugin) {
    std::vector<std::string> keys;
    for (const JudgedRule& r : judged_rules())
        if (judged_for(r, plugin)) keys.push_back(r.key);
    // Any key the runs named beyond the judged ones goes at the end, so nothing withheld drops out
    // of the table.
    for (const auto& [key, t] : rules)
        if (std::ranges::find(keys, key) == keys.end()) keys.push_back(key);
    return keys;
}

std::string rule_row(const std::string& rule, const RuleTotals& t, std::size_t judged) {
    // The two shares have different wholes: misses are over the outputs of the watched drives,
    // false alarms over the outputs judged for withholding. A dash tells a rule that watched no
    // drive from one with no misses.
    const std::string misses =
        t.drives_watched == 0
            ? std::string("-")
            : formatted("%zu (%.1f %% of %zu outputs on %zu drives)", t.misses,
                        percent(t.misses, t.outputs_watched), t.outputs_watched, t.drives_watched);
    return formatted("| %s | %s | %zu | %zu (%.2f %%) | %zu | %zu | %s |\n", rule.c_str(),
                     classes_cell(rule).c_str(), t.withheld.withheld, t.withheld.false_alarms,
                     percent(t.withheld.false_alarms, judged), t.withheld.catches,
                     t.withheld.no_navigation, misses.c_str());
}

}  // namespace

std::string rules_tables(const CampaignTotals& totals, const char* heading_level) {
    // Without attributed drives the result is empty, so callers can append it as it is.
    if (totals.drives_with_rules == 0) return "";
    std::string text;
    for (const CampaignBuild& b : campaign_builds()) {
        const auto rules = totals.rules_by_build.find(b.key);
        const auto by = totals.by_build.find(b.key);
        if (rules == totals.rules_by_build.end() || by == totals.by_build.end()) continue;
        // at("all") cannot throw here: add_up puts every run under "all" as well as under its own
        // classes.
        const std::size_t judged = by->second.at("all").sum.judged_for_withholding;
        // The heading text goes in as given: "###" makes a Markdown heading, "rules of" a plain
        // line for the terminal.
        text += std::string("\n") + heading_level + " " + b.label +
                "\n\n| rule | classes it watches | withheld | false alarms: withheld within 3 "
                "sigma (of the " +
                std::to_string(judged) +
                " outputs judged) | catches: withheld beyond 3 sigma | no navigation: withheld "
                "carrying none | misses: valid outputs beyond 3 sigma on the drives it watches "
                "|\n|---|---|---|---|---|---|---|\n";
        for (const std::string& rule : rules_in_order(rules->second, b.plugin)) {
            // The list also holds judged rules the totals never met; those get a row of zeros and
            // a dash for the misses.
            const auto t = rules->second.find(rule);
            text += rule_row(rule, t == rules->second.end() ? RuleTotals{} : t->second, judged);
        }
    }
    return text;
}

// Adds one run. Counts are summed over outputs, so long runs weigh more in the percentages, while
// NEES is averaged per run, so there each run weighs the same. A failed run is counted and its
// figures are added too.
void Totals::add(const std::string& drive, const BuildRun& run) {
    ++runs;
    if (!run.problem.empty()) {
        ++failed_runs;
        // Only the first five texts are kept, to hold the printed list short; failed_runs still
        // counts them all.
        if (failures.size() < 5) failures.push_back(drive + ": " + run.problem);
    }
    const RunFigures& f = run.figures;
    sum.outputs += f.outputs;
    sum.valid_outputs += f.valid_outputs;
    sum.gross += f.gross;
    sum.judged_for_withholding += f.judged_for_withholding;
    sum.withheld += f.withheld;
    sum.no_navigation += f.no_navigation;
    // Counts drives, not outputs: a run with 40 gross outputs adds 40 to the sum above and 1 here.
    drives_with_gross += f.gross > 0 ? 1 : 0;
    for (const Quantity q : drivecompare::quantities) {
        const std::size_t g = static_cast<std::size_t>(q);
        sum.groups[g].valid += f.groups[g].valid;
        sum.groups[g].beyond += f.groups[g].beyond;
        sum.groups[g].nees_sum += f.groups[g].nees_sum;
        sum.groups[g].nees_count += f.groups[g].nees_count;
        // A run without NEES samples for this group is left out of its mean and its run count,
        // which also avoids dividing by zero.
        if (f.groups[g].nees_count == 0) continue;
        // For a group of three axes, a sum of 600 over 100 outputs is a mean of 6, which adds 2
        // per axis.
        nees_per_axis_sum[g] += f.groups[g].nees_sum / static_cast<double>(f.groups[g].nees_count) /
                                static_cast<double>(group_axes(q));
        ++nees_runs[g];
    }
}

double Totals::valid_percent() const { return percent(sum.valid_outputs, sum.outputs); }
double Totals::beyond_percent(Quantity q) const { return percent(sum[q].beyond, sum[q].valid); }
double Totals::worst_beyond_percent() const {
    // Starts at 0, so a class without valid outputs has a worst share of 0 and meets that target.
    double worst = 0.0;
    for (const Quantity q : drivecompare::quantities) worst = std::max(worst, beyond_percent(q));
    return worst;
}
double Totals::withheld_percent() const {
    // The whole is the outputs judged for withholding, not all outputs.
    return percent(sum.withheld, sum.judged_for_withholding);
}
double Totals::nees_per_axis(Quantity q) const {
    const std::size_t g = static_cast<std::size_t>(q);
    return nees_runs[g] == 0 ? 0.0 : nees_per_axis_sum[g] / static_cast<double>(nees_runs[g]);
}
std::array<double, 2> Totals::nees_bounds(Quantity q) const {
    // Each run counts as one draw with as many degrees of freedom as the group has axes; counting
    // every output would give far narrower bounds. With 100 degrees of freedom the bounds are
    // about 0.74 and 1.30.
    const double dof = static_cast<double>(nees_runs[static_cast<std::size_t>(q)] * group_axes(q));
    // Without runs the quantile would divide by zero.
    if (dof == 0.0) return {0.0, 0.0};
    return {chi_square_quantile(dof, -1.959964) / dof, chi_square_quantile(dof, 1.959964) / dof};
}

// Parses one row of figures.csv into `run`, which should come in fresh, since columns missing from
// a shorter row are not reset. A false return means the row's width is wrong; a cell that is no
// number throws from the std conversions.
bool read_figures_row(const std::string& line, std::string& drive, BuildRun& run) {
    const std::vector<std::string> cells = csv_cells(line);
    // Older campaigns wrote fewer columns: without the valid outputs beyond three sigma (25) or
    // without the withheld outputs that carry no navigation (26).
    if (cells.size() < 25 || cells.size() > 27) return false;
    drive = cells[0];
    run.build = cells[1];
    run.problem = cells[2];
    RunFigures& f = run.figures;
    // The cells are taken strictly in file order through k, so the statements below must keep the
    // order of the columns. Three leading cells, two counts, four cells for each of four groups
    // and four closing cells make the 25 of the shortest row.
    std::size_t k = 3;
    auto count = [&] { return static_cast<std::size_t>(std::stoull(cells[k++])); };
    f.outputs = count();
    f.valid_outputs = count();
    for (GroupFigures& g : f.groups) {
        g.valid = count();
        g.beyond = count();
        g.nees_sum = std::stod(cells[k++]);
        g.nees_count = count();
    }
    f.gross = count();
    f.allowance_ends_s = std::stod(cells[k++]);
    f.judged_for_withholding = count();
    f.withheld = count();
    // The two later columns were added at the end, so a 26-cell row has the first of them and a
    // 27-cell row both.
    if (cells.size() >= 26) f.valid_beyond = count();
    if (cells.size() == 27) f.no_navigation = count();
    return true;
}

CampaignTotals add_up(const fs::path& campaign, std::string& problem) {
    CampaignTotals totals;
    const ManifestLoad manifest = read_manifest(campaign);
    // An unreadable manifest leaves its text in `problem` and gives totals without drives; a good
    // one leaves it empty.
    problem = manifest.problem;
    totals.drives = manifest.rows.size();
    for (const ManifestRow& row : manifest.rows) {
        std::ifstream in(drive_folder(campaign, row.drive) / "figures.csv");
        std::string line;
        // Such a drive counts in `drives` but not in `drives_run`. The line read here is the
        // header, which is dropped.
        if (!std::getline(in, line)) continue;  // not run yet
        ++totals.drives_run;
        std::vector<std::string> classes = row.classes;
        // Added to a copy, so that row.classes keeps only the drawn classes for the target causes
        // and rules further down.
        classes.push_back("all");
        // Counted once per drive that has run, whatever number of builds it was run through.
        for (const std::string& c : classes) ++totals.drives_per_class[c];
        const auto drive_rules = read_rules(drive_folder(campaign, row.drive) / "rules.csv");
        const std::optional<double> latitude = start_latitude_deg(campaign, row.drive);
        std::vector<BuildRun> runs;
        while (std::getline(in, line)) {
            std::string drive;
            BuildRun run;
            if (!read_figures_row(line, drive, run)) continue;
            // The rules' file is optional, and may lack this build; the run then keeps its rules
            // empty.
            if (drive_rules && drive_rules->contains(run.build))
                run.rules = drive_rules->at(run.build);
            // A run goes into each of its classes and into "all", so the classes overlap and their
            // counts add up to more than the campaign's. A drive with two classes adds each run
            // three times.
            for (const std::string& c : classes) totals.by_build[run.build][c].add(drive, run);
            totals.runs_by_build[run.build].push_back({row.classes, run, latitude});
            runs.push_back(run);
        }
        // After the loop, because the misses need the figures of all the drive's runs.
        if (drive_rules) add_rules(totals, *drive_rules, row.classes, runs);
    }
    return totals;
}

// Shows the whole campaign, then one line for the clean drives, then the kept failures and the
// rules' tables. Class figures are left to the Markdown report and the CSV.
std::string terminal_table(const CampaignTotals& totals) {
    std::string text = formatted("%zu of %zu drives run; from each build's first output\n",
                                 totals.drives_run, totals.drives);
    text += build_table(totals, "all");
    if (totals.drives_per_class.contains("clean"))
        text += formatted(
            "\nwithheld on the clean drives (%zu, no fault drawn, a start at rest or "
            "at speed):",
            totals.drives_per_class.at("clean"));
    for (const CampaignBuild& b : campaign_builds()) {
        const auto by = totals.by_build.find(b.key);
        // A build can lack the clean class while others have it, when its rows are missing from
        // those drives' files.
        if (by == totals.by_build.end() || !by->second.contains("clean")) continue;
        text += formatted(" %s %.1f %%;", b.key, by->second.at("clean").withheld_percent());
    }
    text += "\n";
    // Taken from "all", which holds each run once; going through every class would repeat a
    // failure for each class of its drive.
    for (const auto& [build, classes] : totals.by_build)
        for (const std::string& f : classes.at("all").failures)
            text += "failed: " + build + " on drive " + f + "\n";
    if (totals.drives_with_rules > 0)
        text += formatted("\nper rule, over the %zu drives run with it told:\n",
                          totals.drives_with_rules) +
                rules_tables(totals, "rules of");
    return text;
}

// Builds the report in a fixed order: how to read the figures, all drives, clean drives, targets,
// classes, rules. Sections without data to show are left out, and the explanatory texts restate
// how the figures are counted, so a change to the counting must be carried into them.
std::string markdown_report(const CampaignTotals& totals, const std::string& title,
                            const std::string& how_run) {
    std::string text = "# " + title + "\n\n" + how_run + "\n\n";
    text += formatted("%zu of %zu drives run. ", totals.drives_run, totals.drives);
    text +=
        "Every output is judged from the build's first one. *valid*: outputs with every group "
        "flagged valid. *beyond 3 sigma*: of the outputs with a group flagged valid, those with an "
        "axis beyond three of its own sigmas. *withheld*: outputs with a group flagged invalid "
        "while every group lies within three sigma of the truth (and a yaw sigma under 60 deg), "
        "counted once the build first reports full navigation or 80 s after its first output, "
        "whichever is first. *NEES per axis*: the mean over the runs of each run's mean NEES over "
        "the group's axes (1 where the sigmas tell the truth); ↑ above, ↓ below its 95 % "
        "chi-square bounds, each run one draw.\n\n## Every drive\n\n";
    text += build_table(totals, "all");
    if (totals.drives_per_class.contains("clean"))
        text += formatted(
                    "\n## The clean drives (%zu: no fault drawn, a start at rest or at "
                    "speed)\n\n",
                    totals.drives_per_class.at("clean")) +
                build_table(totals, "clean");
    text +=
        "\n## Against the targets\n\nOver the whole campaign at most 2 % of the valid outputs "
        "of each group beyond 3 sigma, none beyond both 3 sigma and 3 m / 2 deg, at most 5 % "
        "withheld; in every class at most 5 % beyond and 10 % withheld. Each miss names the "
        "cause its build's documentation gives, where the figures show it there: a cause of "
        "some classes' drives (or of the drives starting near the equator) when those drives "
        "hold more than half of what misses and give at least twice the figure of the other "
        "drives (both given), then one after another on what the causes named leave, against "
        "the other drives left or the drives no such cause acts on (\"of what the other causes "
        "leave\"), a cause on every drive when "
        "the clean drives alone miss the target by at least half the figure, or of what those "
        "causes leave; what the named "
        "causes leave beyond the target, or a miss without one, says \"cause not known\" (the "
        "causes: tools/drivecampaign/target_causes.cpp; docs/validity.md, \"Targets a build "
        "cannot reach, and why\").\n";
    // The targets are judged from the single runs rather than the totals, since a cause may act
    // only on some drives, picked by class or by start latitude.
    for (const CampaignBuild& b : campaign_builds()) {
        const auto runs = totals.runs_by_build.find(b.key);
        if (runs == totals.runs_by_build.end()) continue;
        text += std::string("\n### ") + b.label + "\n\n" +
                target_misses_markdown(target_misses(runs->second, b.plugin, target_causes()),
                                       "../");
    }
    text +=
        "\n## Per condition class\n\nEach cell: the largest share beyond 3 sigma of the four "
        "groups / the share withheld / drives with outputs beyond 3 sigma and 3 m / 2 deg; "
        "**bold** where the class misses its targets.\n\n"
        "| class | drives |";
    // The separator row grows in the same loop as the header, so the two always have the same
    // number of columns.
    std::string rule = "|---|---|";
    for (const CampaignBuild& b : campaign_builds()) {
        text += std::string(" ") + b.label + " |";
        rule += "---|";
    }
    text += "\n" + rule + "\n";
    // One row per class met in the drives run, with a column for each build in the table.
    for (const std::string& c : classes_in_order(totals)) {
        text += formatted("| %s | %zu |", c.c_str(), totals.drives_per_class.at(c));
        for (const CampaignBuild& b : campaign_builds()) {
            const auto by = totals.by_build.find(b.key);
            if (by == totals.by_build.end() || !by->second.contains(c)) {
                // A dash keeps the columns aligned for a build that has no run in this class.
                text += " - |";
                continue;
            }
            const Totals& t = by->second.at(c);
            // The same mark opens and closes the cell's text, so an empty one leaves it plain.
            const char* mark = misses_class_targets(t) ? "**" : "";
            text += formatted(" %s%.1f / %.1f / %zu%s |", mark, t.worst_beyond_percent(),
                              t.withheld_percent(), t.drives_with_gross, mark);
        }
        text += "\n";
    }
    // The section with its explanation appears only if at least one drive had a rules file, even
    // one holding no rows.
    if (totals.drives_with_rules > 0)
        text += "\n## Per rule\n\nOver the " + std::to_string(totals.drives_with_rules) +
                " drives run with each output told by the rule that withheld it (an output the "
                "build's filter withheld goes to the rule of its own that the build names: its "
                "device's state, or the monitor that decided; \"filter\" holds what it withheld "
                "under none; an output whose groups two rules withheld counts for both). "
                "*withheld*, *false alarms* and *catches* count from the start allowance's "
                "end, as the withheld share does: the outputs the rule withheld, of them those "
                "with every group within three sigma (a heading known), and those with a group "
                "beyond three sigma (a sigma of 0 counts as beyond). *misses*: the outputs with "
                "a group flagged valid beyond three sigma, from the first output, on the drives "
                "of the classes the rule watches.\n" +
                rules_tables(totals, "###");
    return text;
}

// Writes one row per build and class, "all" included, for other tools to read. Unlike the tables
// it goes through the totals themselves, so a build missing from the table of builds still gets
// its rows.
std::string classes_csv(const CampaignTotals& totals) {
    std::string text =
        "build,class,drives,runs,failed_runs,valid_percent,position_beyond_percent,"
        "velocity_beyond_percent,roll_pitch_beyond_percent,yaw_beyond_percent,gross_outputs,"
        "drives_with_gross,withheld_percent,position_nees,velocity_nees,roll_pitch_nees,yaw_nees\n";
    for (const auto& [build, classes] : totals.by_build)
        for (const auto& [c, t] : classes) {
            // The drives are those of the class over the whole campaign, while the runs are this
            // build's own, so the two differ when a build did not run on each drive.
            text +=
                formatted("%s,%s,%zu,%zu,%zu,%.3f", build.c_str(), c.c_str(),
                          totals.drives_per_class.at(c), t.runs, t.failed_runs, t.valid_percent());
            // These loops must give the quantities in the order the header names them: position,
            // velocity, roll-pitch, yaw.
            for (const Quantity q : drivecompare::quantities)
                text += formatted(",%.3f", t.beyond_percent(q));
            text +=
                formatted(",%zu,%zu,%.3f", t.sum.gross, t.drives_with_gross, t.withheld_percent());
            // A group without NEES samples is written as 0.0000 here, where the tables show a
            // dash.
            for (const Quantity q : drivecompare::quantities)
                text += formatted(",%.4f", t.nees_per_axis(q));
            text += "\n";
        }
    return text;
}

}  // namespace drivecampaign
