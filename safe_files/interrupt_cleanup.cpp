#include "safe_files/interrupt_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace safe_files {

namespace {

// The handler may only touch what is fixed in memory and lock-free: a slot's name is written
// before the slot is marked in use, and the handler reads only slots marked so.
constexpr int slot_count = 16;

struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
    char path[PATH_MAX] = {};
};

Slot slots[slot_count];

void remove_and_end(int signal_number) {
    for (Slot& slot : slots) {
        if (slot.state.load() == 2) ::unlink(slot.path);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// SIGPIPE too: a program piped into `head -1` is ended by it at its next line of output, and
// must leave no temporary behind then either.
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : cleanup_signals) sigaddset(&set, signal_number);
    return set;
}

}  // namespace

SignalsHeldBack::SignalsHeldBack() {
    const sigset_t held = interrupt_signals();
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeldBack::~SignalsHeldBack() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void remove_temporaries_on_interrupt() {
    static_assert(std::atomic<int>::is_always_lock_free);
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal_number : cleanup_signals) ::sigaction(signal_number, &action, nullptr);
}

int register_temporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < slot_count; ++i) {
        int expected = 0;
        if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(2);
        return i;
    }
    return -1;
}

void unregister_temporary(int handle) {
    if (handle >= 0 && handle < slot_count) slots[handle].state.store(0);
}

}  // namespace safe_files
