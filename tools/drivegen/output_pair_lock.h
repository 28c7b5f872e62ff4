#pragma once
// The recording and the truth file of a drive are put in place as a pair. Each is renamed into
// place whole, but two runs writing the same names at once could interleave their two renames
// and leave the recording of one run beside the truth of the other. The pair's renames happen
// under an exclusive lock on the folders that hold them (flock on the folder itself, so no lock
// file is left behind); a second run waits for the first to finish its pair, saying so.

#include <functional>
#include <string>
#include <vector>

namespace drivegen {

class OutputPairLock {
  public:
    OutputPairLock() = default;
    ~OutputPairLock();  // releases the folders
    OutputPairLock(const OutputPairLock&) = delete;
    OutputPairLock& operator=(const OutputPairLock&) = delete;

    // Locks the folders of both names (one lock when they share a folder), waiting for another
    // run that holds one; `on_wait` is called once before waiting. False when a folder cannot be
    // locked; `problem` then says why.
    bool lock(const std::string& recording, const std::string& truth, const std::function<void()>& on_wait);
    const std::string& problem() const { return problem_; }

  private:
    std::vector<int> folders_;
    std::string problem_;
};

// The folder whose lock guards a name: the folder of the file it ends at, a link followed.
std::string lock_folder_of(const std::string& name);

}  // namespace drivegen
