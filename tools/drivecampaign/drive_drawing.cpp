/*
 * Turns a seed and a drive number into one scenario by drawing route, start, IMU, receivers and
 * recorder from a single random stream. A Drawing carries that stream, the route and the class
 * list through the draw functions, which build pieces of JSON and tag the classes they bring
 * about. Since the stream is shared, the order of the draws is part of the result: adding,
 * removing or moving one changes what later draws give for the same seed. The tags help decide at
 * the end whether the drive counts as clean.
 */
#include "tools/drivecampaign/drive_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace drivecampaign {
namespace {

using nlohmann::json;

constexpr double kWeek_s = 604800.0;
constexpr double kDay_s = 86400.0;

double rounded(double x, double step) { return std::round(x / step) * step; }

struct Drawing {
    Draw& draw;
    const Route& route;
    DriveSize size;
    std::vector<std::string>& classes;
    bool faults = true;  // false: a drive drawn without any fault, a clean one

    // A fault's draw: the random number is drawn on a clean drive too, so that its other draws
    // come out as they would.
    bool fault(double probability) { return draw.chance(probability) && faults; }
    // A class is listed once however often it is drawn, for instance when two of three outages are
    // short.
    void tag(const std::string& name) {
        if (std::find(classes.begin(), classes.end(), name) == classes.end())
            classes.push_back(name);
    }
    // A span of `duration_s` starting evenly within the recording, leaving `margin_s` at its ends.
    double start_within(double duration_s, double margin_s) {
        const double low = route.recording_starts_s + margin_s;
        // A span too long for the recording makes high fall back to low. With a recording from 0
        // to 300 s and a 10 s margin, a 30 s span starts between 10 and 260 s, but a 290 s span at
        // 10 s.
        const double high = std::max(low, route.duration_s - duration_s - margin_s);
        return rounded(draw.uniform(low, high), 0.1);
    }
};

json draw_start_place(Drawing& d, double heading_deg) {
    double latitude = d.draw.uniform(-60.0, 70.0);
    double longitude = d.draw.uniform(-180.0, 180.0);
    if (d.draw.chance(0.1)) {  // close enough to 180 deg that the drive crosses it
        longitude = d.draw.sign() * d.draw.uniform(179.995, 179.999);
        // Heads east from just west of the line and west from just east of it, replacing the
        // heading passed in.
        heading_deg = longitude > 0 ? d.draw.uniform(45.0, 135.0) : d.draw.uniform(225.0, 315.0);
        d.tag("place:antimeridian");
    }
    if (latitude < 0.0) d.tag("place:south");
    if (latitude > 55.0) d.tag("place:far_north");
    const double week = d.draw.integer(2300, 2450);
    double time_of_week_s;
    if (d.draw.chance(0.1)) {
        const double recorded_s = d.route.duration_s - d.route.recording_starts_s;
        // Puts the week's end 20 s to 70 % of the recorded span after the recording starts: with a
        // recording from 0 to 300 s and a draw of 100, the drive starts at 604700 s and the week
        // turns 100 s in.
        time_of_week_s = std::round(kWeek_s - d.route.recording_starts_s -
                                    d.draw.uniform(20.0, 0.7 * recorded_s));
        d.tag("time:week_end");
    } else {
        // A day of 0 to 5 and an end about 10 s or more before midnight keep this drive clear of
        // the week's end.
        time_of_week_s = std::round(d.draw.integer(0, 5) * kDay_s +
                                    d.draw.uniform(0.0, kDay_s - d.route.duration_s - 10.0));
    }
    // Fifteen degrees of longitude make an hour, and the 48 keeps the sum positive for western
    // longitudes: 2 h at -150 deg gives 2 - 10 + 48 = 40, so 16 h, which is day.
    const double local_hour =
        std::fmod(std::fmod(time_of_week_s, kDay_s) / 3600.0 + longitude / 15.0 + 48.0, 24.0);
    if (local_hour < 6.0 || local_hour >= 20.0) d.tag("time:night");
    return {{"latitude_deg", rounded(latitude, 1e-4)},
            {"longitude_deg", rounded(longitude, 1e-6)},
            {"height_m", rounded(d.draw.uniform(0.0, 1500.0), 0.1)},
            {"heading_deg", rounded(heading_deg, 0.1)},
            {"gps_week", week},
            {"time_of_week_s", time_of_week_s}};
}

// The base grade is one every build is made for: its biases and noise within the priors each
// build states for its IMU (the accelerometer biases within SARNEX's and brantel_dev's prior of
// 1e-3 m/s², brantel_gnss_ins_dev's being 0.05; the gyro biases within all three builds' 1e-4 to
// 2e-4 rad/s). A worse grade is two to five times that.
constexpr double kBaseGyroBias_rad_s = 3.0e-5;
constexpr double kBaseAccelBias_m_s2 = 1.0e-3;

// Hands the drawn rate back through rate_hz, which draw_recorder needs afterwards. One grade
// scales biases, scale factors and noise together.
json draw_imu(Drawing& d, int& rate_hz) {
    const double grade = d.fault(0.25) ? d.draw.uniform(2.0, 5.0) : 1.0;
    if (grade > 1.0) d.tag("imu:worse_grade");
    // Draws each axis by itself with a random sign and 0.5 to 1.5 times the magnitude: 3e-5 with a
    // factor of 1.2 and grade 3 gives 1.08e-4.
    auto three = [&](double magnitude) {
        json v = json::array();
        for (int i = 0; i < 3; ++i)
            v.push_back(d.draw.sign() * d.draw.uniform(0.5, 1.5) * magnitude * grade);
        return v;
    };
    json imu = {{"gyro_bias_rad_s", three(kBaseGyroBias_rad_s)},
                {"accel_bias_m_s2", three(kBaseAccelBias_m_s2)},
                {"gyro_scale_factor_ppm", three(100.0)},
                {"accel_scale_factor_ppm", three(100.0)},
                {"gyro_noise_rad_per_sqrt_s", 5.0e-5 * grade},
                {"accel_noise_m_s_per_sqrt_s", 1.0e-3 * grade}};
    rate_hz = d.draw.pick({100, 100, 100, 200, 400});
    d.tag("imu_rate:" + std::to_string(rate_hz) + "Hz");
    if (d.fault(0.15)) {
        imu["sensor_to_vehicle"] = {{"yaw_deg", d.draw.pick({90.0, 180.0, -90.0})}};
        d.tag("imu:turned");
    }
    return imu;
}

json draw_antennas(Drawing& d) {
    const double height = d.draw.uniform(1.2, 1.8);
    std::array<double, 3> far{};
    if (d.fault(0.15)) {
        far = {d.draw.sign() * d.draw.uniform(2.0, 4.0), d.draw.uniform(-1.0, 1.0),
               -d.draw.uniform(0.5, 1.5)};
        d.tag("imu:far_lever_arms");
    }
    json antennas = json::array();
    // Both antennas share the far offset and the height, and side sets them apart along the first
    // axis: far[0] of 3 and a draw of 0.8 for each give 3.8 and 2.2.
    for (const double side : {1.0, -1.0}) {
        const json arm = {rounded(far[0] + side * d.draw.uniform(0.4, 1.2), 0.01),
                          rounded(far[1] + d.draw.uniform(-0.2, 0.2), 0.01),
                          rounded(far[2] - height + d.draw.uniform(-0.05, 0.05), 0.01)};
        antennas.push_back({{"lever_arm_m", arm},
                            {"clock_bias_s", rounded(d.draw.uniform(-4e-4, 4e-4), 1e-7)},
                            {"clock_drift_s_s", rounded(d.draw.uniform(-5e-8, 5e-8), 1e-10)}});
    }
    return antennas;
}

void draw_outages(Drawing& d, json& gnss) {
    json outages = json::array();
    if (d.fault(0.35)) {
        const int count = d.draw.integer(1, 3);
        for (int i = 0; i < count; ++i) {
            if (!d.route.stops.empty() && d.draw.chance(0.4)) {
                const Stop& s = d.route.stops[static_cast<std::size_t>(
                    d.draw.integer(0, static_cast<int>(d.route.stops.size()) - 1))];
                // The outage begins 2 s before the stop, though not before the recording, and
                // lasts up to 10 s past the stop's end. A stop from 100 to 130 s with a draw of 5
                // gives a start of 98 s and a duration of 37 s.
                const double from = std::max(d.route.recording_starts_s, s.from_s - 2.0);
                outages.push_back(
                    {{"start_s", rounded(from, 0.1)},
                     {"duration_s", rounded(s.to_s + d.draw.uniform(0.0, 10.0) - from, 0.1)}});
                d.tag("gnss:outage_at_stop");
                continue;
            }
            const bool long_outage = d.draw.chance(0.4);
            const double recorded_s = d.route.duration_s - d.route.recording_starts_s;
            // On a bench drive a long outage may take up to half the recorded span, 500 s of 1000;
            // the lower clamp of 31 keeps the upper limit above the 30 s floor on short
            // recordings.
            const double duration =
                long_outage ? d.draw.uniform(30.0, d.size == DriveSize::bench
                                                       ? std::clamp(0.5 * recorded_s, 31.0, 1200.0)
                                                       : 60.0)
                            : d.draw.uniform(5.0, 30.0);
            outages.push_back({{"start_s", d.start_within(duration, 10.0)},
                               {"duration_s", rounded(duration, 0.1)}});
            d.tag(long_outage ? "gnss:outage_long" : "gnss:outage_short");
        }
    }
    // One draw decides between two exclusive cases: below 0.05 one receiver is silent for the
    // whole drive, from there to 0.17 for a while, above that neither. It is taken on a fault-free
    // drive too, where 1.0 then replaces it.
    const double drawn = d.draw.uniform(0.0, 1.0);
    const double x = d.faults ? drawn : 1.0;
    if (x < 0.05) {
        outages.push_back({{"start_s", 0.0},
                           {"duration_s", d.route.duration_s},
                           {"receiver", d.draw.integer(1, 2)}});
        d.tag("gnss:one_receiver_never_heard");
    } else if (x < 0.17) {
        const double duration = d.draw.uniform(20.0, d.size == DriveSize::bench ? 600.0 : 90.0);
        outages.push_back({{"start_s", d.start_within(duration, 5.0)},
                           {"duration_s", rounded(duration, 0.1)},
                           {"receiver", d.draw.integer(1, 2)}});
        d.tag("gnss:one_receiver_silent");
    }
    if (!outages.empty()) gnss["outages"] = outages;
}

void draw_satellite_losses(Drawing& d, json& gnss) {
    if (!d.fault(0.15)) return;
    json limits = json::array();
    const int count = d.draw.integer(1, 2);
    for (int i = 0; i < count; ++i) {
        const double duration = d.draw.uniform(5.0, 40.0);
        limits.push_back({{"start_s", d.start_within(duration, 10.0)},
                          {"duration_s", rounded(duration, 0.1)},
                          {"satellites", d.draw.pick({0, 2, 3, 4, 5})}});
    }
    gnss["tracking_limits"] = limits;
    d.tag("gnss:satellites_dropping");
}

void draw_jumps(Drawing& d, json& gnss) {
    if (!d.fault(0.2)) return;
    json jumps = json::array();
    const int count = d.draw.integer(1, 3);
    for (int i = 0; i < count; ++i) {
        // The size is the horizontal length alone; the vertical part adds up to 30 % of it either
        // way, so 20 m due north may come with 6 m up or down.
        const double size_m = d.draw.uniform(5.0, 50.0);
        const double direction = d.draw.uniform(0.0, 2.0 * std::numbers::pi);
        json jump = {{"at_s", d.start_within(10.0, 20.0)},
                     {"offset_ned_m",
                      {rounded(size_m * std::cos(direction), 0.01),
                       rounded(size_m * std::sin(direction), 0.01),
                       rounded(d.draw.uniform(-0.3, 0.3) * size_m, 0.01)}}};
        if (d.draw.chance(0.5)) jump["duration_s"] = rounded(d.draw.uniform(1.0, 10.0), 0.1);
        jumps.push_back(jump);
    }
    gnss["jumps"] = jumps;
    d.tag("gnss:multipath_jumps");
}

json draw_gnss(Drawing& d) {
    const int rate = d.draw.pick({1, 2, 5, 10, 20});
    d.tag("gnss_rate:" + std::to_string(rate) + "Hz");
    const double horizontal = d.draw.uniform(0.3, 1.2);
    const double vertical = horizontal * d.draw.uniform(1.3, 2.0);
    const double velocity = d.draw.uniform(0.02, 0.1);
    json signals = {"GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ"};
    if (d.draw.chance(0.2)) {
        signals.push_back("GLONASS_G1CA");
        signals.push_back("GLONASS_G2C");
    }
    // draw_antennas draws inside this braced list, whose entries are evaluated from left to right,
    // so their order here shapes the drive as much as the statements around it.
    json gnss = {{"antennas", draw_antennas(d)},
                 {"horizontal_noise_m", rounded(horizontal, 0.01)},
                 {"vertical_noise_m", rounded(vertical, 0.01)},
                 {"velocity_noise_m_s", rounded(velocity, 0.001)},
                 {"satellites", d.draw.integer(8, 18)},
                 {"rate_hz", rate},
                 {"raw_observations",
                  {{"signals", signals},
                   {"pseudorange_noise_m", rounded(d.draw.uniform(0.2, 0.8), 0.01)},
                   {"carrier_phase_noise_cycles", 0.005},
                   {"doppler_noise_hz", 0.05},
                   {"ephemeris_interval_s", 60}}}};
    if (d.fault(0.2)) {
        // The receiver claims less noise than it gets: 0.6 m with a factor of 3 is reported as 0.2
        // m. The 0.01 floor can take effect for speed alone, where 0.02 / 5 would be 0.004.
        const double times = d.draw.uniform(1.5, 5.0);
        gnss["reported_accuracy"] = {
            {"horizontal_m", rounded(std::max(0.01, horizontal / times), 0.01)},
            {"vertical_m", rounded(std::max(0.01, vertical / times), 0.01)},
            {"speed_m_s", rounded(std::max(0.01, velocity / times), 0.001)}};
        d.tag("gnss:noise_over_claim");
    }
    draw_outages(d, gnss);
    draw_satellite_losses(d, gnss);
    draw_jumps(d, gnss);
    return gnss;
}

json draw_recorder(Drawing& d, int imu_rate_hz) {
    json recorder = json::object();
    if (d.route.recording_starts_s > 0.0) recorder["starts_at_s"] = d.route.recording_starts_s;
    if (imu_rate_hz != 100) recorder["imu_rate_hz"] = imu_rate_hz;
    json pauses = json::array();
    // This pause belongs to the route's start, so it is drawn on a fault-free drive too and adds
    // no recorder class.
    if (d.route.start == StartKind::after_gap)
        pauses.push_back({{"start_s", rounded(d.draw.uniform(0.5, 2.0), 0.01)},
                          {"duration_s", rounded(d.draw.uniform(1.0, 4.0), 0.01)}});
    if (d.fault(0.15)) {
        const int count = d.draw.integer(1, 3);
        for (int i = 0; i < count; ++i)
            pauses.push_back({{"start_s", d.start_within(5.0, 5.0)},
                              {"duration_s", rounded(d.draw.uniform(0.1, 5.0), 0.01)}});
        d.tag("recorder:gaps");
    }
    if (!pauses.empty()) recorder["pauses"] = pauses;
    if (d.fault(0.15)) {
        // Keeps the amplitude below half the sample interval, 4 of 10 ms, 2 of 5 ms or 1 of 2.5
        // ms, so that neighbouring stamps cannot change places.
        const int most_ms = imu_rate_hz == 100 ? 4 : imu_rate_hz == 200 ? 2 : 1;
        recorder["stamp_jitter"] = {{"amplitude_s", d.draw.integer(1, most_ms) / 1000.0}};
        d.tag("recorder:jitter");
    }
    if (d.fault(0.15)) {
        recorder["clock_offset_s"] = d.draw.sign() * d.draw.integer(1, 20) / 100.0;
        d.tag("recorder:clock_offset");
    }
    return recorder;
}

}  // namespace

