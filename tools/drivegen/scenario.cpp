/*
 * Turns a JSON description of a drive into a checked Scenario, converting units on the way in:
 * degrees to radians, parts per million and percent to fractions, many times to milliseconds. A
 * file is read to text, the text to a JSON document, and one reader for each section copies values
 * into the matching settings struct. Readers report trouble by throwing through fail, and
 * parse_scenario turns the throw into an error text, so a load stops at the first fault found. The
 * start and segments are read before the sections whose times are bounded by the drive's length.
 * Apart from the start and segments, a section left out keeps its struct's defaults.
 */
#include "tools/drivegen/scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/drivegen/json_with_key_paths.h"
#include "tools/drivegen/motion_profile.h"

namespace drivegen {
namespace {

using nlohmann::json;

// Longest drive accepted: a day keeps a typo such as 1e9 seconds from running for ever.
constexpr double max_drive_s = 86400.0;
constexpr double max_speed_m_s = 340.0;
// A device clock an hour off GPS time, a receiver epoch ten seconds late: beyond any test.
constexpr double max_clock_offset_s = 3600.0;
constexpr double max_epoch_lateness_s = 10.0;

// Carries a message to the one place that turns it into a ScenarioLoad; never leaves this file.
struct ScenarioError {
    // Already in the form "key path: reason", so it can be handed to the user as it is.
    std::string message;
};

// It does not return, so the code after a failed check may rely on the check having held;
// read_signals, for one, dereferences its found pointer on that ground.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw ScenarioError{where + ": " + what};
}

// The document itself has an empty path, so a top-level key is reported as "seed" and not ".seed";
// deeper keys become "segments[2].type".
std::string join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// An empty path stands for the whole document, which has no key of its own to name in the message.
void require_object(const json& value, const std::string& where) {
    if (!value.is_object()) fail(where.empty() ? "scenario" : where, "must be a JSON object");
}

// Optional keys fall back to defaults in silence, so a misspelt one would change the drive
// unnoticed. Refusing every key outside the list turns the slip into an error; a new setting must
// therefore be added to its section's list as well as to its reader.
void reject_unknown_keys(const json& object, const std::string& where,
                         std::initializer_list<const char*> known) {
    for (const auto& item : object.items()) {
        bool found = false;
        for (const char* k : known) found = found || item.key() == k;
        if (!found) fail(join(where, item.key()), "unknown key");
    }
}

// Whole numbers are accepted and widened to double. The finite check matters because NaN compares
// false with both bounds in number_in and would pass the range test there.
double number(const json& value, const std::string& where) {
    if (!value.is_number()) fail(where, "must be a number");
    const double v = value.get<double>();
    if (!std::isfinite(v)) fail(where, "must be a finite number");
    return v;
}

// Both bounds are inclusive and apply to a value that was given; the fallback is returned
// unchecked. Callers use this to mark an absent key with a value outside the range, such as
// receiver 0 where 1 to 2 is allowed.
double number_in(const json& object, const std::string& path, const char* key, double fallback,
                 double low, double high) {
    if (!object.contains(key)) return fallback;
    const std::string where = join(path, key);
    const double v = number(object.at(key), where);
    if (v < low || v > high) {
        std::ostringstream s;
        s << "must lie between " << low << " and " << high << ", got " << v;
        fail(where, s.str());
    }
    return v;
}

// The presence check comes first, so the 0.0 handed on as fallback is never returned.
double required_number(const json& object, const std::string& path, const char* key, double low,
                       double high) {
    if (!object.contains(key)) fail(join(path, key), "is missing");
    return number_in(object, path, key, 0.0, low, high);
}

// An absent key gives a default Vec3 without complaint, so callers that need the vector test for
// the key themselves. Components are checked for being finite numbers but not for size; where a
// limit applies, the caller compares the vector's norm with it. The scale turns the key's unit
// into the stored one, for example 1e-6 for parts per million.
Vec3 vector_in(const json& object, const std::string& path, const char* key, double scale) {
    if (!object.contains(key)) return {};
    const std::string where = join(path, key);
    const json& v = object.at(key);
    if (!v.is_array() || v.size() != 3) fail(where, "must be an array of three numbers");
    return Vec3{number(v[0], where + "[0]"), number(v[1], where + "[1]"),
                number(v[2], where + "[2]")} *
           scale;
}

// The type is checked strictly: 0, 1 and "true" are refused rather than converted.
bool bool_in(const json& object, const std::string& path, const char* key, bool fallback) {
    if (!object.contains(key)) return fallback;
    if (!object.at(key).is_boolean()) fail(join(path, key), "must be true or false");
    return object.at(key).get<bool>();
}

// The position and the GPS time are required; height and heading default to 0. The position and
// heading are stored in radians and the time of week in whole milliseconds on the 10-ms grid.
DriveStart read_start(const json& doc) {
    if (!doc.contains("start")) fail("start", "is missing");
    const json& s = doc.at("start");
    require_object(s, "start");
    reject_unknown_keys(
        s, "start",
        {"latitude_deg", "longitude_deg", "height_m", "heading_deg", "gps_week", "time_of_week_s"});
    DriveStart start;
    // Beyond 85 degrees the north-east-down frame turns too fast for a meaningful road drive.
    start.position.latitude_rad =
        required_number(s, "start", "latitude_deg", -85.0, 85.0) * deg_to_rad;
    start.position.longitude_rad =
        required_number(s, "start", "longitude_deg", -180.0, 180.0) * deg_to_rad;
    start.position.height_m = number_in(s, "start", "height_m", 0.0, -500.0, 20000.0);
    start.heading_rad = number_in(s, "start", "heading_deg", 0.0, -360.0, 360.0) * deg_to_rad;
    // Read as a double so that a fraction such as 2200.5 gets its own message instead of being cut
    // off by the cast. The range is that of the 16-bit field, so the cast cannot wrap.
    const double week = required_number(s, "start", "gps_week", 0.0, 65535.0);
    if (week != std::floor(week)) fail("start.gps_week", "must be a whole number");
    start.gps_week = static_cast<std::uint16_t>(week);
    // The upper bound is the last 10-ms step of a week of 604800 s; the next step would belong to
    // the following week.
    const double tow = required_number(s, "start", "time_of_week_s", 0.0, 604799.99);
    // Decimal fractions are seldom exact in binary: 0.29 * 100 comes out just below 29, and a
    // plain cast would give 28. Rounding gives 29, hence 290 ms, while 0.295 lies half a step from
    // a whole number and is refused by the tolerance.
    const double tow_cs = std::round(tow * 100.0);
    if (std::fabs(tow * 100.0 - tow_cs) > 1e-6)
        fail("start.time_of_week_s", "must be a whole multiple of 0.01 s (the IMU period)");
    start.time_of_week_ms = static_cast<std::int64_t>(tow_cs) * 10;
    return start;
}

// The speed argument goes both ways: on entry it is the vehicle's speed at the start of this
// segment, on return the speed at its end. Whether a segment is allowed thus depends on those
// before it, and segments must be read in driving order.
Segment read_segment(const json& j, const std::string& where, double& speed) {
    require_object(j, where);
    if (!j.contains("type") || !j.at("type").is_string())
        fail(join(where, "type"), "must name the segment kind");
    const std::string type = j.at("type").get<std::string>();
    Segment seg;
    // Each kind has its own key list, so a key that belongs to another kind, such as rate_deg_s in
    // a climb, is an error instead of being ignored.
    auto known = [&](std::initializer_list<const char*> keys) {
        reject_unknown_keys(j, where, keys);
    };
    if (type == "static") {
        known({"type", "duration_s"});
        seg.kind = Segment::Kind::stationary;
        // The exact comparison is sound because the speed is not integrated here: it is either the
        // initial 0.0 or a target copied from the document.
        if (speed != 0.0) {
            std::ostringstream s;
            s << "a static segment needs the vehicle at rest, but it moves at " << speed
              << " m/s; slow down with an accelerate segment first";
            fail(where, s.str());
        }
    } else if (type == "accelerate") {
        known({"type", "duration_s", "target_speed_m_s"});
        seg.kind = Segment::Kind::accelerate;
        // A negative speed drives backwards along the heading, as in parking.
        seg.target_speed_m_s =
            required_number(j, where, "target_speed_m_s", -max_speed_m_s, max_speed_m_s);
    } else if (type == "constant_speed") {
        known({"type", "duration_s"});
        seg.kind = Segment::Kind::constant_speed;
    } else if (type == "turn") {
        known({"type", "duration_s", "rate_deg_s"});
        seg.kind = Segment::Kind::turn;
        seg.turn_rate_rad_s = required_number(j, where, "rate_deg_s", -180.0, 180.0) * deg_to_rad;
    } else if (type == "climb") {
        known({"type", "duration_s", "height_change_m"});
        seg.kind = Segment::Kind::climb;
        seg.height_change_m = required_number(j, where, "height_change_m", -10000.0, 10000.0);
    } else if (type == "figure_eight") {
        known({"type", "duration_s"});
        seg.kind = Segment::Kind::figure_eight;
    } else {
        fail(join(where, "type"),
             "unknown segment kind '" + type +
                 "' (static, accelerate, constant_speed, turn, climb, figure_eight)");
    }
    // The shortest duration depends on the kind, which is why the duration, though common to every
    // kind, is read after the branches above.
    const double min_duration = seg.kind == Segment::Kind::figure_eight ? 8.0
                                : seg.kind == Segment::Kind::climb      ? 1.0
                                                                        : 0.1;
    seg.duration_s = required_number(j, where, "duration_s", min_duration, max_drive_s);
    // This refuses reversing as well as standing still. Turns and constant-speed segments have no
    // such condition and may be used at rest or backwards.
    if ((seg.kind == Segment::Kind::climb || seg.kind == Segment::Kind::figure_eight) &&
        speed <= 0.0)
        fail(where, "a " + type + " segment needs a vehicle moving forward; accelerate first");
    // Only the yes or no of the pitch search is used; the pitch itself is dropped. The check above
    // has already made sure that the speed passed in is positive.
    if (seg.kind == Segment::Kind::climb) {
        double pitch = 0.0;
        if (!climb_pitch_for_height(seg.height_change_m, speed, seg.duration_s,
                                    climb_transition_s(seg.duration_s), pitch))
            fail(where,
                 "the height change is too steep for this speed and duration (over 60 degrees)");
    }
    // Done last so that the checks above see the speed at the segment's start. Accelerate is the
    // one kind that changes the speed; the others hand it on as they got it.
    if (seg.kind == Segment::Kind::accelerate) speed = seg.target_speed_m_s;
    return seg;
}

// The trajectory is carried in latitude and longitude, which degenerate at the poles; refuse a
// drive long and fast enough to come within a degree of one.
void check_pole_distance(const std::vector<Segment>& segments, double start_latitude_rad) {
    // Works with an upper bound, not the real path: the whole distance is counted as if driven
    // straight towards the nearer pole, so turns and returns earn no credit.
    double speed = 0.0, longest_path_m = 0.0;
    for (const Segment& seg : segments) {
        const double end_speed =
            seg.kind == Segment::Kind::accelerate ? seg.target_speed_m_s : speed;
        // The larger of the two end speeds is taken for the whole segment. Speeding up from 0 to
        // 20 m/s in 10 s counts as 200 m, which no steady change between the two can exceed. The
        // absolute values make reversing count as well.
        longest_path_m += std::max(std::fabs(speed), std::fabs(end_speed)) * seg.duration_s;
        speed = end_speed;
    }
    // Degrees left to latitude 89 are turned into metres at 110000 m each, slightly less than a
    // real degree of latitude, so the estimate errs towards refusing. A start at 48 degrees leaves
    // 41 * 110000 = 4510000 m; the sign of the latitude does not matter.
    const double room_m = (89.0 - std::fabs(start_latitude_rad) / deg_to_rad) * 110000.0;
    if (longest_path_m > room_m)
        fail("segments", "the drive could reach within one degree of a pole");
}

std::vector<Segment> read_segments(const json& doc) {
    if (!doc.contains("segments")) fail("segments", "is missing");
    const json& list = doc.at("segments");
    if (!list.is_array() || list.empty()) fail("segments", "must be a non-empty array");
    std::vector<Segment> segments;
    // The drive begins at rest, so a climb or a figure eight cannot come first; an accelerate
    // segment has to precede it.
    double speed = 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The same speed variable is passed by reference to every call and so carries the end
        // speed of one segment into the next.
        segments.push_back(read_segment(list[i], "segments[" + std::to_string(i) + "]", speed));
        total += segments.back().duration_s;
    }
    // read_segment limits a single segment to a day; this limits their sum, which the later
    // sections use as the bound for their times.
    if (total > max_drive_s) fail("segments", "the drive is longer than one day");
    return segments;
}

