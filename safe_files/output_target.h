#pragma once

#include <string>

namespace safe_files {

// True when two file names reach one file: the same device and inode when both exist (so a
// symlink, a hard link, "./" or an absolute spelling all count), otherwise the same absolute
// path once symlinks and "." and ".." are resolved. An empty name reaches no file.
bool same_file(const std::string& a, const std::string& b);

// True when the name is an existing file that is neither a regular file nor a folder: a
// device such as /dev/null, a pipe, a socket.
bool is_special_file(const std::string& name);

// One output file written so that a failure never leaves half a file behind or costs the
// previous good one: a regular file (or a name not taken yet) is written to a temporary file
// beside it, which commit renames over the target only when everything is written. A character
// device (/dev/null) is written directly. A symlink keeps pointing where it did; the file it
// names is replaced, or made when the link dangles. The temporary file is registered for
// removal on an interrupt (see interrupt_cleanup.h).
class OutputTarget {
  public:
    explicit OutputTarget(std::string target);
    ~OutputTarget();  // removes a temporary file that was not committed
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // False when no file can be made there (see output_file_problem; no such folder, no
    // permission): the target is then left as it was and `problem` says why.
    bool prepare();
    // The reason of the last failure of prepare or commit, empty when there was none.
    const std::string& problem() const { return problem_; }
    // Where the writer writes, after a successful prepare.
    const std::string& write_path() const { return write_path_; }
    // Puts the written file in place; false when that fails (the target is then untouched).
    bool commit();
    // Drops what was written, after a writer failed; the target stays as it was.
    void discard();

  private:
    std::string target_;
    std::string final_path_;
    std::string write_path_;
    std::string problem_;
    bool temporary_ = false;
    int registration_ = -1;
};

}  // namespace safe_files
