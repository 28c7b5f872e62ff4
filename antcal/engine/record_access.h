#pragma once
// Access to the settings record that the caller's thread and the calibration worker share. The
// record's layout is fixed, so its fields stay plain; every shared field is read and written
// through std::atomic_ref. The texts and result vectors are published under a sequence counter
// (`publication`, odd while the worker writes): a reader that copies them with `read_snapshot`
// never sees half of a text or a vector. Header only, so that an outside caller can use it.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "antcal/engine/settings.h"

namespace AntCal::record {

template <class T>
T load(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load();
}
template <class T>
void store(T& field, T value) {
    std::atomic_ref<T>(field).store(value);
}

// The worker's publication of a group of texts and vectors: the counter is odd in between.
class Publication {
  public:
    explicit Publication(AntLeverCalSettings& r) : r_(r) {
        store(r_.publication, load(r_.publication) + 1u);
    }
    ~Publication() { store(r_.publication, load(r_.publication) + 1u); }
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // At most 127 characters; the rest of the field is zeroed, so byte 127 is always 0.
    void text(char (&field)[128], std::string_view value) {
        const std::size_t n = value.size() < 127 ? value.size() : 127;
        for (std::size_t i = 0; i < 128; ++i) store(field[i], i < n ? value[i] : '\0');
    }
    void vec(double (&field)[3], const double value[3]) {
        for (int i = 0; i < 3; ++i) store(field[i], value[i]);
    }
    template <class T>
    void value(T& field, T v) {
        store(field, v);
    }

  private:
    AntLeverCalSettings& r_;
};

// What a caller polls: a consistent copy of the worker's fields.
struct Snapshot {
    int32_t state = 0;
    uint8_t started = 0;
    uint8_t finished = 0;
    float progress = 0.0f;
    char status_text[128] = {};
    char guidance_text[128] = {};
    double elapsed_time = 0.0;
    double imu_interval_mean = 0.0, imu_interval_std = 0.0;
    uint8_t gnss_fix_type[2] = {0, 0};
    double gnss_interval_mean[2] = {0.0, 0.0}, gnss_interval_std[2] = {0.0, 0.0};
    double arm[2][3] = {}, arm_sigma[2][3] = {};
    double accel_bias[3] = {}, gyro_bias[3] = {}, accel_bias_sigma[3] = {}, gyro_bias_sigma[3] = {};
    uint8_t arm_valid[2] = {0, 0};
    uint32_t epochs_due = 0, epoch_updates = 0, failed_updates = 0, refused_updates = 0;
    double last_update_time = 0.0;
    double imu_gap_at = 0.0, imu_gap_length = 0.0;
    uint8_t arm_limits = 0;
    double imu_turn = 0.0;
};

inline Snapshot read_snapshot(const AntLeverCalSettings& r) {
    Snapshot s;
    auto copy3 = [](double(&out)[3], const double(&in)[3]) {
        for (int i = 0; i < 3; ++i) out[i] = load(in[i]);
    };
    for (;;) {
        const uint32_t before = load(r.publication);
        if ((before & 1u) != 0) continue;
        s.state = load(r.state);
        s.started = load(r.started);
        s.finished = load(r.finished);
        s.progress = load(r.progress);
        for (int i = 0; i < 128; ++i) {
            s.status_text[i] = load(r.status_text[i]);
            s.guidance_text[i] = load(r.guidance_text[i]);
        }
        s.elapsed_time = load(r.elapsed_time);
        s.imu_interval_mean = load(r.imu_interval_mean);
        s.imu_interval_std = load(r.imu_interval_std);
        s.gnss_fix_type[0] = load(r.gnss1_fix_type);
        s.gnss_fix_type[1] = load(r.gnss2_fix_type);
        s.gnss_interval_mean[0] = load(r.gnss1_interval_mean);
        s.gnss_interval_std[0] = load(r.gnss1_interval_std);
        s.gnss_interval_mean[1] = load(r.gnss2_interval_mean);
        s.gnss_interval_std[1] = load(r.gnss2_interval_std);
        copy3(s.arm[0], r.arm1);
        copy3(s.arm[1], r.arm2);
        copy3(s.arm_sigma[0], r.arm1_sigma);
        copy3(s.arm_sigma[1], r.arm2_sigma);
        copy3(s.accel_bias, r.accel_bias);
        copy3(s.gyro_bias, r.gyro_bias);
        copy3(s.accel_bias_sigma, r.accel_bias_sigma);
        copy3(s.gyro_bias_sigma, r.gyro_bias_sigma);
        s.arm_valid[0] = load(r.arm1_valid);
        s.arm_valid[1] = load(r.arm2_valid);
        s.epochs_due = load(r.epochs_due);
        s.epoch_updates = load(r.epoch_updates);
        s.failed_updates = load(r.failed_updates);
        s.refused_updates = load(r.refused_updates);
        s.last_update_time = load(r.last_update_time);
        s.imu_gap_at = load(r.imu_gap_at);
        s.imu_gap_length = load(r.imu_gap_length);
        s.arm_limits = load(r.arm_limits);
        s.imu_turn = load(r.imu_turn);
        if (load(r.publication) == before) return s;
    }
}

}  // namespace AntCal::record