// Each error defaults to zero when its section is present but the key is not, the noise figures
// explicitly and the vectors through vector_in's default.
ImuErrors read_imu(const json& doc) {
    ImuErrors e;
    if (!doc.contains("imu")) return e;
    const json& j = doc.at("imu");
    require_object(j, "imu");
    // The key sensor_to_vehicle is accepted here but read by read_mounting; dropping it from this
    // list would refuse every scenario with a mounting.
    reject_unknown_keys(
        j, "imu",
        {"gyro_bias_rad_s", "accel_bias_m_s2", "gyro_scale_factor_ppm", "accel_scale_factor_ppm",
         "gyro_noise_rad_per_sqrt_s", "accel_noise_m_s_per_sqrt_s", "sensor_to_vehicle"});
    e.gyro_bias_rad_s = vector_in(j, "imu", "gyro_bias_rad_s", 1.0);
    e.accel_bias_m_s2 = vector_in(j, "imu", "accel_bias_m_s2", 1.0);
    // Parts per million become plain fractions: 500 ppm is stored as 0.0005.
    e.gyro_scale_factor = vector_in(j, "imu", "gyro_scale_factor_ppm", 1e-6);
    e.accel_scale_factor = vector_in(j, "imu", "accel_scale_factor_ppm", 1e-6);
    e.gyro_noise_rad_per_sqrt_s = number_in(j, "imu", "gyro_noise_rad_per_sqrt_s", 0.0, 0.0, 1.0);
    e.accel_noise_m_s_per_sqrt_s =
        number_in(j, "imu", "accel_noise_m_s_per_sqrt_s", 0.0, 0.0, 10.0);
    return e;
}

// Bridges two ways of reporting errors: read_imu_mounting returns false and a text, the readers
// here throw. It is called after read_imu, which has by then refused an "imu" that is not an
// object.
ImuMounting read_mounting(const json& doc) {
    ImuMounting mounting;
    std::string error;
    if (doc.contains("imu") && !read_imu_mounting(doc.at("imu"), mounting, error)) {
        // The text is cut at its first ": " and fail puts the same separator back, so the message
        // reads like the others. This relies on the mounting reader writing "key path: reason".
        const std::size_t colon = error.find(": ");
        fail(error.substr(0, colon), error.substr(colon + 2));
    }
    return mounting;
}

using zeb::data_gnss::GnssConstellationId;
using zeb::data_gnss::GnssSignalId;

