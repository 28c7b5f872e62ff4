#pragma once

#include <signal.h>

#include <string>

namespace safe_files {

// Temporary output files that must not outlive the process when it is interrupted: a program
// that calls remove_temporaries_on_interrupt() has every temporary registered here removed on
// SIGINT, SIGTERM, SIGHUP or SIGPIPE (its output piped into a reader that has gone), and then
// ends as the signal would have ended it. Registration is
// done by OutputTarget; a program that installs nothing keeps the default signal actions.
void remove_temporaries_on_interrupt();

// Holds those signals back while it lives, so that making a temporary file and
// registering it (or renaming and unregistering it) is one step to the handler: a signal that
// comes in between is delivered when the step is done.
class SignalsHeldBack {
  public:
    SignalsHeldBack();
    ~SignalsHeldBack();
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

  private:
    sigset_t previous_;
};

// A handle for one registered name; -1 when every slot is taken (the file is then not removed
// on a signal, which costs a stray temporary file, never an output).
int register_temporary(const std::string& path);
void unregister_temporary(int handle);

}  // namespace safe_files
