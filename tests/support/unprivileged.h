// SPDX-License-Identifier: MIT
#pragma once
// Permission tests as root: root may write anywhere, so a refusal that a
// user would meet never happens to it. The check runs in a child that, when
// the tests run as root (as CI runs them), first becomes nobody.

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

inline constexpr uid_t nobody = 65534;
inline constexpr gid_t nogroup = 65534;
// The child's exit status when it could not give up root.
inline constexpr int still_root = 250;

// Runs `check` in a forked child without root's rights and returns what it
// returned (0 to 249), still_root, or -1 when the child died otherwise.
inline int run_unprivileged(const std::function<int()>& check)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0))
            _exit(still_root);
        if (geteuid() == 0 || getuid() == 0)
            _exit(still_root);
        _exit(check());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace test_support