// The carrier signals whose raw observations the generator can form, by their protocol names.
struct SignalName {
    const char* name;
    GnssSignalId id;
};
// Adding a signal here makes read_signals accept it, but the list of names in that function's
// error message is written out by hand and has to be kept in step.
constexpr SignalName signal_names[] = {
    {"GPS_L1CA", GnssSignalId::GPS_L1CA},         {"GPS_L2CL", GnssSignalId::GPS_L2CL},
    {"GPS_L5Q", GnssSignalId::GPS_L5Q},           {"GALILEO_E1C", GnssSignalId::GALILEO_E1C},
    {"GALILEO_E5BQ", GnssSignalId::GALILEO_E5BQ}, {"GALILEO_E5AQ", GnssSignalId::GALILEO_E5AQ},
    {"GLONASS_G1CA", GnssSignalId::GLONASS_G1CA}, {"GLONASS_G2C", GnssSignalId::GLONASS_G2C}};

// What a dual-frequency receiver of both constellations tracks when the scenario names nothing.
const std::vector<GnssSignalId> default_signals = {GnssSignalId::GPS_L1CA, GnssSignalId::GPS_L2CL,
                                                   GnssSignalId::GALILEO_E1C,
                                                   GnssSignalId::GALILEO_E5BQ};

// The signals keep the order of the document. An empty list is refused; to get the default set the
// key has to be left out.
std::vector<GnssSignalId> read_signals(const json& j, const std::string& where) {
    if (!j.is_array() || j.empty()) fail(where, "must be a non-empty array of signal names");
    std::vector<GnssSignalId> signals;
    for (std::size_t i = 0; i < j.size(); ++i) {
        const std::string item = where + "[" + std::to_string(i) + "]";
        // An entry that is not a string is treated as an empty name, which matches nothing in the
        // table, so one message serves both a wrong type and an unknown name.
        const std::string name = j[i].is_string() ? j[i].get<std::string>() : std::string();
        const SignalName* found = nullptr;
        for (const SignalName& s : signal_names)
            if (name == s.name) found = &s;
        if (!found)
            fail(item,
                 "must be one of GPS_L1CA, GPS_L2CL, GPS_L5Q, GALILEO_E1C, GALILEO_E5BQ, "
                 "GALILEO_E5AQ, GLONASS_G1CA, GLONASS_G2C");
        // A repeated signal is refused here so that the list handed on holds each one at most
        // once.
        if (std::find(signals.begin(), signals.end(), found->id) != signals.end())
            fail(item, name + " is listed twice");
        signals.push_back(found->id);
    }
    return signals;
}

// "G07" names GPS satellite 7, "E11" Galileo satellite 11.
void read_slip_satellite(const json& object, const std::string& where, CycleSlip& slip) {
    const std::string key = join(where, "satellite");
    if (!object.contains("satellite")) fail(key, "is missing");
    const json& v = object.at("satellite");
    const std::string text = v.is_string() ? v.get<std::string>() : std::string();
    // One letter and one or two digits, so both "G7" and "G07" name satellite 7. The length limit
    // also keeps std::stoi away from an empty tail or a number too large for it.
    const bool digits =
        text.size() >= 2 && text.size() <= 3 &&
        std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int number = digits ? std::stoi(text.substr(1)) : 0;
    // The order of the tests matters: text[0] is read once the digit test has shown that the text
    // is not empty. "E11" gives 11 and passes; "G40" is refused for its number and "R05" for its
    // letter.
    if (!digits || (text[0] != 'G' && text[0] != 'E') || number < 1 || number > 36)
        fail(key, "must name a satellite as G or E and its number, such as \"G07\" or \"E11\"");
    slip.constellation = text[0] == 'G' ? GnssConstellationId::GPS : GnssConstellationId::GALILEO;
    slip.satellite_id = static_cast<std::uint8_t>(number);
}

// An empty array is allowed and means no slips. The slips are kept in document order, which need
// not be the order of their times.
std::vector<CycleSlip> read_cycle_slips(const json& j, const std::string& where, double drive_s) {
    if (!j.is_array()) fail(where, "must be an array");
    std::vector<CycleSlip> slips;
    for (std::size_t i = 0; i < j.size(); ++i) {
        const std::string item = where + "[" + std::to_string(i) + "]";
        require_object(j[i], item);
        reject_unknown_keys(j[i], item, {"time_s", "receiver", "satellite", "cycles"});
        CycleSlip slip;
        slip.time_s = required_number(j[i], item, "time_s", 0.0, drive_s);
        // The range 1 to 2 together with the whole-number test leaves exactly two values; 1.5
        // passes the first and fails the second.
        const double receiver = required_number(j[i], item, "receiver", 1.0, 2.0);
        if (receiver != std::floor(receiver)) fail(join(item, "receiver"), "must be 1 or 2");
        slip.receiver = static_cast<int>(receiver);
        read_slip_satellite(j[i], item, slip);
        const double cycles = required_number(j[i], item, "cycles", -1e6, 1e6);
        // A slip of 0 cycles would change nothing, so it is refused as a likely mistake. The range
        // checked above keeps the cast to a 64-bit integer within bounds.
        if (cycles != std::floor(cycles) || cycles == 0.0)
            fail(join(item, "cycles"), "must be a whole number other than 0");
        slip.cycles = static_cast<std::int64_t>(cycles);
        slips.push_back(slip);
    }
    return slips;
}

RawObservationSettings read_raw_observations(const json& j, double drive_s) {
    const std::string where = "gnss.raw_observations";
    require_object(j, where);
    reject_unknown_keys(j, where,
                        {"signals", "elevation_mask_deg", "pseudorange_noise_m",
                         "carrier_phase_noise_cycles", "doppler_noise_hz",
                         "reported_uncertainty_scale", "ephemeris_interval_s", "ephemeris_issue",
                         "ephemeris_decode_delay_s", "cycle_slips", "atmosphere", "troposphere"});
    RawObservationSettings r;
    // The presence of the section is what switches raw observations on; an empty object enables
    // them with the defaults below.
    r.enabled = true;
    r.signals = j.contains("signals") ? read_signals(j.at("signals"), join(where, "signals"))
                                      : default_signals;
    r.elevation_mask_deg = number_in(j, where, "elevation_mask_deg", 10.0, 0.0, 60.0);
    r.pseudorange_noise_m = number_in(j, where, "pseudorange_noise_m", 0.0, 0.0, 100.0);
    r.carrier_phase_noise_cycles =
        number_in(j, where, "carrier_phase_noise_cycles", 0.0, 0.0, 0.25);
    r.doppler_noise_hz = number_in(j, where, "doppler_noise_hz", 0.0, 0.0, 100.0);
    r.reported_uncertainty_scale =
        number_in(j, where, "reported_uncertainty_scale", 1.0, 0.01, 100.0);
    // Receivers judge an ephemeris by the time it was received; two hours is the oldest they use.
    r.ephemeris_interval_s = number_in(j, where, "ephemeris_interval_s", 60.0, 1.0, 7200.0);
    // When the key is left out, the default from the struct stands; no fallback is spelled out
    // here as there is for the numbers.
    if (j.contains("ephemeris_issue")) {
        const json& issue = j.at("ephemeris_issue");
        if (!issue.is_string() || (issue != "once" && issue != "broadcast"))
            fail(join(where, "ephemeris_issue"), "must be \"once\" or \"broadcast\"");
        r.broadcast_issues = issue == "broadcast";
    }
    r.ephemeris_decode_delay_s = number_in(j, where, "ephemeris_decode_delay_s", 30.0, 0.0, 600.0);
    if (j.contains("cycle_slips"))
        r.cycle_slips = read_cycle_slips(j.at("cycle_slips"), join(where, "cycle_slips"), drive_s);
    // On unless switched off: the atmosphere has to be disabled with an explicit false.
    r.atmosphere = bool_in(j, where, "atmosphere", true);
    if (j.contains("troposphere")) {
        const json& model = j.at("troposphere");
        if (!model.is_string() || (model != "standard" && model != "unb3_average"))
            fail(join(where, "troposphere"), "must be \"standard\" or \"unb3_average\"");
        // The name "standard" sets nothing and leaves the struct's default in place, so changing
        // that default would change what "standard" selects.
        if (model == "unb3_average")
            r.troposphere = RawObservationSettings::Troposphere::unb3_average;
    }
    return r;
}

