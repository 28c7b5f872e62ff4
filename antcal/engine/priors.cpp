/*
 * Writes and reads the priors block as raw memory, so a change to the order or type of the
 * struct's fields changes the file format too.
 */
#include "antcal/engine/priors.h"

#include <cstring>
#include <fstream>

namespace AntCal {

bool write_priors_file(const AntCalPriors& priors, const std::string& path, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = path + ": cannot create the tuning block file";
        return false;
    }
    file.write(reinterpret_cast<const char*>(&priors), sizeof priors);
    file.close();
    // Checked after the close, since buffered bytes may fail only when they are flushed.
    if (!file) {
        error = path + ": cannot write the tuning block file";
        return false;
    }
    return true;
}

bool read_priors_file(AntCalPriors& priors, const std::string& path, std::string& error,
                      std::size_t* bytes_read) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot open the tuning block file";
        return false;
    }
    char bytes[sizeof(AntCalPriors)];
    file.read(bytes, sizeof bytes);
    const auto got = static_cast<std::size_t>(file.gcount());
    // A file of 96 bytes replaces the arms and biases and leaves the sigmas; an empty one changes
    // nothing and still returns true.
    std::memcpy(&priors, bytes, got);
    if (bytes_read != nullptr) *bytes_read = got;
    return true;
}

}  // namespace AntCal
