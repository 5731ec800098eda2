/*
 * A scope guard that blocks the job-control signals SIGTSTP, SIGTTIN, SIGTTOU and SIGCONT on the
 * calling thread only, and restores that thread's earlier mask when it is destroyed.
 */
#include "velquor/background_thread.hpp"

#include <pthread.h>

namespace velquor {

JobControlSignalsBlocked::JobControlSignalsBlocked() noexcept {
    sigset_t job_control;
    sigemptyset(&job_control);
    for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&job_control, sig);
    (void)::pthread_sigmask(SIG_BLOCK, &job_control, &before_);
}

JobControlSignalsBlocked::~JobControlSignalsBlocked() { (void)::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace velquor