// Start times must lie within the drive, while the durations of outages and tracking limits may
// run past its end, up to a day. Whole-number settings are read as doubles, tested against their
// floor and then cast, so 7.5 satellites is an error and not 7.
GnssSettings read_gnss(const json& doc, double drive_s) {
    GnssSettings g;
    if (!doc.contains("gnss")) return g;
    const json& j = doc.at("gnss");
    require_object(j, "gnss");
    reject_unknown_keys(j, "gnss",
                        {"antennas", "horizontal_noise_m", "vertical_noise_m", "velocity_noise_m_s",
                         "satellites", "rate_hz", "outages", "jumps", "tracking_limits",
                         "raw_observations", "base_station", "reported_accuracy"});
    if (j.contains("antennas")) {
        // Antennas are given both or not at all. The first entry is for receiver 1, and an empty
        // object is enough for an antenna that keeps the default values.
        const json& list = j.at("antennas");
        if (!list.is_array() || list.size() != 2)
            fail("gnss.antennas", "must list exactly two antennas (receivers 1 and 2)");
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string where = "gnss.antennas[" + std::to_string(i) + "]";
            require_object(list[i], where);
            reject_unknown_keys(
                list[i], where,
                {"lever_arm_m", "clock_bias_s", "clock_drift_s_s", "millisecond_resets"});
            g.antennas[i].lever_arm_m = vector_in(list[i], where, "lever_arm_m", 1.0);
            // vector_in bounds no component, so the length of the whole vector is limited here,
            // whatever its direction.
            if (norm(g.antennas[i].lever_arm_m) > 100.0)
                fail(where + ".lever_arm_m", "is longer than 100 m");
            g.antennas[i].clock_bias_s = number_in(list[i], where, "clock_bias_s", 0.0, -1.0, 1.0);
            g.antennas[i].clock_drift_s_s =
                number_in(list[i], where, "clock_drift_s_s", 0.0, -1e-3, 1e-3);
            g.antennas[i].millisecond_resets = bool_in(list[i], where, "millisecond_resets", false);
        }
    }
    g.horizontal_noise_m = number_in(j, "gnss", "horizontal_noise_m", 0.0, 0.0, 1000.0);
    g.vertical_noise_m = number_in(j, "gnss", "vertical_noise_m", 0.0, 0.0, 1000.0);
    g.velocity_noise_m_s = number_in(j, "gnss", "velocity_noise_m_s", 0.0, 0.0, 100.0);
    if (j.contains("reported_accuracy")) {
        const json& a = j.at("reported_accuracy");
        const std::string where = "gnss.reported_accuracy";
        require_object(a, where);
        reject_unknown_keys(a, where, {"horizontal_m", "vertical_m", "speed_m_s"});
        // Returns an empty optional when no figure is claimed, so that this stays distinct from
        // any number. The 0.0 fallback is not reached after the presence test, and a claim of zero
        // is refused by the lower bound of 0.001.
        const auto claim = [&](const char* key, double high) -> std::optional<double> {
            if (!a.contains(key)) return std::nullopt;
            return number_in(a, where, key, 0.0, 0.001, high);
        };
        g.reported_horizontal_accuracy_m = claim("horizontal_m", 1000.0);
        g.reported_vertical_accuracy_m = claim("vertical_m", 1000.0);
        g.reported_speed_accuracy_m_s = claim("speed_m_s", 100.0);
    }
    const double sats = number_in(j, "gnss", "satellites", 12.0, 4.0, 64.0);
    if (sats != std::floor(sats)) fail("gnss.satellites", "must be a whole number");
    g.satellites = static_cast<int>(sats);
    // When the key is left out, the struct's own period stays; the 5.0 passed as fallback below is
    // not used, as the key is known to be there.
    if (j.contains("rate_hz")) {
        const double rate = number_in(j, "gnss", "rate_hz", 5.0, 1.0, 100.0);
        const double period_ms = 1000.0 / rate;
        const double whole = std::round(period_ms);
        // The epochs must fall on the 10-ms grid and repeat each second. 5 Hz gives 200 ms and
        // passes; 3 Hz gives no whole number, 8 Hz gives 125 ms, which is off the grid, and 12.5
        // Hz gives 80 ms, which does not divide 1000. Rates of 1 to 100 Hz keep the period between
        // 10 and 1000 ms, so the last remainder never divides by zero.
        if (std::fabs(period_ms - whole) > 1e-9 || static_cast<std::int64_t>(whole) % 10 != 0 ||
            1000 % static_cast<std::int64_t>(whole) != 0)
            fail("gnss.rate_hz", "must give a period of whole 10 ms that divides a second");
        g.period_ms = static_cast<std::int64_t>(whole);
    }
    if (j.contains("outages")) {
        const json& list = j.at("outages");
        if (!list.is_array()) fail("gnss.outages", "must be an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = "gnss.outages[" + std::to_string(i) + "]";
            require_object(list[i], where);
            reject_unknown_keys(list[i], where, {"start_s", "duration_s", "receiver", "silent"});
            GnssOutage o;
            o.start_s = required_number(list[i], where, "start_s", 0.0, drive_s);
            o.duration_s = required_number(list[i], where, "duration_s", 0.01, max_drive_s);
            // The fallback 0 lies outside the allowed 1 to 2, so a stored 0 can only mean that the
            // outage names no receiver.
            const double receiver = number_in(list[i], where, "receiver", 0.0, 1.0, 2.0);
            if (receiver != std::floor(receiver)) fail(where + ".receiver", "must be 1 or 2");
            o.receiver = static_cast<int>(receiver);
            o.silent = bool_in(list[i], where, "silent", false);
            g.outages.push_back(o);
        }
    }
    if (j.contains("tracking_limits")) {
        const json& list = j.at("tracking_limits");
        if (!list.is_array()) fail("gnss.tracking_limits", "must be an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = "gnss.tracking_limits[" + std::to_string(i) + "]";
            require_object(list[i], where);
            reject_unknown_keys(list[i], where, {"start_s", "duration_s", "satellites"});
            TrackingLimit limit;
            limit.start_s = required_number(list[i], where, "start_s", 0.0, drive_s);
            limit.duration_s = required_number(list[i], where, "duration_s", 0.01, max_drive_s);
            // Zero is allowed here, unlike for gnss.satellites, where at least 4 are required.
            const double n = required_number(list[i], where, "satellites", 0.0, 64.0);
            if (n != std::floor(n)) fail(where + ".satellites", "must be a whole number");
            limit.satellites = static_cast<int>(n);
            g.tracking_limits.push_back(limit);
        }
    }
    if (j.contains("jumps")) {
        const json& list = j.at("jumps");
        if (!list.is_array()) fail("gnss.jumps", "must be an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = "gnss.jumps[" + std::to_string(i) + "]";
            require_object(list[i], where);
            reject_unknown_keys(list[i], where, {"at_s", "duration_s", "offset_ned_m"});
            GnssJump jump;
            jump.at_s = required_number(list[i], where, "at_s", 0.0, drive_s);
            jump.duration_s = number_in(list[i], where, "duration_s", 0.0, 0.0, drive_s);
            // vector_in would quietly return its default for an absent key, and the jump would
            // have no offset; hence the separate test.
            if (!list[i].contains("offset_ned_m")) fail(where + ".offset_ned_m", "is missing");
            jump.offset_ned_m = vector_in(list[i], where, "offset_ned_m", 1.0);
            if (norm(jump.offset_ned_m) > 1e5)
                fail(where + ".offset_ned_m", "is longer than 100 km");
            g.jumps.push_back(jump);
        }
    }
    if (j.contains("raw_observations"))
        g.raw = read_raw_observations(j.at("raw_observations"), drive_s);
    if (j.contains("base_station")) {
        const json& b = j.at("base_station");
        const std::string where = "gnss.base_station";
        require_object(b, where);
        reject_unknown_keys(
            b, where,
            {"latitude_deg", "longitude_deg", "height_m", "antenna_height_m", "station_id"});
        // Like raw observations, the base station is switched on by its section being there. Its
        // height is required, whereas the drive's start height may be left out.
        g.base_station.enabled = true;
        g.base_station.position.latitude_rad =
            required_number(b, where, "latitude_deg", -90.0, 90.0) * deg_to_rad;
        g.base_station.position.longitude_rad =
            required_number(b, where, "longitude_deg", -180.0, 180.0) * deg_to_rad;
        g.base_station.position.height_m = required_number(b, where, "height_m", -1000.0, 10000.0);
        g.base_station.antenna_height_m = number_in(b, where, "antenna_height_m", 0.0, 0.0, 100.0);
        // The upper limit is the largest twelve-bit number, well within the 16-bit field it is
        // cast to.
        const double id = number_in(b, where, "station_id", 0.0, 0.0, 4095.0);
        if (id != std::floor(id)) fail(where + ".station_id", "must be a whole number");
        g.base_station.station_id = static_cast<std::uint16_t>(id);
    }
    return g;
}

