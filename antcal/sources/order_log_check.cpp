#include "antcal/sources/order_log_check.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "antcal/sources/little_endian.h"

namespace AntCal {
namespace {

constexpr std::streamsize kRecordSize = 34;
constexpr std::streamsize kTrailerSize = 41;

// Why one record cannot have been written by the stream transfer: it names its present sources
// once each, in the slots of the present ones, with finite times in ascending order and zeros in
// the unused slots.
std::string record_problem(const unsigned char (&record)[kRecordSize]) {
    const unsigned flags = static_cast<unsigned>(get_le(record, 2));
    if ((flags & 0xF0u) != 0) return "unknown flag bits";
    int present = 0;
    for (int k = 0; k < 4; ++k) present += (flags >> k) & 1u;
    unsigned named = 0;
    double times[4];
    for (int i = 0; i < 4; ++i) {
        const unsigned source = (flags >> (8 + 2 * i)) & 3u;
        const uint64_t bits = get_le(record + 2 + 8 * i, 8);
        std::memcpy(&times[i], &bits, sizeof bits);
        if (i >= present) {
            if (source != 0 || times[i] != 0.0) return "data in an unused slot";
            continue;
        }
        if ((flags & (1u << source)) == 0 || (named & (1u << source)) != 0)
            return "a source named that is not present, or named twice";
        named |= 1u << source;
        if (!std::isfinite(times[i])) return "a receive time that is not a finite number";
        if (i > 0 && times[i] < times[i - 1]) return "receive times out of order";
    }
    return {};
}

std::string trailer_problem(std::istream& file, uint64_t records) {
    unsigned char trailer[kTrailerSize + 1] = {};
    file.read(reinterpret_cast<char*>(trailer), sizeof trailer);
    const std::streamsize got = file.gcount();
    if (trailer[0] != 0) return "its trailer does not start with a zero byte";
    if (got > kTrailerSize) return "bytes follow its trailer";
    // A trailer cut off is a log cut short: the replay's own check reports it.
    if (got == kTrailerSize && get_le(trailer + 1, 8) != records)
        return "its trailer counts " + std::to_string(get_le(trailer + 1, 8)) +
               " records, the file holds " + std::to_string(records);
    return {};
}

}  // namespace

std::string order_log_problem(std::istream& file) {
    uint64_t records = 0;
    for (;;) {
        unsigned char record[kRecordSize] = {};
        const std::streampos start = file.tellg();
        file.read(reinterpret_cast<char*>(record), sizeof record);
        const std::streamsize got = file.gcount();
        if (got == 0) return records == 0 ? "is empty" : std::string();
        // A record always names a source: a first byte without one starts the trailer.
        if ((record[0] & 0x0F) == 0) {
            file.clear();
            file.seekg(start);
            return trailer_problem(file, records);
        }
        // The last record cut off is a log cut short, once a whole record came before it: a
        // run writes its log a second of records at a time, so a file shorter than one record
        // (a note of a few bytes) was never written by one.
        if (got < kRecordSize)
            return records > 0 ? std::string()
                               : "holds " + std::to_string(got) +
                                     " bytes, less than one record of 34 bytes";
        const std::string problem = record_problem(record);
        if (!problem.empty()) return "record " + std::to_string(records + 1) + " holds " + problem;
        ++records;
    }
}

}  // namespace AntCal
