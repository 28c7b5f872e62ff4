#pragma once
// The priors of a run (lever arms, IMU biases and their sigmas), the engine's result block of the
// same layout, and the run's tuning block file ".bin.cfg": this block written raw, 192 bytes,
// little-endian, no header. Its order differs from the settings record's.

#include <cstddef>
#include <cstdint>
#include <string>

namespace AntCal {

struct AntCalPriors {
    double arm1[3] = {0.0, 0.0, 0.0};                                  // 0: m
    double arm2[3] = {0.0, 0.0, 0.0};                                  // 24: m
    double accel_bias[3] = {0.0, 0.0, 0.0};                            // 48: m/s²
    double gyro_bias[3] = {0.0, 0.0, 0.0};                             // 72: rad/s
    double arm1_sigma[3] = {0.1, 0.1, 0.1};                            // 96: m
    double arm2_sigma[3] = {0.1, 0.1, 0.1};                            // 120: m
    double accel_bias_sigma[3] = {0.0098, 0.0098, 0.0098};             // 144: m/s²
    double gyro_bias_sigma[3] = {0.00017453, 0.00017453, 0.00017453};  // 168: rad/s
};
static_assert(sizeof(AntCalPriors) == 192);

inline constexpr size_t kPriorsFileSize = sizeof(AntCalPriors);

// Writes the block to `path`, replacing an older file. False, with `error` naming the file,
// when it cannot be written whole.
bool write_priors_file(const AntCalPriors& priors, const std::string& path, std::string& error);

// Reads the block from `path` into `priors`: the bytes the file holds, up to the block's size,
// replace the start of the block and the rest keeps its values, so a file cut short still
// gives what it has. `bytes_read` (when given) receives how many bytes were taken. False, with
// `error` naming the file, only when it cannot be opened.
bool read_priors_file(AntCalPriors& priors, const std::string& path, std::string& error,
                      std::size_t* bytes_read = nullptr);

}  // namespace AntCal
