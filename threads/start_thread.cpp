// SPDX-License-Identifier: MIT
#include "start_thread.h"

#include <pthread.h>

namespace threads {

SignalsBlocked::SignalsBlocked()
{
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&blocked, fault);
    // The mask in force before goes to previous_, so the destructor puts back exactly that, and
    // signals the caller had already blocked stay blocked.
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

SignalsBlocked::~SignalsBlocked()
{
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace threads
