#include "tools/drivecampaign/target_misses.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "tools/drivecampaign/campaign_report.h"
#include "tools/drivecampaign/formatted_text.h"

namespace drivecampaign {
namespace {

const char* const whole_campaign = "all";

// A share of outputs (the classes are held to these alone), not a count.
bool is_share(Target t) { return t != Target::gross && t != Target::refused; }

// The most a target allows, over the whole campaign or in a class.
double limit(Target t, bool whole) {
    if (t == Target::withheld)
        return whole ? withheld_target_percent : class_withheld_target_percent;
    if (!is_share(t)) return 0.0;
    return whole ? beyond_target_percent : class_beyond_target_percent;
}

Quantity group_of(Target t) {
    switch (t) {
        case Target::position:
            return Quantity::position;
        case Target::velocity:
            return Quantity::velocity;
        case Target::roll_pitch:
            return Quantity::roll_pitch;
        default:
            return Quantity::yaw;
    }
}

struct Count {
    double part = 0.0;
    double whole = 0.0;
};

Count count(const BuildRun& r, Target t) {
    const RunFigures& f = r.figures;
    switch (t) {
        case Target::gross:
            return {static_cast<double>(f.gross), 1.0};
        case Target::withheld:
            return {static_cast<double>(f.withheld), static_cast<double>(f.judged_for_withholding)};
        case Target::refused:
            return {r.problem.empty() ? 0.0 : 1.0, 1.0};
        default:
            return {static_cast<double>(f[group_of(t)].beyond),
                    static_cast<double>(f[group_of(t)].valid)};
    }
}

using Runs = std::vector<const DriveRun*>;

Count total(const Runs& runs, Target t) {
    Count sum;
    for (const DriveRun* r : runs) {
        const Count c = count(r->run, t);
        sum.part += c.part;
        sum.whole += c.whole;
    }
    return sum;
}

double figure(const Runs& runs, Target t) {
    const Count c = total(runs, t);
    if (!is_share(t)) return c.part;
    return c.whole == 0.0 ? 0.0 : 100.0 * c.part / c.whole;
}

// A cause told by the outputs its rule withheld while right, whatever the drives.
bool told_by_rule(const TargetCause& c) { return *c.rule != '\0'; }

bool bound_to_latitude(const TargetCause& c) { return c.within_deg_of_equator > 0.0; }

bool bound_to_drives(const TargetCause& c) { return !c.drives.empty() || bound_to_latitude(c); }

bool on_every_drive(const TargetCause& c) { return !bound_to_drives(c) && !told_by_rule(c); }

// The outputs of the runs the rule withheld while every group they carried lay within three
// sigma: each of them counted in the share withheld.
double false_alarms(const Runs& runs, const char* rule) {
    double sum = 0.0;
    for (const DriveRun* r : runs)
        if (const auto f = r->run.rules.find(rule); f != r->run.rules.end())
            sum += static_cast<double>(f->second.false_alarms);
    return sum;
}

// The share withheld with `taken_off` of its outputs left out.
double withheld_without(const Runs& runs, double taken_off) {
    const Count c = total(runs, Target::withheld);
    return c.whole == 0.0 ? 0.0 : 100.0 * std::max(0.0, c.part - taken_off) / c.whole;
}

bool has(const std::vector<std::string>& classes, const std::string& c) {
    return std::ranges::find(classes, c) != classes.end();
}

// Every class of "a+b" drawn.
bool draws_all(const std::vector<std::string>& classes, const std::string& joined) {
    std::istringstream in(joined);
    for (std::string c; std::getline(in, c, '+');)
        if (!has(classes, c)) return false;
    return true;
}

// A drive whose start is not known lies nowhere near the equator for it.
bool near_equator(const TargetCause& cause, const DriveRun& r) {
    if (!bound_to_latitude(cause)) return true;
    return r.latitude_deg && std::abs(*r.latitude_deg) < cause.within_deg_of_equator;
}

bool acts_on(const TargetCause& cause, const DriveRun& r) {
    if (!near_equator(cause, r)) return false;
    if (cause.drives.empty()) return true;
    return std::ranges::any_of(cause.drives,
                               [&](const std::string& d) { return draws_all(r.classes, d); });
}

Runs runs_where(const Runs& runs, auto keep) {
    Runs kept;
    for (const DriveRun* r : runs)
        if (keep(*r)) kept.push_back(r);
    return kept;
}

// What a run gives of the target on average: the share over the runs, or a count per run.
double rate(const Runs& runs, Target t) {
    if (is_share(t)) return figure(runs, t);
    return runs.empty() ? 0.0 : figure(runs, t) / static_cast<double>(runs.size());
}

// The drives the miss is judged on, and the campaign's, for drives a cause does not act on where
// it acts on all of those.
struct MissDrives {
    const Runs& scope;
    const Runs& clean;
    const Runs& campaign;
};

// A rule's false alarms as the cause of a share withheld: where they hold more than half of the
// outputs withheld; its part is that half or more, the others' figure the share without them.
std::optional<NamedCause> shown_by_rule(const TargetCause& c, const TargetMiss& miss,
                                        const Runs& scope) {
    if (miss.target != Target::withheld) return {};
    const double withheld = total(scope, Target::withheld).part;
    const double held = false_alarms(scope, c.rule);
    if (withheld == 0.0 || 2.0 * held <= withheld) return {};
    return NamedCause{&c, 100.0 * held / withheld, withheld_without(scope, held), false};
}

// A cause on every drive: when the clean drives miss the target too, by at least half the figure,
// or of what the causes of some drives leave.
std::optional<NamedCause> shown_everywhere(const TargetCause& c, const TargetMiss& miss,
                                           const Runs& clean, const Runs& left) {
    const double clean_figure = figure(clean, miss.target);
    if (clean.empty() || clean_figure <= limit(miss.target, miss.scope == whole_campaign) ||
        2.0 * clean_figure < std::min(miss.figure, figure(left, miss.target)))
        return {};
    return NamedCause{&c, clean_figure, 0.0, false};
}

// A cause of some drives: when, of the drives `left`, its own hold more than half of the outputs
// that miss and give at least twice the rate of the drives `others`.
std::optional<NamedCause> shown_on_its_drives(const TargetCause& c, Target t, const Runs& left,
                                              const Runs& others, bool after_others) {
    const Runs its = runs_where(left, [&](const DriveRun& r) { return acts_on(c, r); });
    const double missing = total(left, t).part;
    if (missing == 0.0) return {};
    const double share = 100.0 * total(its, t).part / missing;
    if (share <= 50.0 || rate(its, t) < 2.0 * rate(others, t)) return {};
    return NamedCause{&c, share, rate(others, t), after_others};
}

// The drives a cause does not act on: of those left, or of the campaign where it acts on all of
// those.
Runs not_its(const TargetCause& c, const Runs& left, const Runs& campaign) {
    auto not_on_it = [&](const DriveRun& r) { return !acts_on(c, r); };
    Runs others = runs_where(left, not_on_it);
    return others.empty() ? runs_where(campaign, not_on_it) : others;
}

// The first of the causes not yet named that the drives `left` show, against the drives `others`
// gives for each.
std::optional<NamedCause> first_shown(const std::vector<const TargetCause*>& bound,
                                      const std::vector<NamedCause>& named, Target t,
                                      const Runs& left, auto others) {
    auto is_named = [&](const TargetCause* c) {
        return std::ranges::any_of(named, [&](const NamedCause& n) { return n.cause == c; });
    };
    for (const TargetCause* c : bound)
        if (!is_named(c))
            if (auto n = shown_on_its_drives(*c, t, left, others(*c), true)) return n;
    return {};
}

// The drives of the scope none of the causes of some drives named acts on.
Runs left_by(const Runs& scope, const std::vector<NamedCause>& named) {
    return runs_where(scope, [&](const DriveRun& r) {
        return std::ranges::none_of(named, [&](const NamedCause& n) {
            return bound_to_drives(*n.cause) && acts_on(*n.cause, r);
        });
    });
}

// The causes of some drives each judged on the whole scope against its other drives, then the
// causes left named one after another on the drives those leave: a class drawing two known
// conditions shows both where neither alone holds most of what misses. A cause judged so is held
// against the other drives left, and where no cause shows so, against the drives no cause of
// some drives acts on: another known cause among the other drives can hide one.
std::vector<NamedCause> shown_in_turn(const std::vector<const TargetCause*>& bound,
                                      const TargetMiss& miss, const MissDrives& drives) {
    std::vector<NamedCause> named;
    for (const TargetCause* c : bound)
        if (auto n = shown_on_its_drives(*c, miss.target, drives.scope,
                                         not_its(*c, drives.scope, drives.campaign), false))
            named.push_back(*n);
    auto free_of_them = [&](const DriveRun& r) {
        return std::ranges::none_of(bound, [&](const TargetCause* c) { return acts_on(*c, r); });
    };
    Runs free = runs_where(drives.scope, free_of_them);
    if (free.empty()) free = runs_where(drives.campaign, free_of_them);
    for (Runs left = left_by(drives.scope, named);; left = left_by(drives.scope, named)) {
        auto n = first_shown(bound, named, miss.target, left, [&](const TargetCause& c) {
            return not_its(c, left, drives.campaign);
        });
        if (!n)
            n = first_shown(bound, named, miss.target, left,
                            [&](const TargetCause&) { return free; });
        if (!n) return named;
        named.push_back(*n);
    }
}

// What the named causes leave: the figure over the drives none of them acts on, without the
// false alarms of the named rules there (an output two of them withheld is taken off once for
// each: what is left is then a floor), less the clean drives' figure of a cause on every drive;
// kept where it still misses the target.
void leave_rest(TargetMiss& miss, const Runs& scope_runs) {
    if (miss.causes.empty()) {
        miss.unknown = miss.figure;
        return;
    }
    const Runs left = left_by(scope_runs, miss.causes);
    double clean_figure = 0.0;
    double by_rules = 0.0;
    for (const NamedCause& n : miss.causes) {
        if (on_every_drive(*n.cause)) clean_figure = std::max(clean_figure, n.part);
        if (told_by_rule(*n.cause)) by_rules += false_alarms(left, n.cause->rule);
    }
    const double left_figure =
        by_rules > 0.0 ? withheld_without(left, by_rules) : figure(left, miss.target);
    const double unexplained = left_figure - clean_figure;
    miss.without_drives = left.size() < scope_runs.size();
    miss.without_false_alarms = by_rules > 0.0;
    miss.over_clean = clean_figure > 0.0;
    miss.unknown = unexplained > limit(miss.target, miss.scope == whole_campaign) ? unexplained : 0;
}

TargetMiss judged_miss(const std::string& scope, Target t, const MissDrives& drives,
                       double the_figure, const std::string& plugin,
                       const std::vector<TargetCause>& causes) {
    TargetMiss miss{scope, t, the_figure, 0, {}, 0.0, false, false, false};
    for (const DriveRun* r : drives.scope) miss.drives += r->run.figures.gross > 0 ? 1 : 0;
    std::vector<const TargetCause*> bound;
    for (const TargetCause& c : causes)
        if (c.target == t && (!*c.plugin || plugin == c.plugin) && bound_to_drives(c) &&
            !told_by_rule(c))
            bound.push_back(&c);
    miss.causes = shown_in_turn(bound, miss, drives);
    const Runs left = left_by(drives.scope, miss.causes);
    for (const TargetCause& c : causes) {
        if (c.target != t || (*c.plugin && plugin != c.plugin)) continue;
        std::optional<NamedCause> named;
        if (told_by_rule(c))
            named = shown_by_rule(c, miss, drives.scope);
        else if (on_every_drive(c))
            named = shown_everywhere(c, miss, drives.clean, left);
        if (named) miss.causes.push_back(*named);
    }
    // In the table's order, whichever pass named them.
    std::ranges::sort(miss.causes, std::less<>{}, &NamedCause::cause);
    leave_rest(miss, drives.scope);
    return miss;
}

}  // namespace

std::vector<TargetMiss> target_misses(const std::vector<DriveRun>& runs, const std::string& plugin,
                                      const std::vector<TargetCause>& causes) {
    Runs all;
    std::set<std::string> classes;
    for (const DriveRun& r : runs) {
        all.push_back(&r);
        classes.insert(r.classes.begin(), r.classes.end());
    }
    const Runs clean = runs_where(all, [](const DriveRun& r) { return has(r.classes, "clean"); });
    std::vector<TargetMiss> misses;
    auto judge = [&](const std::string& scope, const Runs& scope_runs) {
        const bool whole = scope == whole_campaign;
        for (const Target t : {Target::position, Target::velocity, Target::roll_pitch, Target::yaw,
                               Target::gross, Target::withheld, Target::refused}) {
            if (!whole && !is_share(t)) continue;
            const double f = figure(scope_runs, t);
            if (f > limit(t, whole))
                misses.push_back(
                    judged_miss(scope, t, {scope_runs, clean, all}, f, plugin, causes));
        }
    };
    judge(whole_campaign, all);
    for (const std::string& c : classes)
        judge(c, runs_where(all, [&](const DriveRun& r) { return has(r.classes, c); }));
    return misses;
}

namespace {

// The figure alone, as a class's entry gives it.
std::string short_figure(const TargetMiss& m) {
    if (m.target == Target::withheld) return formatted("withheld %.1f %%", m.figure);
    return formatted("%s %.1f %%", drivecompare::quantity_name(group_of(m.target)), m.figure);
}

std::string what_misses(const TargetMiss& m) {
    switch (m.target) {
        case Target::gross:
            return formatted("%.0f outputs on %zu drives beyond 3 sigma and 3 m / 2 deg", m.figure,
                             m.drives);
        case Target::withheld:
            return formatted("withheld %.1f %%", m.figure);
        case Target::refused:
            return formatted("%.0f runs refused or failed", m.figure);
        default:
            return formatted("%s beyond 3 sigma %.1f %%",
                             drivecompare::quantity_name(group_of(m.target)), m.figure);
    }
}

std::string amount(double value, Target t, const char* share_unit) {
    if (!is_share(t)) return formatted("%.0f %s", value, t == Target::gross ? "outputs" : "runs");
    return formatted("%.1f%s", value, share_unit);
}

// A rate of the other drives: a share, or a count per drive.
std::string rate_said(double value, Target t) {
    if (is_share(t)) return formatted("%.1f %%", value);
    if (value == 0.0) return "none";
    return formatted("%.0f %s a drive", value, t == Target::gross ? "outputs" : "runs");
}

std::string link(const TargetCause& c, const std::string& prefix) {
    const std::string page = c.page;
    return "[" + page.substr(0, page.find('#')) + "](" + prefix + page + ")";
}

// "imu:worse_grade drives", "drives within 35 deg of the equator".
std::string drives_said(const TargetCause& c) {
    std::string classes;
    for (const std::string& d : c.drives) classes += (classes.empty() ? "" : " or ") + d;
    if (!bound_to_latitude(c)) return classes + " drives";
    const std::string near = formatted("within %.0f deg of the equator", c.within_deg_of_equator);
    return classes.empty() ? "drives " + near : classes + " drives " + near;
}

// A cause judged after others holds its share of what they left.
const char* left_said(const NamedCause& n) {
    return n.after_others ? " of what the other causes leave" : "";
}

std::string part_said(const NamedCause& n) {
    if (told_by_rule(*n.cause))
        return formatted("%.1f %% of them false alarms of %s, without them %.1f %%", n.part,
                     n.cause->rule, n.others);
    if (on_every_drive(*n.cause)) return formatted("%.1f %% on the clean drives", n.part);
    return formatted("%.1f %% of them%s on %s, the other drives %s", n.part, left_said(n),
                     drives_said(*n.cause).c_str(), rate_said(n.others, n.cause->target).c_str());
}

// What the named causes leave: "without those drives 3.0 %, 1.2 points over the clean drives".
std::string rest_said(const TargetMiss& m) {
    std::string without;
    if (m.without_drives) without = "those drives";
    if (m.without_false_alarms)
        without += std::string(without.empty() ? "" : " and ") + "those false alarms";
    if (!without.empty() && m.over_clean)
        return "without " + without + ", " + amount(m.unknown, m.target, " points") +
               " over the clean drives";
    if (!without.empty()) return "without " + without + " " + amount(m.unknown, m.target, " %");
    return amount(m.unknown, m.target, " points") + " over the clean drives";
}

std::string unknown_said(const TargetMiss& m) {
    if (m.causes.empty()) return "cause not known";
    return "the rest, " + rest_said(m) + ": cause not known";
}

std::string whole_campaign_list(const std::vector<TargetMiss>& misses, const std::string& prefix) {
    std::string text;
    for (const TargetMiss& m : misses) {
        if (m.scope != whole_campaign) continue;
        std::string causes;
        for (const NamedCause& n : m.causes)
            causes += (causes.empty() ? "" : "; ") + std::string(n.cause->cause) + " (" +
                      part_said(n) + "; " + link(*n.cause, prefix) + ")";
        if (m.unknown > 0.0) causes += (causes.empty() ? "" : "; ") + unknown_said(m);
        text += "- " + what_misses(m) + ": " + causes + "\n";
    }
    return text.empty() ? "- every target met\n" : text;
}

// A class's miss in a cause's line: the class, its figure, what of it the cause holds.
std::string class_entry(const TargetMiss& m, const NamedCause* n) {
    std::string entry = m.scope + " " + short_figure(m);
    std::string notes;
    if (n && told_by_rule(*n->cause))
        notes = formatted("%.1f %% of them its false alarms, without them %.1f %%", n->part,
                      n->others);
    else if (n && bound_to_drives(*n->cause))
        notes = formatted("%.1f %%%s on its drives, the others %s", n->part, left_said(*n),
                          rate_said(n->others, m.target).c_str());
    if (n && m.unknown > 0.0)
        notes += (notes.empty() ? "" : "; ") + unknown_said(m);
    return notes.empty() ? entry : entry + " (" + notes + ")";
}

std::string per_class_list(const std::vector<TargetMiss>& misses, const std::string& prefix) {
    // Each cause's line in the order of the table, the classes it holds after it.
    std::vector<std::string> order;
    std::map<std::string, std::string> entries;
    std::string not_known;
    std::set<std::string> classes;
    for (const TargetMiss& m : misses) {
        if (m.scope == whole_campaign) continue;
        classes.insert(m.scope);
        if (m.causes.empty()) {
            not_known += (not_known.empty() ? "" : "; ") + class_entry(m, nullptr);
            continue;
        }
        for (const NamedCause& n : m.causes) {
            std::string head = std::string(n.cause->cause) + " (" + link(*n.cause, prefix);
            if (on_every_drive(*n.cause))
                head += formatted("; %.1f %% on the clean drives", n.part);
            if (bound_to_latitude(*n.cause)) head += "; " + drives_said(*n.cause);
            head += ")";
            if (!entries.contains(head)) order.push_back(head);
            std::string& line = entries[head];
            line += (line.empty() ? "" : "; ") + class_entry(m, &n);
        }
    }
    if (classes.empty()) return "Every class meets its targets.\n";
    std::string text = formatted("%zu classes miss theirs:\n\n", classes.size());
    for (const std::string& head : order) text += "- " + head + ": " + entries[head] + "\n";
    if (!not_known.empty()) text += "- cause not known: " + not_known + "\n";
    return text;
}

}  // namespace

std::string target_misses_markdown(const std::vector<TargetMiss>& misses,
                                   const std::string& link_prefix) {
    return "Over every drive:\n\n" + whole_campaign_list(misses, link_prefix) + "\nPer class, " +
           per_class_list(misses, link_prefix);
}

}  // namespace drivecampaign
