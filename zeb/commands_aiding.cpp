/*
 * Fixes the payload layout of the three aiding echoes. Each insert and extract pair lists the same
 * members in the same order, the time first and the valid flags last, so a change to one list
 * needs the same change in its twin. The flags travel as a plain value: axes they mark as ignored
 * are still written and read.
 */
#include "zeb/commands_aiding.h"

namespace zeb::commands_aiding {

void PosLlh::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time, frame_id, latitude, longitude, height, uncertainty,
                         valid_flags);
}

void PosLlh::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time, frame_id, latitude, longitude, height, uncertainty,
                          valid_flags);
}

void VelNed::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time, frame_id, velocity, uncertainty, valid_flags);
}

void VelNed::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time, frame_id, velocity, uncertainty, valid_flags);
}

void HeadingTrue::insert(velkor::Serializer& serializer) const {
    velkor::insert_items(serializer, time, frame_id, heading, uncertainty, valid_flags);
}

void HeadingTrue::extract(velkor::Serializer& serializer) {
    velkor::extract_items(serializer, time, frame_id, heading, uncertainty, valid_flags);
}

}  // namespace zeb::commands_aiding