bool is_fault_class(const std::string& name) {
    // The colon matters: tags such as imu_rate:200Hz and gnss_rate:5Hz do not start with one of
    // these and so leave a drive clean.
    for (const char* group : {"gnss:", "imu:", "recorder:"})
        if (name.starts_with(group)) return true;
    return false;
}

DrawnDrive draw_drive(std::uint64_t campaign_seed, int number, DriveSize size) {
    Draw draw(campaign_seed, static_cast<std::uint64_t>(number));
    DrawnDrive drive;
    drive.number = number;
    const Route route = draw_route(draw, size);
    drive.classes = route.classes;
    // About one drive in six is drawn without faults, so that the clean drives make a class of
    // their own beside the others.
    Drawing d{draw, route, size, drive.classes, !draw.chance(0.15)};
    const json start = draw_start_place(d, draw.uniform(0.0, 360.0));
    int imu_rate_hz = 100;
    const json imu = draw_imu(d, imu_rate_hz);
    const json gnss = draw_gnss(d);
    const json recorder = draw_recorder(d, imu_rate_hz);
    drive.scenario = {{"name", "campaign drive " + std::to_string(number)},
                      {"seed", draw.bits() % 1000000000ULL},
                      {"start", start},
                      {"segments", route.segments},
                      {"imu", imu},
                      {"gnss", gnss}};
    if (!recorder.empty()) drive.scenario["recorder"] = recorder;
    const bool starts_plainly = route.start == StartKind::rest || route.start == StartKind::speed;
    // A drive drawn with faults allowed is clean too when no fault came up; place, time and rate
    // classes do not count against it.
    if (starts_plainly && std::none_of(drive.classes.begin(), drive.classes.end(), is_fault_class))
        drive.classes.push_back("clean");
    return drive;
}

}  // namespace drivecampaign
