#pragma once

// Building blocks of the decoders. A packet's fields are gathered first and stored once the
// packet's time key is settled: single fields keep the value of their last occurrence, list
// fields collect every record of the packet.

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "zeb/field_view.h"
#include "zeb/serializer.h"
#include "zebdata/timeseries.h"

// Decodes as far as the payload goes: a short field leaves the trailing members as they were.
template <class T>
void decode_field(T& value, const zeb_field_view& field) {
    velkor::Serializer s{field.payload, field.payload_length, 0};
    value.extract(s);
}

template <class T>
T decode_record(const zeb_field_view& field) {
    T record{};
    decode_field(record, field);
    return record;
}

template <class T>
struct SingleSlot {
    uint8_t descriptor;
    Timeseries<T>* series;
    T value{};  // zero until the first occurrence; later occurrences decode over it
    bool seen = false;

    bool take(const zeb_field_view& field) {
        if (field.field_descriptor != descriptor) return false;
        decode_field(value, field);
        seen = true;
        return true;
    }
    void store_at(double key) {
        if (seen) series->add_entry(key, value);
    }
    // A field of a packet without a time: under no time (-1) while the series holds nothing
    // there or the set has no time yet; a later value that differs from the latest one (a
    // receiver's leap seconds going from 18 to 19) under the set's latest time, where the
    // writer puts it back, instead of being dropped as a second sample under -1.
    void store_untimed(double latest_time) {
        if (!seen) return;
        const bool untimed_taken = !series->empty() && series->samples.front().first == -1.0;
        if (!untimed_taken || latest_time == -1.0) {
            series->add_entry(-1.0, value);
            return;
        }
        if (series->latest().second == value) return;
        series->add_entry(latest_time, value);
    }
};

template <class T>
struct ListSlot {
    uint8_t descriptor;
    Timeseries<std::vector<T>>* series;
    std::vector<T> records{};
    bool seen = false;

    bool take(const zeb_field_view& field) {
        if (field.field_descriptor != descriptor) return false;
        records.push_back(decode_record<T>(field));
        seen = true;
        return true;
    }
    // A packet split by the writer carries the rest of a list under the same time: the records
    // join the sample already there rather than being dropped.
    void store_at(double key) {
        if (!seen) return;
        if (key != -1.0 && !series->empty() && series->latest().first == key) {
            auto& list = series->latest().second;
            list.insert(list.end(), records.begin(), records.end());
            return;
        }
        series->add_entry(key, records);
    }
};

template <class T>
SingleSlot<T> single(uint8_t descriptor, Timeseries<T>& series) {
    return SingleSlot<T>{descriptor, &series};
}

template <class T>
ListSlot<T> list(uint8_t descriptor, Timeseries<std::vector<T>>& series) {
    return ListSlot<T>{descriptor, &series};
}

// A fixed group of slots, matched against each field of a packet in turn.
template <class... Slots>
class SlotGroup {
  public:
    explicit SlotGroup(Slots... slots) : slots_(slots...) {}

    bool take(const zeb_field_view& field) {
        return std::apply([&](auto&... slot) { return (slot.take(field) || ...); }, slots_);
    }
    void store_at(double key) {
        std::apply([&](auto&... slot) { (slot.store_at(key), ...); }, slots_);
    }
    void store_untimed(double latest_time) {
        std::apply([&](auto&... slot) { (slot.store_untimed(latest_time), ...); }, slots_);
    }

  private:
    std::tuple<Slots...> slots_;
};

// GPS time in seconds: weeks since 1980 × 604800 + time of week. Valid flags are not consulted.
inline double gps_seconds(uint16_t week_number, double tow) {
    return static_cast<double>(week_number) * 604800.0 + tow;
}

template <class Stamp>
double gps_seconds(const Stamp& stamp) {
    return gps_seconds(stamp.week_number, stamp.tow);
}

// A time of week that can be a time: finite and within the week. Anything else (a damaged
// field that passed the checksum, 1e300, infinity, NaN) must never become a time key: one such
// key would stretch every span computed from the recording.
inline bool possible_time_of_week(double tow) { return tow >= 0.0 && tow <= 604800.0; }

template <class Stamp>
bool possible_time(const Stamp& stamp) {
    return possible_time_of_week(stamp.tow);
}

template <class T>
std::optional<double> last_time(const Timeseries<T>& series) {
    if (series.empty()) return std::nullopt;
    return series.latest().first;
}
