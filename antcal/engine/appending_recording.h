#pragma once
// A run file that grows while the run goes: what a store has gathered is appended to the file as
// ZEB packets and the store is emptied. A run cut off (a killed host, a power cut) so leaves a
// recording that reads back up to its last append, and a run holds only what it gathered since
// then, however long the drive.
//
// The store must hold whole packets only: a sample whose set's time field went out with an
// earlier append would be written without it (see `move_before`).

#include <cstdio>
#include <string>

#include "zebdata/zeb_data.h"

namespace AntCal {

class AppendingRecording {
  public:
    AppendingRecording() = default;
    ~AppendingRecording();
    AppendingRecording(const AppendingRecording&) = delete;
    AppendingRecording& operator=(const AppendingRecording&) = delete;

    // Creates the file (replacing an older one); false when it cannot be created. One object
    // serves one file: a failure, once, makes `close` report it.
    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr; }
    // Appends what `store` holds and empties it; false when the file is not open or a write
    // failed (the store is emptied all the same: the run goes on without its file).
    bool append(ZEB_Data& store);
    // False when any write, or the close, failed.
    bool close();
    const std::string& path() const { return path_; }

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

// Moves the samples of `from` that are older than their set's newest time field into `to`: the
// packets that are whole while the newest one of each set may still be arriving field by field.
// Covers the sets the live field handlers fill (sensor, GNSS 1 and 2, device filter).
void move_before_newest_packets(ZEB_Data& from, ZEB_Data& to);

}  // namespace AntCal
