#pragma once
// Every thread besides the UI thread starts here. Stops and continues
// (SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT) are the UI thread's to handle, since
// it owns the console: a background thread blocks them, so the kernel hands
// them to the UI thread, and so do the threads a library starts from one.

#include <thread>
#include <utility>

#include <signal.h>

namespace velquor {

// Blocks the job-control signals on this thread until destroyed.
class JobControlSignalsBlocked {
public:
    JobControlSignalsBlocked() noexcept;
    ~JobControlSignalsBlocked();
    JobControlSignalsBlocked(const JobControlSignalsBlocked&) = delete;
    JobControlSignalsBlocked& operator=(const JobControlSignalsBlocked&) = delete;

private:
    sigset_t before_;
};

// std::thread(args...), the new thread born with the job-control signals
// blocked (it inherits the mask of the moment it starts).
template <class... Args>
std::thread start_background_thread(Args&&... args) {
    const JobControlSignalsBlocked blocked;
    return std::thread(std::forward<Args>(args)...);
}

}  // namespace velquor
