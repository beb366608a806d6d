// SPDX-License-Identifier: MIT
#pragma once
// The hidden temporary names that writes in progress hold, kept where a
// signal handler can find and remove them.

#include <cerrno>
#include <cstddef>
#include <string>

namespace conversion {

struct NameSlot;

// A hidden temporary name beside a target, ".NAME.NNNNNNNNN.tmp", which
// remove_temporary_files removes for as long as it may exist, whichever
// thread made it.
class PendingName {
public:
    PendingName();
    PendingName(const PendingName&) = delete;
    PendingName& operator=(const PendingName&) = delete;
    ~PendingName() { forget(); }

    // Chooses a fresh name beside `target` (whose last component starts at
    // `name_start`) and has `make` create it, trying again while the name
    // is taken. Returns 0 or the errno value of the failure: ENOMEM without
    // the memory to keep a name, ENAMETOOLONG, or EINTR once the program
    // is ending by a signal.
    template <class Create>
    int create(const std::string& target, std::size_t name_start, const Create& make)
    {
        for (int attempt = 0;; ++attempt) {
            if (const int refused = begin_creating(target, name_start); refused != 0)
                return refused;
            const int error = make(name());
            end_creating(error == 0);
            if (error != EEXIST || attempt == attempts)
                return error;
        }
    }
    [[nodiscard]] const char* name() const;
    // The name is gone (renamed or removed): nothing to clean any more.
    void forget();
    void remove();

private:
    static constexpr int attempts = 100;
    // Chooses a name and marks it as being created; 0, or why not.
    int begin_creating(const std::string& target, std::size_t name_start);
    // The name exists now, or it was not made.
    void end_creating(bool made);

    NameSlot* slot_;
};

// Removes the temporary names that PendingNames hold at this moment, in
// every thread, and makes every later PendingName::create fail with EINTR
// before it makes one. Async-signal-safe: it is for the handler of a signal
// that ends the program (see program_start.h).
void remove_temporary_files();

}  // namespace conversion
