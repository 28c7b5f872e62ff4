/*
 * Resets a store through its series walk and turns an out-of-range receiver number into an
 * exception.
 */
#include "zebdata/zeb_data.h"

#include <stdexcept>

void ZEB_Data::clear() {
    statistics = DataStatistics{};
    for_each_series([](auto& series) { series.clear(); });
}

int ZEB_Data::receiver_index(int receiver) {
    if (receiver < 0 || receiver >= kGnssReceiverCount) throw std::out_of_range("invalid vector subscript");
    return receiver;
}
