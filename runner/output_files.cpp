#include "runner/output_files.h"

#include <charconv>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace runner {

namespace {

using json = nlohmann::json;

// The device's writer reuses one value per record for the four lists: it starts as null and
// is cleared between lists, so an empty first list is written as null and an empty later
// list after a non-empty one as []. Readers of existing files rely on that shape.
void append_lists(json& data, const brantel_gnss_ins::ResidualRecord& record) {
    json list;
    auto append = [&](const char* key, const std::vector<float>& values) {
        list.clear();
        for (float v : values) list.push_back(static_cast<double>(v));
        data[key].push_back(list);
    };
    append("measurement_errors", record.measurement_errors);
    append("whitened_measurement_errors", record.whitened_measurement_errors);
    append("raw_residuals", record.raw_residuals);
    append("adaptive_residuals", record.adaptive_residuals);
}

json entry_of(const brantel_gnss_ins::ResidualKey& key,
              const std::vector<brantel_gnss_ins::ResidualRecord>& records) {
    json entry;
    entry["source_id"] = static_cast<unsigned>(key.source_id);
    entry["type_id"] = static_cast<unsigned>(key.type_id);
    if (key.subgroup_label != 0) entry["subgroup_label"] = key.subgroup_label;
    json data;
    for (const auto& record : records) {
        data["active"].push_back(record.active ? 1U : 0U);
        data["internal_timestamps_ns"].push_back(record.internal_timestamps_ns);
        data["external_timestamps_ns"].push_back(record.external_timestamps_ns);
        append_lists(data, record);
    }
    entry["data"] = data;
    return entry;
}

// Shortest fixed notation that reads back as the same double: 1400000000.12, not 1.4e+09.
std::string exact_seconds(double value) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc{}) {
        std::ostringstream fallback;
        fallback << value;
        return fallback.str();
    }
    return std::string(buffer, result.ptr);
}

}  // namespace

json residuals_json(const brantel_gnss_ins::ResidualLog& log) {
    json root;
    for (const auto& [key, records] : log) root.push_back(entry_of(key, records));
    return root;
}

// Writes the whole file through `write`; false when it could not be opened or written to the
// end (errno then holds the system's reason where there was one).
template <class Write>
bool write_whole_file(const std::string& path, Write&& write) {
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) return false;
    write(file);
    file.close();
    return !file.fail();
}

std::string debug_csv_row(const BrantelSimulation::DebugRow& row) {
    std::ostringstream line;
    line << exact_seconds(row[0]) << ", " << exact_seconds(row[1]);
    for (std::size_t k = 2; k < row.size(); ++k) line << ", " << row[k];
    return line.str();
}

bool write_residuals_json(const BrantelSimulation& simulation, const std::string& path) {
    return write_whole_file(path, [&](std::ofstream& file) {
        // Streamed as it is formatted (the stream's width is the indent): a long drive's
        // residuals run to tens of megabytes, which a string of the whole file first would copy
        // each time it grew.
        file << std::setw(4) << residuals_json(simulation.nav().residual_log) << '\n';
    });
}

bool write_debug_csv(const BrantelSimulation& simulation, const std::string& path) {
    return write_whole_file(path, [&](std::ofstream& file) {
        file << debug_csv_header << '\n';
        const auto& rows = simulation.debug_data();
        const std::size_t count = rows.size();
        for (std::size_t i = 0; i < count; ++i) file << debug_csv_row(rows.at(i)) << '\n';
    });
}

}  // namespace runner
