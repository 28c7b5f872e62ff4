#pragma once

#include <stdexcept>
#include <string>

namespace runner {

// The problem and the file it concerns, for the one error line a program prints.
class RunError : public std::runtime_error {
  public:
    RunError(std::string file, const std::string& problem)
        : std::runtime_error(problem), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

  private:
    std::string file_;
};

}  // namespace runner
