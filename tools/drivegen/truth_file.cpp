/*
 * Writes a drive's truth records as text and reads such text back into memory. The writer puts out
 * the comment lines and the column header once, in its constructor, then one row per record, and
 * checks for late write errors when it closes. The reader takes comments until the header and rows
 * after it, and stops at the first line it cannot accept. Both sides rely on the same comment keys
 * and column order, so a change to one needs the matching change to the other.
 */
#include "tools/drivegen/truth_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace drivegen {
namespace {


// Seventeen significant digits let a double come back from the text unchanged.
void write_vector(std::FILE* f, const char* key, const Vec3& v) {
    std::fprintf(f, "# %s,%.17g,%.17g,%.17g\n", key, v.x, v.y, v.z);
}

double wrap_degrees(double deg) {
    // The remainder lies in [-180, 180], so only the lower end has to move: 190 gives -170, while
    // 540 gives -180 and then 180.
    double d = std::remainder(deg, 360.0);
    return d <= -180.0 ? d + 360.0 : d;
}

// Empty items between commas are kept, but a trailing comma adds none and an empty line gives no
// items, so callers check the count.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream s(line);
    std::string item;
    while (std::getline(s, item, ',')) parts.push_back(item);
    return parts;
}

bool to_double(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so a stale value would reject a
    // good number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "1.5x"; isfinite refuses "nan" and "inf", which
    // strtod accepts.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool to_vec3(const std::vector<std::string>& parts, Vec3& v) {
    return parts.size() == 4 && to_double(parts[1], v.x) && to_double(parts[2], v.y) &&
           to_double(parts[3], v.z);
}

bool read_comment(const std::string& line, TruthFile& truth) {
    const std::vector<std::string> parts = split(line.substr(2));
    if (parts.empty()) return true;
    const std::string& key = parts[0];
    ImuErrors& e = truth.imu;
    if (key == "scenario") {
        // The prefix "# scenario," is 11 characters long; cutting the raw line instead of using
        // parts[1] keeps commas inside the name.
        truth.scenario_name = line.size() > 11 ? line.substr(11) : "";
        return true;
    }
    if (key == "gyro_bias_rad_s") return to_vec3(parts, e.gyro_bias_rad_s);
    if (key == "accel_bias_m_s2") return to_vec3(parts, e.accel_bias_m_s2);
    if (key == "gyro_scale_factor") return to_vec3(parts, e.gyro_scale_factor);
    if (key == "accel_scale_factor") return to_vec3(parts, e.accel_scale_factor);
    if (key == "gyro_noise_rad_per_sqrt_s")
        return parts.size() == 2 && to_double(parts[1], e.gyro_noise_rad_per_sqrt_s);
    if (key == "accel_noise_m_s_per_sqrt_s")
        return parts.size() == 2 && to_double(parts[1], e.accel_noise_m_s_per_sqrt_s);
    return true;  // other comments (seed, notes) are for people
}

bool read_row(const std::string& line, TruthRow& row) {
    const std::vector<std::string> p = split(line);
    if (p.size() != 11) return false;
    double v[11];
    for (std::size_t i = 0; i < 11; ++i)
        if (!to_double(p[i], v[i])) return false;
    row = {static_cast<int>(v[0]), v[1], v[2], v[3], v[4], {v[5], v[6], v[7]}, v[8], v[9], v[10]};
    return true;
}

}  // namespace

TruthWriter::TruthWriter(const std::string& path, const Scenario& scenario,
                         const std::string& shown_name)
    : path_(shown_name.empty() ? path : shown_name) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error_ = path_ + ": cannot create the truth file (" + std::strerror(errno) + ")";
        return;
    }
    // The stream works in this memory until fclose, so it must not be resized while the file is
    // open, and setvbuf must come before the first write.
    buffer_.resize(1 << 16);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    std::string name = scenario.name;
    // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed
    // and would turn into spaces.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';  // keep the name on its one line
    std::fprintf(file_, "# scenario,%s\n", name.c_str());
    std::fprintf(file_, "# seed,%llu\n", static_cast<unsigned long long>(scenario.seed));
    write_vector(file_, "gyro_bias_rad_s", scenario.imu.gyro_bias_rad_s);
    write_vector(file_, "accel_bias_m_s2", scenario.imu.accel_bias_m_s2);
    write_vector(file_, "gyro_scale_factor", scenario.imu.gyro_scale_factor);
    write_vector(file_, "accel_scale_factor", scenario.imu.accel_scale_factor);
    std::fprintf(file_, "# gyro_noise_rad_per_sqrt_s,%.17g\n",
                 scenario.imu.gyro_noise_rad_per_sqrt_s);
    std::fprintf(file_, "# accel_noise_m_s_per_sqrt_s,%.17g\n",
                 scenario.imu.accel_noise_m_s_per_sqrt_s);
    std::fprintf(file_, "%s\n", truth_header);
}

TruthWriter::~TruthWriter() { close(); }

bool TruthWriter::on_truth(const TruthRecord& r) {
    if (!file_) return false;
    const TrajectoryState& s = r.state;
    // Adding +0.0 turns a negative zero into a plain one, which reads better in a table.
    const Vec3 euler = euler_from_dcm(s.body_to_ned) * rad_to_deg + Vec3{0.0, 0.0, 0.0};
    const Vec3 v = s.velocity_ned_m_s + Vec3{0.0, 0.0, 0.0};
    // Eleven decimals of a degree resolve about a micrometre on the ground.
    const int n = std::fprintf(
        file_, "%u,%.3f,%.11f,%.11f,%.5f,%.6f,%.6f,%.6f,%.8f,%.8f,%.8f\n",
        static_cast<unsigned>(r.time.week), r.time.time_of_week_s(),
        s.position.latitude_rad * rad_to_deg, wrap_degrees(s.position.longitude_rad * rad_to_deg),
        s.position.height_m, v.x, v.y, v.z, euler.x, euler.y, wrap_degrees(euler.z));
    // Output is buffered, so a full disk may show only in a later call or in close().
    if (n < 0) {
        error_ = path_ + ": cannot write the truth file (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool TruthWriter::close() {
    if (file_) {
        const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
        // Closing is tried even after a failed flush; the null pointer then keeps the destructor
        // from closing twice.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if ((!flushed || !closed) && error_.empty())
            error_ = path_ + ": cannot write the truth file (" + std::strerror(errno) + ")";
    }
    return ok();
}

TruthLoad read_truth_file(const std::string& path) {
    TruthLoad load;
    std::ifstream in(path);
    if (!in) {
        load.error = path + ": cannot open the truth file";
        return load;
    }
    std::string line;
    bool header_seen = false;
    std::size_t line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        // A file passed through a tool that writes CRLF line ends is the same truth.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = path + ":" + std::to_string(line_number) + ": ";
        // Once the header is seen, a line starting with "# " is parsed as a row and fails.
        if (line.rfind("# ", 0) == 0 && !header_seen) {
            if (!read_comment(line, load.truth)) {
                load.error = where + "bad IMU error line";
                return load;
            }
        } else if (!header_seen) {
            if (line != truth_header) {
                load.error = where + "not a drive truth header";
                return load;
            }
            header_seen = true;
        } else {
            TruthRow row;
            if (!read_row(line, row)) {
                load.error = where + "expected 11 numbers";
                return load;
            }
            load.truth.rows.push_back(row);
        }
    }
    // An empty file or one with only comments ends here; a header without rows loads successfully.
    if (!header_seen) {
        load.error = path + ": not a drive truth file (no header)";
        return load;
    }
    load.ok = true;
    return load;
}

}  // namespace drivegen