// The list comes in without its section, so the path for messages is fixed here. Disturbances may
// overlap or be out of order; neither is checked.
std::vector<MagneticDisturbance> read_magnetic_disturbances(const json& list, double drive_s) {
    const std::string path = "magnetometer.disturbances";
    if (!list.is_array()) fail(path, "must be an array");
    std::vector<MagneticDisturbance> disturbances;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = path + "[" + std::to_string(i) + "]";
        require_object(list[i], where);
        reject_unknown_keys(list[i], where, {"start_s", "duration_s", "field_ned_gauss"});
        MagneticDisturbance d;
        d.start_s = required_number(list[i], where, "start_s", 0.0, drive_s);
        d.duration_s = required_number(list[i], where, "duration_s", 0.01, max_drive_s);
        if (!list[i].contains("field_ned_gauss")) fail(where + ".field_ned_gauss", "is missing");
        d.field_ned_gauss = vector_in(list[i], where, "field_ned_gauss", 1.0);
        if (norm(d.field_ned_gauss) > 10.0)
            fail(where + ".field_ned_gauss", "is stronger than 10 gauss");
        disturbances.push_back(d);
    }
    return disturbances;
}

MagnetometerSettings read_magnetometer(const json& doc, double drive_s) {
    MagnetometerSettings m;
    if (!doc.contains("magnetometer")) return m;
    const json& j = doc.at("magnetometer");
    require_object(j, "magnetometer");
    reject_unknown_keys(
        j, "magnetometer",
        {"model", "field_ned_gauss", "noise_gauss", "hard_iron_gauss", "disturbances"});
    // Three cases in one expression: no key gives "world", a string gives itself, and any other
    // type gives "?", which matches no model and so ends in the error branch below.
    const std::string model = j.contains("model") && j.at("model").is_string()
                                  ? j.at("model").get<std::string>()
                                  : (j.contains("model") ? "?" : "world");
    if (model == "world" || model == "dipole") {
        m.model = model == "world" ? MagnetometerSettings::Model::world
                                   : MagnetometerSettings::Model::dipole;
        // A field given alongside a computed model would have no effect; refusing it tells the
        // user that the numbers would not be used.
        if (j.contains("field_ned_gauss"))
            fail("magnetometer.field_ned_gauss", "is only used with \"model\": \"fixed\"");
    } else if (model == "fixed") {
        if (!j.contains("field_ned_gauss")) fail("magnetometer.field_ned_gauss", "is missing");
        m.model = MagnetometerSettings::Model::fixed;
        m.field_ned_gauss = vector_in(j, "magnetometer", "field_ned_gauss", 1.0);
        if (norm(m.field_ned_gauss) > 10.0)
            fail("magnetometer.field_ned_gauss", "is stronger than 10 gauss");
    } else {
        fail("magnetometer.model", "must be \"world\", \"dipole\" or \"fixed\"");
    }
    // Hard iron, disturbances and noise apply whichever model was chosen, so they are read after
    // the branches.
    m.hard_iron_gauss = vector_in(j, "magnetometer", "hard_iron_gauss", 1.0);
    if (norm(m.hard_iron_gauss) > 10.0)
        fail("magnetometer.hard_iron_gauss", "is stronger than 10 gauss");
    if (j.contains("disturbances"))
        m.disturbances = read_magnetic_disturbances(j.at("disturbances"), drive_s);
    m.noise_gauss = number_in(j, "magnetometer", "noise_gauss", 0.0, 0.0, 1.0);
    return m;
}

OdometerSettings read_odometer(const json& doc) {
    OdometerSettings o;
    if (!doc.contains("odometer")) return o;
    const json& j = doc.at("odometer");
    require_object(j, "odometer");
    reject_unknown_keys(j, "odometer",
                        {"enabled", "noise_m_s", "uncertainty_m_s", "scale_error_percent"});
    // Writing the section is enough to enable the odometer; "enabled": false turns it off while
    // its other settings can stay in the document.
    o.enabled = bool_in(j, "odometer", "enabled", true);
    // Percent becomes a fraction: 2 is stored as 0.02, and a negative value is allowed.
    o.scale_error = number_in(j, "odometer", "scale_error_percent", 0.0, -50.0, 50.0) * 0.01;
    o.noise_m_s = number_in(j, "odometer", "noise_m_s", 0.0, 0.0, 10.0);
    o.uncertainty_m_s = number_in(j, "odometer", "uncertainty_m_s", 0.05, 1e-4, 10.0);
    return o;
}

DeviceFilterSettings read_device_filter(const json& doc) {
    DeviceFilterSettings d;
    if (!doc.contains("device_filter")) return d;
    const json& j = doc.at("device_filter");
    require_object(j, "device_filter");
    reject_unknown_keys(j, "device_filter", {"rate_hz", "heading_unknown_s", "starts_s"});
    d.rate_hz = number_in(j, "device_filter", "rate_hz", 0.0, 0.0, 100.0);
    d.heading_unknown_s = number_in(j, "device_filter", "heading_unknown_s", 0.0, 0.0, 86400.0);
    d.starts_s = number_in(j, "device_filter", "starts_s", 0.0, 0.0, 86400.0);
    // The number of 10-ms steps between two outputs. 20 Hz gives 5 steps and passes; 30 Hz gives
    // 3.33 and is refused. A rate of 0 is a valid setting and is kept out of the division.
    const double period_steps = d.rate_hz > 0.0 ? 100.0 / d.rate_hz : 0.0;
    if (period_steps != std::floor(period_steps))
        fail("device_filter.rate_hz", "must divide 100 (the output stays on the 10-ms grid)");
    return d;
}

