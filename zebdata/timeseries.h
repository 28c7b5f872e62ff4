#pragma once

// One kind of recorded or simulated data: samples stamped with a time in seconds, kept in strictly
// ascending time order. Samples nearly always arrive, and are looked up, in ascending time, so
// the series keeps two cursors (an insert hint and a read index) from which every search starts:
// in-order use costs constant time per call, out-of-order use still gives the right answer.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "zeb/packet.h"
#include "zebdata/arrival_order.h"

template <class T>
struct Timeseries {
    // Near the last lookup position; always 0 or below the number of samples.
    uint64_t read_index = 0;
    // Strictly ascending by time, no two samples share a time. Public: the reader appends records
    // to the last list sample directly, and the writer and plug-ins walk it.
    std::vector<std::pair<double, T>> samples;
    // Where the last add_entry stopped; read only while samples is not empty.
    size_t insert_hint = 0;

    // Ordered insert. False when a sample with exactly this time exists (the stored value is
    // kept) or when the time is not a number: a NaN key could never be ordered or found again.
    // While arrivals are open (see begin_arrivals) the sample is appended instead, and the
    // result says only that it was taken in.
    bool add_entry(double time, const T& value) {
        if (std::isnan(time)) return false;
        if (arriving_) {
            if (samples.empty() || time > samples[latest_].first) {
                latest_ = samples.size();
            } else {
                disordered_ = true;
                if (time < samples[latest_].first) ran_backwards_ = true;
                if (time == samples[latest_].first) repeated_ = true;
            }
            samples.emplace_back(time, value);
            return true;
        }
        if (samples.empty()) {
            samples.emplace_back(time, value);
            insert_hint = 0;
            return true;
        }
        const size_t position = insert_position(time);
        insert_hint = position;
        if (position < samples.size() && samples[position].first == time) return false;
        samples.emplace(samples.begin() + static_cast<std::ptrdiff_t>(position), time, value);
        return true;
    }

    // Whole-packet series take the packet's view; the sample keeps its own copy of the bytes.
    bool add_entry(double time, const zeb_packet_view& packet) requires
        std::is_constructible_v<T, const zeb_packet_view&> {
        return add_entry(time, T(packet));
    }

    // Loading a recording: samples are appended in arrival order and put in time order once, by
    // finish_arrivals, so that a recording whose times run backwards costs n log n instead of a
    // shift of the series per sample. The result is what ordered inserts would have given: of
    // samples with equal times the first to arrive stays. Meanwhile the series must be read
    // only through latest() and empty(); samples may be out of order.
    void begin_arrivals() {
        arriving_ = true;
        disordered_ = false;
        ran_backwards_ = false;
        repeated_ = false;
        latest_ = samples.empty() ? 0 : samples.size() - 1;
    }
    void finish_arrivals() {
        if (!arriving_) return;
        arriving_ = false;
        if (disordered_) put_arrivals_in_order();
        disordered_ = false;
        insert_hint = samples.empty() ? 0 : samples.size() - 1;
    }
    // The sample with the greatest time (the last one in time order), also while arrivals are
    // open; the series must not be empty.
    std::pair<double, T>& latest() { return arriving_ ? samples[latest_] : samples.back(); }
    const std::pair<double, T>& latest() const {
        return arriving_ ? samples[latest_] : samples.back();
    }
    bool empty() const { return samples.empty(); }
    // Whether the last arrivals came earlier than a sample before them: the order put right
    // hides that the source's time ran backwards (a repeated time is no step back).
    bool arrivals_ran_backwards() const { return ran_backwards_; }
    // Whether an arrival came at the time of the latest sample before it: the order put right
    // keeps the first of the two and drops the other.
    bool arrivals_repeated_a_time() const { return repeated_; }

    double time_at_index(uint64_t i) const { return checked(i).first; }
    T* value_at_index(uint64_t i) { return &checked_mutable(i).second; }
    const T* value_at_index(uint64_t i) const { return &checked(i).second; }
    uint64_t size() const { return samples.size(); }

    // The hint is left as it is: add_entry never reads it on an empty series.
    void clear() {
        samples.clear();
        read_index = 0;
        latest_ = 0;
    }

  private:
    bool arriving_ = false;
    bool disordered_ = false;     // an arrival was not later than every sample before it
    bool ran_backwards_ = false;  // an arrival was earlier than a sample before it
    bool repeated_ = false;       // an arrival had the time of the latest sample before it
    size_t latest_ = 0;           // while arriving: index of the sample with the greatest time

    void put_arrivals_in_order() {
        std::vector<double> times;
        times.reserve(samples.size());
        for (const auto& sample : samples) times.push_back(sample.first);
        std::vector<std::pair<double, T>> ordered;
        ordered.reserve(samples.size());
        for (std::size_t i : zebdata::arrival_order(times)) ordered.push_back(std::move(samples[i]));
        samples = std::move(ordered);
    }

    // First position whose time is not less than `time`, searched from the hint: forward over
    // earlier samples, then back over samples at or after the time.
    size_t insert_position(double time) const {
        size_t current = insert_hint < samples.size() ? insert_hint : samples.size() - 1;
        while (current + 1 < samples.size() && time > samples[current + 1].first) ++current;
        size_t candidate = current + 1;
        while (candidate > 0 && time <= samples[candidate - 1].first) --candidate;
        return candidate;
    }

    const std::pair<double, T>& checked(uint64_t i) const {
        if (i >= samples.size()) throw std::out_of_range("invalid vector subscript");
        return samples[static_cast<size_t>(i)];
    }
    std::pair<double, T>& checked_mutable(uint64_t i) {
        if (i >= samples.size()) throw std::out_of_range("invalid vector subscript");
        return samples[static_cast<size_t>(i)];
    }
};

// Exact-time lookup starting at the series' read index. A lookup that runs off the end leaves the
// read index where it was, so a later lookup of an earlier time does not have to walk back far.
template <class T>
T* find_sample_at(double t, Timeseries<T>* series) {
    if (series == nullptr || series->samples.empty()) return nullptr;
    auto& samples = series->samples;
    size_t i = static_cast<size_t>(series->read_index);
    if (i >= samples.size()) i = samples.size() - 1;
    while (i > 0 && samples[i].first > t) --i;
    for (; i < samples.size(); ++i) {
        if (samples[i].first == t) {
            series->read_index = i;
            return &samples[i].second;
        }
        if (samples[i].first > t) {
            series->read_index = i;
            return nullptr;
        }
    }
    return nullptr;
}
