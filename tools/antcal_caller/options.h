#pragma once
// The caller's options file: a JSON object whose keys fill the calibration's settings record.
// Every key is optional; every value is checked before the run, so that a value no vehicle or
// IMU can have is refused by its key instead of spoiling the run.

#include <string>

#include "antcal/api/antcal_api.h"

namespace antcal_caller {

using Settings = AntCal::AntLeverCal::Settings;

// The defaults: automatic initialisation, both receivers, zero priors with loose sigmas, no run
// files.
void default_settings(Settings& settings);

// Reads the options file at `path` into `settings`. False, with `error` naming the problem (the
// file's, or the key's and what it must be), when the file cannot be read or a value is refused.
bool load_options(const std::string& path, Settings& settings, std::string& error);

}  // namespace antcal_caller