// The four kinds of echo are off by default, so a section that sets nothing but the rate asks for
// none of them.
AidingEchoSettings read_aiding_echoes(const json& doc) {
    AidingEchoSettings a;
    if (!doc.contains("aiding_echoes")) return a;
    const char* path = "aiding_echoes";
    const json& j = doc.at(path);
    require_object(j, path);
    reject_unknown_keys(j, path,
                        {"rate_hz", "heading", "vehicle_velocity", "position", "ned_velocity",
                         "heading_sigma_deg", "velocity_sigma_m_s", "position_sigma_m",
                         "heading_frame", "vehicle_frame", "position_frame"});
    a.rate_hz = number_in(j, path, "rate_hz", 1.0, 0.1, 100.0);
    a.heading = bool_in(j, path, "heading", false);
    a.vehicle_velocity = bool_in(j, path, "vehicle_velocity", false);
    a.position = bool_in(j, path, "position", false);
    a.ned_velocity = bool_in(j, path, "ned_velocity", false);
    // Given in degrees and stored in radians. The three sigmas share a lower bound of 1e-3 in
    // their own units, which keeps them above zero.
    a.heading_sigma_rad = number_in(j, path, "heading_sigma_deg", 0.5, 1e-3, 180.0) * deg_to_rad;
    a.velocity_sigma_m_s = number_in(j, path, "velocity_sigma_m_s", 0.1, 1e-3, 100.0);
    a.position_sigma_m = number_in(j, path, "position_sigma_m", 1.0, 1e-3, 1000.0);
    a.heading_frame = static_cast<int>(number_in(j, path, "heading_frame", 1, 0, 10));
    a.vehicle_frame = static_cast<int>(number_in(j, path, "vehicle_frame", 9, 0, 10));
    a.position_frame = static_cast<int>(number_in(j, path, "position_frame", 1, 0, 10));
    return a;
}

// Milliseconds of a number of seconds that must be a whole multiple of the IMU period.
std::int64_t whole_imu_periods_ms(double seconds, const std::string& where) {
    // Rounds and compares as read_start does for the time of week, but keeps the sign: -0.05 s
    // gives -5 periods and -50 ms.
    const double periods = std::round(seconds * 100.0);
    if (std::fabs(seconds * 100.0 - periods) > 1e-6)
        fail(where, "must be a whole multiple of 0.01 s (the IMU period)");
    return static_cast<std::int64_t>(periods) * 10;
}

// Milliseconds of a number of seconds that must be a whole number of milliseconds, as the
// device's stamps are.
std::int64_t whole_milliseconds(double seconds, const std::string& where) {
    // Finer than the IMU grid: 0.003 s gives 3 ms, which whole_imu_periods_ms would refuse, while
    // 0.0035 s lies between two milliseconds and is refused here too.
    const double ms = std::round(seconds * 1000.0);
    if (std::fabs(seconds * 1000.0 - ms) > 1e-6)
        fail(where, "must be a whole number of milliseconds (0.001 s)");
    return static_cast<std::int64_t>(ms);
}

// The sensor stamps' jitter about the IMU grid, up to 4 ms about the 10-ms steps; how far the
// IMU's own rate lets it go is judged once the rate is known (refuse_jitter_beyond_half_a_period).
RecorderStampJitter read_stamp_jitter(const json& j, double drive_s) {
    const std::string where = "recorder.stamp_jitter";
    require_object(j, where);
    reject_unknown_keys(j, where, {"from_s", "amplitude_s"});
    RecorderStampJitter jitter;
    jitter.from_s = number_in(j, where, "from_s", 0.0, 0.0, drive_s);
    // The bounds leave amplitudes of 1 to 4 ms, so a section that is present cannot yield 0.
    // refuse_jitter_beyond_half_a_period relies on this and takes 0 as no jitter at all.
    jitter.amplitude_ms = whole_milliseconds(required_number(j, where, "amplitude_s", 0.001, 0.004),
                                             where + ".amplitude_s");
    return jitter;
}

// The device's clock off GPS time from the start, its synchronisation, and receiver epochs
// that come in late.
void read_recorder_clock(const json& j, double drive_s, RecorderSettings& r) {
    if (j.contains("clock_offset_s")) {
        const double offset_s = number_in(j, "recorder", "clock_offset_s", 0.0, -max_clock_offset_s,
                                          max_clock_offset_s);
        // The constant offset has to keep the stamps on the 10-ms grid; the steps in read_recorder
        // may be any whole number of milliseconds.
        r.clock_offset_ms = whole_imu_periods_ms(offset_s, "recorder.clock_offset_s");
    }
    if (j.contains("stamp_jitter"))
        r.stamp_jitter = read_stamp_jitter(j.at("stamp_jitter"), drive_s);
    // The field is set only when the key is given, so a synchronisation at 0 s is not the same as
    // naming none.
    if (j.contains("clock_synchronised_at_s"))
        r.clock_synchronised_at_s =
            number_in(j, "recorder", "clock_synchronised_at_s", 0.0, 0.0, drive_s);
    // Returns early when there are no late epochs, so anything read after this point would be
    // skipped for such scenarios; new keys belong above it.
    if (!j.contains("late_epochs")) return;
    const json& list = j.at("late_epochs");
    if (!list.is_array()) fail("recorder.late_epochs", "must be an array");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = "recorder.late_epochs[" + std::to_string(i) + "]";
        require_object(list[i], where);
        reject_unknown_keys(list[i], where, {"at_s", "count", "late_s"});
        RecorderLateEpochs late;
        late.at_s = required_number(list[i], where, "at_s", 0.0, drive_s);
        const double count = number_in(list[i], where, "count", 1.0, 1.0, 1000.0);
        if (count != std::floor(count)) fail(where + ".count", "must be a whole number");
        late.count = static_cast<int>(count);
        // The lower bound of 0.01 s is one grid step, so a late epoch is at least 10 ms late.
        late.late_ms = whole_imu_periods_ms(
            required_number(list[i], where, "late_s", 0.01, max_epoch_lateness_s),
            where + ".late_s");
        r.late_epochs.push_back(late);
    }
}

// A recorder that starts at the drive's end, or in a pause that lasts to it, would write one
// sensor packet or none: no recording to run.
void refuse_nothing_recorded(const RecorderSettings& r, double drive_s) {
    // Follows the first instant at which recording could begin. A pause that covers it pushes it
    // to the pause's end, and where it comes to rest is compared with the end of the drive.
    double from_s = r.starts_at_s;
    // The pauses need not be sorted, so the list is gone through until nothing moves. With a drive
    // of 30 s and pauses 10 to 30 and 0 to 10 in that order, the first pass reaches 10, the second
    // 30, and the third ends the loop. It must end, since a pause that has been passed cannot move
    // the time again.
    for (bool moved = true; moved;) {
        moved = false;
        for (const RecorderPause& pause : r.pauses) {
            const double end_s = pause.start_s + pause.duration_s;
            // The small tolerance lets pauses that touch count as joined even when the sum of
            // start and duration misses the next start by a rounding error.
            if (pause.start_s <= from_s + 1e-9 && end_s > from_s + 1e-9) {
                from_s = end_s;
                moved = true;
            }
        }
    }
    if (from_s < drive_s - 1e-9) return;
    std::ostringstream s;
    // The clause on pauses is added when a pause has moved the time; otherwise the start time
    // alone is to blame.
    s << "leaves nothing to record: the drive ends at " << drive_s << " s"
      << (from_s > r.starts_at_s + 1e-9 ? ", and the recorder pauses from this time to its end"
                                        : "");
    fail("recorder.starts_at_s", s.str());
}

