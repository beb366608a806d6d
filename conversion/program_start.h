// SPDX-License-Identifier: MIT
#pragma once
// What both programs do first in main, before any thread or file exists.

namespace conversion {

// Makes sure descriptors 0, 1 and 2 are open, as gnulib's stdopen does: a
// closed one is opened on /dev/null, the other way round (standard input
// write-only, the outputs read-only), so that using it fails plainly.
// Otherwise the first file the program opens would take that number, and
// its messages would land in a bitmap, or "-" would read another file.
// False when /dev/null cannot be opened.
bool open_standard_descriptors();

// Has every catchable signal whose default action ends the program (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU and
// the like, and the real-time ones) remove the temporary files that writes
// in progress hold (remove_temporary_files), and then end the program by
// the same signal, as the shell expects. While one is handled, the others
// and further copies of it wait. A signal that is ignored (nohup) stays
// ignored. Threads that write should block these signals, so that the
// handler runs on one that does not write.
void remove_temporary_files_on_signals();

}  // namespace conversion
