#pragma once

// Framing of a ZEB recording: finds packets in a byte stream, checks them, counts what it saw and
// hands each good packet to the decoder of its descriptor set. load_binary_file opens the file and
// calls this; the fuzz target calls it on bytes in memory.

#include <cstdint>
#include <cstdio>

#include "zebdata/zeb_data.h"

// Reads `file` from its current position to its end. `file_size` is the size used for progress
// (0 when unknown: no progress is reported).
void read_recording(ZEB_Data& store, std::FILE* file, uint64_t file_size,
                    const ProgressFunction& progress);