// Two neighbouring stamps whose jitters differ by half an IMU period or more meet or cross:
// the jitter must stay under half the period of every rate written. Below 100 Hz one stamp
// stands for each period of 20 ms or more, and the 4 ms allowed keep them apart.
void refuse_jitter_beyond_half_a_period(const RecorderSettings& r) {
    const std::int64_t jitter_ms = r.stamp_jitter.amplitude_ms;
    // The fastest rate sets the limit, wherever in the drive it occurs, because it has the
    // shortest period. Its key is kept alongside for the message; on a tie the earlier key stays.
    int fastest_hz = r.imu_rate_hz;
    std::string rate_key = "recorder.imu_rate_hz";
    for (std::size_t i = 0; i < r.imu_rate_changes.size(); ++i) {
        if (r.imu_rate_changes[i].imu_rate_hz <= fastest_hz) continue;
        fastest_hz = r.imu_rate_changes[i].imu_rate_hz;
        rate_key = "recorder.imu_rate_changes[" + std::to_string(i) + "].imu_rate_hz";
    }
    if (jitter_ms == 0 || fastest_hz <= 100) return;
    const double half_period_ms = 500.0 / fastest_hz;
    // The largest whole number strictly below half a period. At 200 Hz the half is 2.5 ms and the
    // limit 2 ms; at 500 Hz the half is exactly 1 ms and the limit 0, because a jitter equal to
    // the half is already too much.
    const auto largest_ms = static_cast<std::int64_t>(std::ceil(half_period_ms)) - 1;
    if (jitter_ms <= largest_ms) return;
    std::ostringstream s;
    s << "the sensor stamps of an IMU at " << fastest_hz << " Hz (" << rate_key << ") "
      << "come every " << 2.0 * half_period_ms * 1e-3 << " s, and a jitter of half of that ("
      << half_period_ms * 1e-3 << " s) or more would step them back: ";
    // From 500 Hz upwards no amplitude would do, so the message blames the whole stamp_jitter
    // section; at lower rates it names the amplitude and gives the largest one that fits.
    if (largest_ms == 0) {
        s << "no jitter of whole milliseconds can be written at this rate";
        fail("recorder.stamp_jitter", s.str());
    }
    s << "at most " << static_cast<double>(largest_ms) * 1e-3 << " s at this rate";
    fail("recorder.stamp_jitter.amplitude_s", s.str());
}

// Shared by the recorder itself and by each rate change, hence the path argument. An absent key
// means 100 Hz.
int read_imu_rate(const json& j, const std::string& path) {
    const double rate = number_in(j, path, "imu_rate_hz", 100.0, 1.0, 1000.0);
    const bool whole = rate == std::floor(rate);
    const int hz = static_cast<int>(rate);
    // 20 Hz divides 100 and 300 Hz is a multiple of it, so both pass; 150 Hz is neither. The lower
    // bound of 1 in number_in keeps the remainder from dividing by zero.
    if (!whole || (100 % hz != 0 && hz % 100 != 0))
        fail(path + ".imu_rate_hz", "must divide 100 or be a whole multiple of 100");
    return hz;
}

// Test tooling: a device whose IMU rate is set anew while it records.
std::vector<RecorderSettings::ImuRateChange> read_imu_rate_changes(const json& j, double drive_s) {
    std::vector<RecorderSettings::ImuRateChange> changes;
    if (!j.contains("imu_rate_changes")) return changes;
    const json& list = j.at("imu_rate_changes");
    if (!list.is_array()) fail("recorder.imu_rate_changes", "must be an array");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = "recorder.imu_rate_changes[" + std::to_string(i) + "]";
        require_object(list[i], where);
        reject_unknown_keys(list[i], where, {"at_s", "imu_rate_hz"});
        // Without this test read_imu_rate would fall back to 100 Hz and the change would take
        // effect with a rate nobody wrote.
        if (!list[i].contains("imu_rate_hz")) fail(where + ".imu_rate_hz", "is missing");
        RecorderSettings::ImuRateChange change;
        change.at_s = required_number(list[i], where, "at_s", 0.0, drive_s);
        change.imu_rate_hz = read_imu_rate(list[i], where);
        // Times must rise strictly. RecorderSettings::imu_rate_at depends on this order, as it
        // lets the last change already passed win.
        if (!changes.empty() && change.at_s <= changes.back().at_s)
            fail(where + ".at_s", "must come after the change before it");
        changes.push_back(change);
    }
    return changes;
}

// Every part of the section is read first and the two checks that span several parts come at the
// end, since they need the rates, the jitter and the pauses together.
RecorderSettings read_recorder(const json& doc, double drive_s) {
    RecorderSettings r;
    if (!doc.contains("recorder")) return r;
    const json& j = doc.at("recorder");
    require_object(j, "recorder");
    reject_unknown_keys(
        j, "recorder",
        {"pauses", "time_steps", "clock_offset_s", "clock_synchronised_at_s", "late_epochs",
         "starts_at_s", "stamp_jitter", "imu_rate_hz", "imu_rate_changes"});
    r.starts_at_s = number_in(j, "recorder", "starts_at_s", 0.0, 0.0, drive_s);
    r.imu_rate_hz = read_imu_rate(j, "recorder");
    r.imu_rate_changes = read_imu_rate_changes(j, drive_s);
    if (j.contains("pauses")) {
        const json& list = j.at("pauses");
        if (!list.is_array()) fail("recorder.pauses", "must be an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = "recorder.pauses[" + std::to_string(i) + "]";
            require_object(list[i], where);
            reject_unknown_keys(list[i], where, {"start_s", "duration_s"});
            RecorderPause pause;
            pause.start_s = required_number(list[i], where, "start_s", 0.0, drive_s);
            pause.duration_s = required_number(list[i], where, "duration_s", 0.01, max_drive_s);
            r.pauses.push_back(pause);
        }
    }
    if (j.contains("time_steps")) {
        const json& list = j.at("time_steps");
        if (!list.is_array()) fail("recorder.time_steps", "must be an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = "recorder.time_steps[" + std::to_string(i) + "]";
            require_object(list[i], where);
            reject_unknown_keys(list[i], where, {"at_s", "step_s"});
            RecorderTimeStep step;
            step.at_s = required_number(list[i], where, "at_s", 0.0, drive_s);
            // Backward steps are limited to an hour and forward ones to a day. Both signs are
            // kept, and whole milliseconds are enough.
            step.step_ms = whole_milliseconds(
                required_number(list[i], where, "step_s", -max_clock_offset_s, max_drive_s),
                where + ".step_s");
            if (step.step_ms == 0) fail(where + ".step_s", "must not be 0");
            r.time_steps.push_back(step);
        }
    }
    // Has to come before the jitter check, because this call fills in the stamp jitter which that
    // check compares with the rates read above.
    read_recorder_clock(j, drive_s, r);
    refuse_jitter_beyond_half_a_period(r);
    refuse_nothing_recorded(r, drive_s);
    return r;
}

// An amplitude without its period (or the other way round) is a slip of the pen, not a calm sea.
void read_oscillation(const json& j, const char* amplitude_key, double amplitude_high,
                      const char* period_key, double& amplitude, double& period_s) {
    const std::string path = "vehicle.waves";
    // Comparing the two presence tests with != finds the case where exactly one key is given; the
    // message then names the one that is absent. Both absent is fine and leaves amplitude and
    // period at 0.
    if (j.contains(amplitude_key) != j.contains(period_key))
        fail(join(path, j.contains(amplitude_key) ? period_key : amplitude_key),
             std::string("is missing: ") + amplitude_key + " and " + period_key + " go together");
    // Stored in the key's own unit. The same function serves angles in degrees and heave in
    // metres, so read_waves converts the angles afterwards.
    amplitude = number_in(j, path, amplitude_key, 0.0, 0.0, amplitude_high);
    // Below a second the 5-ms integration of the path would no longer be exact.
    period_s = number_in(j, path, period_key, 0.0, 1.0, 600.0);
}

