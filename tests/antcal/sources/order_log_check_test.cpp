/*
 * Feeds hand-made bytes to order_log_problem and compares its answer word for word, an empty
 * answer meaning that the log can be replayed. Log builds the bytes by chained calls, flags packs
 * a record's flag bits, and problem_of wraps the result in a stream. Logs that merely end early
 * after a whole record are accepted; other damage is named by its cause.
 */
#include "antcal/sources/order_log_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace AntCal {
namespace {

// Bytes of an order log, written by hand from its layout: 2 bytes of flags and four float64
// per record, then a zero byte and five uint64 counts.
struct Log {
    std::string bytes;
    // Adds 2 + 4 * 8 = 34 bytes; times that are not given are written as 0, as an unused slot must
    // be.
    Log& record(uint16_t flags, std::vector<double> times) {
        put(flags, 2);
        times.resize(4, 0.0);
        for (double t : times) {
            uint64_t bits = 0;
            std::memcpy(&bits, &t, sizeof bits);
            put(bits, 8);
        }
        return *this;
    }
    // Adds 1 + 5 * 8 = 41 bytes with one number in all five counts. Only the record count matters
    // here: the whole log below holds a single filter entry, yet passes with 3 everywhere.
    Log& trailer(uint64_t records, uint8_t first_byte = 0) {
        bytes.push_back(static_cast<char>(first_byte));
        put(records, 8);
        for (int i = 0; i < 4; ++i) put(records, 8);
        return *this;
    }
    Log& raw(const std::string& more) {
        bytes += more;
        return *this;
    }
    void put(uint64_t value, int count) {
        // Lowest byte first on every machine: 0x0309 in 2 bytes becomes 09 03.
        for (int b = 0; b < count; ++b) bytes.push_back(static_cast<char>(value >> (8 * b)));
    }
};

// Flags of a record: presence bits, then the source numbers in receive order.
constexpr uint16_t flags(unsigned present, unsigned s0 = 0, unsigned s1 = 0, unsigned s2 = 0) {
    // Two bits for each source number, from bit 8 up: flags(0x9, 3, 0) is 0x0309, sources 0 and 3
    // present and 3 received first.
    return static_cast<uint16_t>(present | (s0 << 8) | (s1 << 10) | (s2 << 12));
}

std::string problem_of(const std::string& bytes) {
    std::istringstream file(bytes);
    return order_log_problem(file);
}

TEST(OrderLogCheck, TellsAnOrderLogFromWhatIsNone) {
    // Sensor and device filter, the filter first; then the sensor alone; then three sources.
    const Log two = Log{}.record(flags(0x9, 3, 0), {10.1, 10.2}).record(flags(0x1, 0), {10.3});
    // Extends a copy, so two keeps its two records and a bad one added to it later is reported as
    // record 3.
    const Log three = Log{two}.record(flags(0x7, 2, 0, 1), {10.4, 10.4, 10.5});
    // 3 * 34 + 41 = 143 bytes. Cut by 5, it leaves 36 after the records, enough for a fourth of
    // 34, yet these must not be reported as a bad record.
    const std::string whole = Log{three}.trailer(3).bytes;
    const double nan = std::nan("");
    struct Case {
        const char* what;
        // Not a C string, because the logs contain zero bytes.
        std::string bytes;
        const char* problem;  // empty: can be replayed
    } cases[] = {
        {"whole log", whole, ""},
        {"no trailer: cut short, replayed as far as it goes", three.bytes, ""},
        {"last record cut off", three.bytes + std::string(10, '\x01'), ""},
        {"trailer cut off", whole.substr(0, whole.size() - 5), ""},
        {"only a trailer: a run without data", Log{}.trailer(0).bytes, ""},
        {"empty file", "", "is empty"},
        {"eight bytes: less than one record",
         std::string("\x01\x02\x03\x04"
                     "abcd"),
         "holds 8 bytes, less than one record of 34 bytes"},
        {"a first record cut off", Log{}.record(flags(0x1, 0), {1.0}).bytes.substr(0, 20),
         "holds 20 bytes, less than one record of 34 bytes"},
        {"notes sharing the name", "notes of the drive: antennas on the roof rack\n",
         "record 1 holds unknown flag bits"},
        {"a source named that is not present", Log{two}.record(flags(0x1, 2), {1.0}).bytes,
         "record 3 holds a source named that is not present, or named twice"},
        {"a source named twice", Log{}.record(flags(0x3, 1, 1), {1.0, 2.0}).bytes,
         "record 1 holds a source named that is not present, or named twice"},
        {"data in an unused slot", Log{}.record(flags(0x1, 0), {1.0, 2.0}).bytes,
         "record 1 holds data in an unused slot"},
        {"a time that is not a number", Log{}.record(flags(0x1, 0), {nan}).bytes,
         "record 1 holds a receive time that is not a finite number"},
        {"times out of order", Log{}.record(flags(0x3, 0, 1), {2.0, 1.0}).bytes,
         "record 1 holds receive times out of order"},
        {"trailer counting other records", Log{three}.trailer(4).bytes,
         "its trailer counts 4 records, the file holds 3"},
        {"bytes after the trailer", whole + "x", "bytes follow its trailer"},
        {"trailer without its zero byte", Log{three}.trailer(3, 0x10).bytes,
         "its trailer does not start with a zero byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(problem_of(c.bytes), c.problem) << c.what;
}

}  // namespace
}  // namespace AntCal
