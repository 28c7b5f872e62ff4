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
    if (!file) {
        error = path + ": cannot write the tuning block file";
        return false;
    }
    return true;
}

bool read_priors_file(AntCalPriors& priors, const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot open the tuning block file";
        return false;
    }
    char bytes[sizeof(AntCalPriors) + 1];
    file.read(bytes, sizeof bytes);
    const std::streamsize got = file.gcount();
    if (got < static_cast<std::streamsize>(sizeof(AntCalPriors))) {
        error = path + ": tuning block file holds " + std::to_string(got) + " bytes, not " +
                std::to_string(sizeof(AntCalPriors));
        return false;
    }
    std::memcpy(&priors, bytes, sizeof priors);
    return true;
}

}  // namespace AntCal