WaveSettings read_waves(const json& vehicle) {
    WaveSettings w;
    if (!vehicle.contains("waves")) return w;
    const json& j = vehicle.at("waves");
    require_object(j, "vehicle.waves");
    reject_unknown_keys(j, "vehicle.waves",
                        {"roll_deg", "roll_period_s", "pitch_deg", "pitch_period_s", "heave_m",
                         "heave_period_s"});
    read_oscillation(j, "roll_deg", 45.0, "roll_period_s", w.roll_amplitude_rad, w.roll_period_s);
    // With a climb's 60 degrees the body's pitch stays clear of the vertical.
    read_oscillation(j, "pitch_deg", 20.0, "pitch_period_s", w.pitch_amplitude_rad,
                     w.pitch_period_s);
    read_oscillation(j, "heave_m", 20.0, "heave_period_s", w.heave_amplitude_m, w.heave_period_s);
    // Only now are the angles turned into radians; the limits given above are in degrees.
    w.roll_amplitude_rad *= deg_to_rad;
    w.pitch_amplitude_rad *= deg_to_rad;
    return w;
}

// The order of the readers is part of the logic. duration_s sums the segments, so a section with
// times in it, read before them, would see a drive of 0 s and refuse every later time.
Scenario read_scenario(const json& doc) {
    require_object(doc, "");
    reject_unknown_keys(
        doc, "",
        {"name", "seed", "start", "vehicle", "segments", "imu", "gnss", "magnetometer", "pressure",
         "odometer", "device_filter", "aiding_echoes", "recorder"});
    Scenario s;
    if (doc.contains("name")) {
        if (!doc.at("name").is_string()) fail("name", "must be a string");
        s.name = doc.at("name").get<std::string>();
    }
    if (doc.contains("seed")) {
        // Read straight as an unsigned integer, not through number, so large seeds keep all 64
        // bits instead of being rounded to a double. Negative numbers and fractions are refused.
        if (!doc.at("seed").is_number_unsigned())
            fail("seed", "must be a whole number of 0 or more");
        s.seed = doc.at("seed").get<std::uint64_t>();
    }
    s.start = read_start(doc);
    if (doc.contains("vehicle")) {
        const json& v = doc.at("vehicle");
        require_object(v, "vehicle");
        reject_unknown_keys(v, "vehicle", {"body_roll_deg_per_m_s2", "waves"});
        // A vehicle section without this key gets 0.5 degrees per m/s2; with no vehicle section at
        // all the struct's default applies.
        s.body_roll_rad_per_m_s2 =
            number_in(v, "vehicle", "body_roll_deg_per_m_s2", 0.5, -5.0, 5.0) * deg_to_rad;
        s.waves = read_waves(v);
    }
    s.segments = read_segments(doc);
    check_pole_distance(s.segments, s.start.position.latitude_rad);
    // The end of the drive in milliseconds, counted from the beginning of the start week. Dividing
    // by the 604800000 ms of a week gives the weeks crossed: a start at 604000 s plus 1000 s of
    // driving gives one, which is refused if the start week is already 65535.
    const double last_ms = static_cast<double>(s.start.time_of_week_ms) + s.duration_s() * 1000.0;
    if (s.start.gps_week + std::floor(last_ms / 604800000.0) > 65535.0)
        fail("start.gps_week", "the drive would run past GPS week 65535");
    s.imu = read_imu(doc);
    s.imu_mounting = read_mounting(doc);
    s.gnss = read_gnss(doc, s.duration_s());
    s.magnetometer = read_magnetometer(doc, s.duration_s());
    if (doc.contains("pressure")) {
        const json& p = doc.at("pressure");
        require_object(p, "pressure");
        reject_unknown_keys(p, "pressure", {"noise_hpa", "bias_hpa"});
        s.pressure_noise_hpa = number_in(p, "pressure", "noise_hpa", 0.0, 0.0, 100.0);
        s.pressure_bias_hpa = number_in(p, "pressure", "bias_hpa", 0.0, -100.0, 100.0);
    }
    s.odometer = read_odometer(doc);
    s.device_filter = read_device_filter(doc);
    s.aiding_echoes = read_aiding_echoes(doc);
    s.recorder = read_recorder(doc, s.duration_s());
    // The furthest the device's stamps can run ahead of and behind GPS time. Forward and backward
    // steps are summed apart and do not cancel: an offset of 2000 ms with steps of 5000 and -3000
    // gives 7000 ahead and -3000 behind. This is a bound that holds whatever the order of the
    // steps.
    double ahead_ms = std::max(0.0, static_cast<double>(s.recorder.clock_offset_ms));
    double behind_ms = std::min(0.0, static_cast<double>(s.recorder.clock_offset_ms));
    for (const RecorderTimeStep& t : s.recorder.time_steps) {
        ahead_ms += std::max(0.0, static_cast<double>(t.step_ms));
        behind_ms += std::min(0.0, static_cast<double>(t.step_ms));
    }
    // Jitter can go either way, so it widens both bounds.
    ahead_ms += static_cast<double>(s.recorder.stamp_jitter.amplitude_ms);
    behind_ms -= static_cast<double>(s.recorder.stamp_jitter.amplitude_ms);
    // The drive itself was checked against the last week above; this repeats the check for stamps
    // that run ahead of it.
    if (s.start.gps_week + std::floor((last_ms + ahead_ms) / 604800000.0) > 65535.0)
        fail("recorder.time_steps", "the time stamps would run past GPS week 65535");
    // Counts from the beginning of GPS week 0, where a negative sum would need a negative week.
    // The message blames the clock offset if that is negative, otherwise the time steps.
    if (s.start.gps_week * 604800000.0 + static_cast<double>(s.start.time_of_week_ms) + behind_ms <
        0.0)
        fail(s.recorder.clock_offset_ms < 0 ? "recorder.clock_offset_s" : "recorder.time_steps",
             "the time stamps would run before GPS week 0");
    return s;
}

}  // namespace

// A change takes hold strictly after its time: with 100 Hz and a change to 200 at 10 s, t = 10
// still gives 100 and t = 15 gives 200. The loop does not stop at the first match, so the last
// change passed decides, which needs the ascending order that read_imu_rate_changes enforces.
int RecorderSettings::imu_rate_at(double t_s) const {
    int rate_hz = imu_rate_hz;
    for (const ImuRateChange& change : imu_rate_changes)
        if (t_s > change.at_s + 1e-9) rate_hz = change.imu_rate_hz;
    return rate_hz;
}

// Summed anew on each call rather than stored, so it follows the segments as they stand; it is 0
// while there are none.
double Scenario::duration_s() const {
    double total = 0.0;
    for (const Segment& seg : segments) total += seg.duration_s;
    return total;
}

// The flag ok is set after read_scenario has returned, so a failed load carries an error and no
// half-filled scenario. Exceptions other than ScenarioError are not caught here.
ScenarioLoad parse_scenario(const nlohmann::json& document) {
    ScenarioLoad load;
    try {
        load.scenario = read_scenario(document);
        load.ok = true;
    } catch (const ScenarioError& e) {
        load.error = e.message;
    }
    return load;
}

// Text that cannot be read as JSON and a scenario that breaks a rule come back the same way, in
// the error of a load that is not ok.
ScenarioLoad parse_scenario_text(const std::string& text) {
    JsonRead read = read_json_with_key_paths(text);
    if (!read.ok) {
        ScenarioLoad load;
        load.error = read.error;
        return load;
    }
    return parse_scenario(read.document);
}

ScenarioLoad load_scenario_file(const std::string& path) {
    // Binary mode hands the bytes over as they are in the file, without line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ScenarioLoad load;
        load.error = path + ": cannot open the scenario file";
        return load;
    }
    std::ostringstream text;
    text << in.rdbuf();
    ScenarioLoad load = parse_scenario_text(text.str());
    // The file's path goes in front of the key path, giving for example "drive.json:
    // start.latitude_deg: is missing".
    if (!load.ok) load.error = path + ": " + load.error;
    return load;
}

}  // namespace drivegen
