/*
 * Builds one constant table that ties a build and a target it misses to a cause, to the drives or
 * validity rule that show it, and to a documentation page. Texts, pages and drive lists are named
 * first so that rows can share them. target_misses.cpp picks rows by target and build and tests
 * them in one of three ways: by a rule's false alarms, by a row's drives against the others, or by
 * the clean drives. A row is thus only a candidate, reported where the campaign's figures bear it
 * out.
 */
#include "tools/drivecampaign/target_causes.h"

namespace drivecampaign {

const std::vector<TargetCause>& target_causes() {
    // The lambda runs on the first call only. Row order matters: the causes of a miss are reported
    // in it, and where several fit what the causes already named leave, the earlier row is named
    // first.
    static const std::vector<TargetCause> causes = [] {
        // The Earth turns about 15 deg an hour. Left uncorrected, ten minutes at rest on the
        // equator tilt the attitude by up to 2.5 deg; at 60 deg latitude, where the horizontal
        // part is half, by up to 1.25 deg.
        const char* const earth_rate =
            "the device turns its attitude by the body rate alone, the Earth rate left out, and "
            "its tilt sigmas do not grow for it: the latitude decides";
        // The tilt comes of the Earth rate's horizontal part: the whole of it on the equator,
        // cos(35 deg), 82 % of it, at 35 deg. A drive with every error source off keeps 34 % of
        // its valid roll/pitch beyond three sigma on the equator, 1-10 % at 35 deg, none at 60.
        const char* const earth_rate_near_equator =
            "near the equator the Earth rate the device leaves out of its attitude lies nearly "
            "whole in the horizontal and tilts it the fastest, at tilt sigmas that do not grow for "
            "it";
        // A sigma of a quarter to a third of the error means three to four sigmas off, so a valid
        // velocity can count as beyond three sigma while the vehicle stands still.
        const char* const down_velocity_at_rest =
            "its velocity sigmas are the device's: at rest a quarter to a third of the down "
            "velocity's error";
        // Serves a yaw row and a gross row: a valid yaw beyond three sigma also counts as gross
        // once it is more than 2 deg off.
        const char* const yaw_on_stops =
            "stopped for minutes its yaw drifts beyond its sigma: the Earth rate left out and the "
            "gyro bias its estimate holds off, which nothing shows at rest";
        // The height alone can miss the position target, since a group is judged by its worst
        // axis. A down velocity held 0.02 m/s off through a 300-s stop carries the height 6 m.
        const char* const height_after_stops =
            "stopped for minutes without receivers, its down velocity, at a quarter of its sigma, "
            "carries the height off";
        // The acceleration is 2 * earth rate * cos(latitude) * east speed: at 30 m/s about 4.4
        // mm/s^2 on the equator and 3.1 at 45 deg. Driving due north or south gives none, hence
        // "east or west" in the text.
        const char* const coriolis_at_speed =
            "driving east or west at 12-32 m/s with receivers, the height and the down velocity "
            "leave their sigmas: the vertical Coriolis acceleration the strapdown leaves out goes "
            "into its vertical accelerometer bias and down velocity at sigmas it keeps small, and "
            "stays there as the vehicle turns and stops; the latitude decides";
        // 2 * earth rate * cos(latitude) * east speed: within 15 deg of the equator a town's
        // 6-14 m/s give 0.8-2.0 mm/s^2, what the country routes' 12-22 m/s give at 45 deg.
        const char* const coriolis_in_town_near_equator =
            "driving east or west in town near the equator with receivers, the down velocity "
            "leaves its sigma: the vertical Coriolis acceleration the strapdown leaves out, whole "
            "there, reaches at 6-14 m/s what the faster routes reach further off";
        // Left uncorrected, a steady 2 mm/s^2 grows in 60 s to 0.12 m/s and 3.6 m, which is why
        // one text serves the velocity, position and gross rows.
        const char* const vertical_coriolis =
            "driving without receivers the strapdown leaves out the vertical Coriolis "
            "acceleration, which the height and the down velocity outgrow their sigmas by";
        // Its row is bound to no drives, so it is named only where the clean drives miss the
        // position target too; coriolis_at_speed is tested on the faster routes instead.
        const char* const coriolis_with_receivers =
            "driving east or west with receivers, the height leaves its sigma: the vertical "
            "Coriolis acceleration the strapdown leaves out lies far beyond the vertical "
            "channel's only process noise; the latitude decides";
        // At the limit of 3.15 deg a tilt has to pass 9.45 deg to be beyond three sigma, but at a
        // sigma of 0.5 deg a tilt of 2.1 deg is both beyond and gross.
        const char* const sarnex_stops =
            "on the IMU alone through stops of many minutes without receivers the device keeps "
            "the attitude valid up to a tilt sigma of 3.15 deg, while an IMU beyond its priors "
            "or biases estimated wrongly take the tilt off";
        // Drive 0003 of the bench campaign (seed 2026) holds 335 of SARNEX's 461: the height
        // 1.0 m off at a one-sigma of 0.34 m before a 196-s outage, 2.3-2.7 m off at 0.72-0.90 m
        // 33-40 s into it.
        const char* const sarnex_height_through_outage =
            "through a long outage of both receivers its down velocity, two of its sigmas off, "
            "carries a height the first loose updates left three sigmas off on past 3 m";
        // Rows with an empty plugin give this cause to every build for the four state groups; the
        // gross row names brantel_gnss_ins_dev alone.
        const char* const worse_imu =
            "an IMU worse than the build's priors: the filter's covariance holds the IMU to them";
        // A solution 2 m off that claims 0.5 m is four of its sigmas off, and weighing it by the
        // claim gives it sixteen times the weight a claim of 2 m would.
        const char* const claims =
            "receivers claiming better than they are: the filter weighs each solution by the "
            "accuracy claimed";
        // Its row names the over-claim drives and no rule, so it is judged by what those drives
        // withhold against the others, not by false alarms.
        const char* const claims_withheld =
            "receivers claiming better than they are: the runner withholds what rests on their "
            "claims where they cannot show the filter's error";
        // A tilt of 0.1 deg turns about 0.017 m/s^2 of gravity into horizontal acceleration, which
        // makes 0.017 m/s over the second between two epochs.
        const char* const tilt_between_epochs =
            "with 1-Hz receivers the tilt the Earth rate left out drives the velocity off between "
            "epochs faster than the sigma the carrier phases leave at each: the latitude decides";
        // One degree off at a sigma of a tenth of that is ten sigmas, yet under the 2 deg that
        // count as gross, so the row's target is yaw.
        const char* const turned_course_start =
            "its IMU turned in the vehicle and the vehicle moving at the start, it takes its first "
            "heading from the course, a quarter turn off the IMU's; the antennas pull the yaw in "
            "after its sigma has shrunk, and it stays off by up to a degree at a tenth of that";
        // A three-sigma of 4.5 m is a sigma of 1.5 m. An output 2 m off at a sigma of 1.6 m is
        // withheld though well within three sigma, which makes it a false alarm; the row looks for
        // those under device_condition.
        const char* const sarnex_warnings =
            "navigating on its IMU alone the device flags its position past a three-sigma of "
            "4.5 m and its velocity past a sigma of 0.25 m/s, with its warnings, although the "
            "outputs lie within those sigmas";
        // With a lag of 0.03 s, braking at 3 m/s^2 puts the velocity 0.09 m/s off and a turn of 20
        // deg/s the yaw 0.6 deg. The clock check does not warn here, so the rows are for velocity
        // and yaw, not for the share withheld.
        const char* const clock_small =
            "the device clock a few hundredths of a second off GPS time, under the 0.05 s the "
            "clock check warns from (a whole run's flag would withhold more right outputs than "
            "a shorter lag spoils): the velocity "
            "goes off by the acceleration times the lag and the yaw by the turn rate times it, "
            "at sigmas that know nothing of it";
        // From 0.05 s on the cost moves to right outputs withheld, so the rows name the rule
        // clock_lag and need no clock class.
        const char* const clock_whole_run =
            "the device clock 0.05 s or more off GPS time: the runner withholds the velocity and "
            "attitude, and SARNEX's positions, for the whole run, where the lag spoils them only "
            "in turns and changes of speed";
        // Adjacent literals join with nothing between them, and the anchor goes into the link as
        // it stands, so neither piece may gain a space.
        const char* const gnss_ins_clock_withheld =
            "docs/validity.md#brantel_gnss_ins_devs-right-outputs-withheld-on-the-clocks-drives-"
            "traced";
        // A gap of 2 s can thus cost 20 s of outputs or more. The row is told by the false alarms
        // of comeback_after_gap, whichever drives they come from.
        const char* const comeback_span =
            "after an IMU gap over 1.5 s the outputs wait for 20 s of the first receiver's "
            "agreement before they go out valid, however soon the filter is back";
        // The clock and comeback rows share this page but stay separate lines in the report,
        // because the cause's text is part of what tells lines apart.
        const char* const sarnex_withheld_traced =
            "docs/validity.md#sarnexs-right-outputs-withheld-by-the-gate-the-comeback-and-"
            "the-clock-traced";
        // Refusals are a count with a limit of 0, so a single one is a miss, and they are judged
        // over the whole campaign, not per class.
        const char* const clock_behind =
            "the device clock runs behind GPS time: the runner refuses the recording by design";

        // The report shows the part before '#' as the link's text and puts the whole string after
        // a prefix, so a page is written from the repository's top.
        const char* const validity_tilt =
            "docs/validity.md#roll-and-pitch-beyond-their-sigmas-that-no-rule-flags";
        const char* const dev_known = "docs/brantel_dev.md#known-behaviours";
        const char* const antennas_contradict =
            "docs/validity.md#brantel_gnss_ins_dev-a-heading-the-antennas-contradict";
        const char* const gnss_ins_gross =
            "docs/validity.md#brantel_gnss_ins_devs-remaining-gross-drives-traced";
        const char* const claims_page =
            "docs/validity.md#the-receivers-claims-judged-by-the-filters-own-error";
        const char* const clock_page =
            "docs/validity.md#the-speed-changes-shortest-told-lag-tried-and-not-kept";
        // An empty list matches each drive. How such a row is judged depends on its other fields:
        // by its false alarms with a rule, by the drives near the equator with a latitude bound,
        // and by the clean drives with neither.
        const std::vector<std::string> every_drive;
        // The bound is strict and taken on the absolute latitude: starts at 34.9 and -34.9 deg are
        // in, 35.0 is out, and so is a drive whose start is not known.
        const double tilt_fastest_within_deg = 35.0;
        // At 15 deg cos(latitude) is still 0.97, so nearly all of the equator's vertical Coriolis
        // acceleration is present.
        const double town_coriolis_within_deg = 15.0;
        // The '+' asks for both classes on the same drive: a long stop without that outage does
        // not match, nor does the outage without a long stop.
        const std::vector<std::string> stops_without_receivers{
            "gnss:outage_at_stop+route:long_stop"};
        // Separate entries are alternatives, so a drive with either outage matches.
        const std::vector<std::string> outages{"gnss:outage_long", "gnss:outage_short"};
        // Entries are compared whole with a drive's class names. A misspelt one matches no drive
        // and raises no error; the cause just goes unnamed.
        const std::vector<std::string> worse_grade{"imu:worse_grade"};
        const std::vector<std::string> over_claim{"gnss:noise_over_claim"};
        const std::vector<std::string> long_stops{"route:long_stop"};
        // Each entry repeats imu:turned because only '+' joins conditions. As an entry of its own
        // it would match every drive with a turned IMU, whatever its start.
        const std::vector<std::string> turned_imu_moving_starts{
            "imu:turned+start:speed", "imu:turned+start:turn", "imu:turned+start:braking",
            "imu:turned+start:reversing"};
        const std::vector<std::string> faster_routes{"route:country", "route:highway"};

        return std::vector<TargetCause>{
            {"brantel_gnss_ins_dev", Target::roll_pitch, every_drive, earth_rate, validity_tilt},
            {"brantel_gnss_ins_dev", Target::velocity, {"gnss_rate:1Hz"}, tilt_between_epochs,
             "docs/validity.md#brantel_gnss_ins_dev-velocities-between-1-hz-receiver-epochs"},
            // A long stop is where the tilt the Earth rate leaves drifts the furthest: the classes
            // drawn with long stops miss by more than the clean drives.
            {"brantel_gnss_ins_dev", Target::roll_pitch, long_stops, earth_rate, validity_tilt},
            {"brantel_gnss_ins_dev", Target::roll_pitch, every_drive, earth_rate_near_equator,
             validity_tilt, "", tilt_fastest_within_deg},
            {"brantel_gnss_ins_dev", Target::yaw, turned_imu_moving_starts, turned_course_start,
             antennas_contradict},
            {"brantel_gnss_ins_dev", Target::gross, worse_grade, worse_imu, gnss_ins_gross},
            {"brantel_dev", Target::velocity, every_drive, down_velocity_at_rest, dev_known},
            {"brantel_dev", Target::yaw, {"route:long_stop"}, yaw_on_stops, dev_known},
            {"brantel_dev", Target::gross, {"route:long_stop"}, yaw_on_stops, dev_known},
            {"brantel_dev", Target::position, stops_without_receivers, height_after_stops,
             dev_known},
            {"brantel_dev", Target::gross, stops_without_receivers, height_after_stops, dev_known},
            {"brantel_dev", Target::position, every_drive, coriolis_with_receivers, dev_known},
            // The acceleration grows with the speed east: the country and highway routes.
            {"brantel_dev", Target::position, faster_routes, coriolis_at_speed, dev_known},
            {"brantel_dev", Target::velocity, faster_routes, coriolis_at_speed, dev_known},
            {"brantel_dev", Target::velocity, {"route:town"}, coriolis_in_town_near_equator,
             dev_known, "", town_coriolis_within_deg},
            {"brantel_dev", Target::position, outages, vertical_coriolis, dev_known},
            {"brantel_dev", Target::velocity, outages, vertical_coriolis, dev_known},
            {"brantel_dev", Target::gross, outages, vertical_coriolis, dev_known},
            {"sarnex_1103", Target::roll_pitch, stops_without_receivers, sarnex_stops,
             "docs/validity.md#sarnexs-largest-gross-drives-traced"},
            {"sarnex_1103", Target::gross, stops_without_receivers, sarnex_stops,
             "docs/validity.md#sarnexs-largest-gross-drives-traced"},
            {"sarnex_1103", Target::gross, {"gnss:outage_long"}, sarnex_height_through_outage,
             "docs/validity.md#sarnexs-yaw-through-an-outage-and-its-gross-drives-traced"},
            {"", Target::refused, {"recorder:clock_offset"}, clock_behind,
             "docs/simrunner.md#departures"},
            {"sarnex_1103", Target::velocity, {"recorder:clock_offset"}, clock_small, clock_page},
            {"sarnex_1103", Target::yaw, {"recorder:clock_offset"}, clock_small, clock_page},
            // Drives 0246 and 0131, 0.02 and 0.04 s off, with the clock put right: their valid
            // yaws beyond three sigma 1,182 and 378 -> 0, velocities 249 and 1,186 -> 0 and 23
            // (dual antenna); the roll/pitch falls on one only, 216 -> 0 against 2,902 -> 1,919.
            {"brantel_gnss_ins_dev", Target::velocity, {"recorder:clock_offset"}, clock_small,
             clock_page},
            {"brantel_gnss_ins_dev", Target::yaw, {"recorder:clock_offset"}, clock_small,
             clock_page},
            {"", Target::withheld, over_claim, claims_withheld, claims_page},
            {"brantel_gnss_ins_dev", Target::position, over_claim, claims,
             "docs/simrunner.md#known-behaviours"},
            {"brantel_gnss_ins_dev", Target::velocity, over_claim, claims,
             "docs/simrunner.md#known-behaviours"},
            // Told by the outputs the device's own flags withheld while right: the outages
            // that outgrow those bounds come with every class of receiver loss.
            {"sarnex_1103", Target::withheld, every_drive, sarnex_warnings,
             "docs/sarnex.md#known-behaviours", "device_condition"},
            // Told by the outputs the runner's clock and comeback passes withheld while right:
            // the recorder's clock offsets and gaps.
            {"sarnex_1103", Target::withheld, every_drive, clock_whole_run, sarnex_withheld_traced,
             "clock_lag"},
            {"sarnex_1103", Target::withheld, every_drive, comeback_span, sarnex_withheld_traced,
             "comeback_after_gap"},
            // The same whole-run flag on brantel_gnss_ins_dev's clock drives: put right, the
            // drives without noisy receivers withhold 6.0 % of their right outputs, not 13.3 %
            // (dual antenna).
            {"brantel_gnss_ins_dev", Target::withheld, every_drive, clock_whole_run,
             gnss_ins_clock_withheld, "clock_lag"},
            {"sarnex_1103", Target::position, over_claim, claims, "docs/sarnex.md#known-behaviours"},
            {"sarnex_1103", Target::velocity, over_claim, claims, "docs/sarnex.md#known-behaviours"},
            // brantel_dev takes its attitude from the receivers' velocities too.
            {"brantel_dev", Target::position, over_claim, claims, dev_known},
            {"brantel_dev", Target::velocity, over_claim, claims, dev_known},
            {"brantel_dev", Target::roll_pitch, over_claim, claims, dev_known},
            {"brantel_dev", Target::yaw, over_claim, claims, dev_known},
            {"", Target::position, worse_grade, worse_imu, validity_tilt},
            {"", Target::velocity, worse_grade, worse_imu, validity_tilt},
            {"", Target::roll_pitch, worse_grade, worse_imu, validity_tilt},
            {"", Target::yaw, worse_grade, worse_imu, validity_tilt},
        };
    }();
    // Handed out by reference because the misses keep pointers to these rows; they stay valid as
    // the table is constant and lives until the program ends.
    return causes;
}

}  // namespace drivecampaign
