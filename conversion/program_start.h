// SPDX-License-Identifier: MIT
#pragma once
// What both programs do first in main, before any thread or file exists.

namespace conversion {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE then remove the temporary files that
// writes in progress hold (remove_temporary_files), and end the program by
// the same signal, as the shell expects. A signal that is ignored (nohup)
// stays ignored. Threads that write should block these signals, so that the
// handler runs on one that does not write.
void remove_temporary_files_on_signals();

}  // namespace conversion
