// SPDX-License-Identifier: MIT
#include "temporary_names.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>
#include <sys/random.h>
#include <unistd.h>

namespace conversion {

namespace {

// A thread marks its slot `creating` before it creates a name and
// `has_name` once the name may exist; remove_temporary_files waits out
// another thread's slot that is `creating`, so no name appears after it
// has looked.
enum SlotState : int { idle, creating, has_name };

}  // namespace

// One slot a writing thread.
struct NameSlot {
    std::atomic<pid_t> owner{0};
    std::atomic<int> state{idle};
    std::array<char, PATH_MAX> name{};  // written only while idle
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler reads the slots");

namespace {

// The slots come in blocks, one more whenever all are claimed. A block is
// never freed, so a signal handler can walk them at any moment.
struct SlotBlock {
    std::array<NameSlot, 16> slots;
    std::atomic<SlotBlock*> next{nullptr};
};

SlotBlock first_block;
std::atomic<int> ending{0};  // once set, no thread creates a name

// A free slot, claimed for `self`; nullptr without the memory for a block.
NameSlot* claim_free_slot(pid_t self)
{
    for (SlotBlock* block = &first_block;;) {
        for (NameSlot& slot : block->slots) {
            pid_t free_owner = 0;
            if (slot.owner.compare_exchange_strong(free_owner, self))
                return &slot;
        }
        SlotBlock* next = block->next.load();
        if (next == nullptr) {
            auto added = std::unique_ptr<SlotBlock>(new (std::nothrow) SlotBlock);
            if (!added)
                return nullptr;
            NameSlot* first = added->slots.data();
            first->owner.store(self);
            if (block->next.compare_exchange_strong(next, added.get())) {
                (void)added.release();  // from now on, part of the chain for good
                return first;
            }
            // Another thread added a block first: `next` is now that one.
        }
        block = next;
    }
}

// The calling thread's slot, claimed on first use and given back when the
// thread ends; nullptr without the memory for one.
NameSlot* own_slot()
{
    struct Claim {
        NameSlot* slot = nullptr;
        pid_t thread = 0;
        ~Claim()
        {
            // cppcheck-suppress knownConditionTrueFalse ; set after construction, by own_slot
            if (slot != nullptr)
                slot->owner.store(0);
        }
    };
    thread_local Claim claim;
    const pid_t self = gettid();
    if (claim.slot != nullptr && claim.thread == self)
        return claim.slot;
    claim = {};  // a forked child claims a slot of its own
    claim.slot = claim_free_slot(self);
    claim.thread = self;
    return claim.slot;
}

// Unpredictable enough that another user cannot lay a name in wait; seeded
// once a thread, without the cost of a random device at start-up.
std::uint64_t next_token()
{
    thread_local std::uint64_t state = [] {
        std::uint64_t seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
            seed = static_cast<std::uint64_t>(gettid()) << 32 ^ static_cast<std::uint64_t>(time(nullptr));
        return seed;
    }();
    // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// ".<name>.<token>.tmp" beside the target, in `out`. At most 200 bytes of
// the name are kept, so that a name near the length limit still leaves room.
bool temporary_name(const std::string& target, std::size_t name_start, std::array<char, PATH_MAX>& out)
{
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t digits = 9;
    const std::size_t name_bytes = std::min<std::size_t>(target.size() - name_start, 200);
    if (name_start + 1 + name_bytes + 1 + digits + suffix.size() >= out.size())
        return false;
    char* at = std::copy_n(target.c_str(), name_start, out.data());
    *at++ = '.';
    at = std::copy_n(target.c_str() + name_start, name_bytes, at);
    *at++ = '.';
    std::uint64_t token = next_token();
    for (std::size_t i = digits; i-- > 0; token /= 10)
        at[i] = static_cast<char>('0' + token % 10);
    at = std::copy(suffix.begin(), suffix.end(), at + digits);
    *at = '\0';
    return true;
}

}  // namespace

PendingName::PendingName() : slot_(own_slot()) {}

const char* PendingName::name() const
{
    return slot_->name.data();
}

void PendingName::forget()
{
    if (slot_ != nullptr)
        slot_->state.store(idle);
}

void PendingName::remove()
{
    unlink(name());
    forget();
}

int PendingName::begin_creating(const std::string& target, std::size_t name_start)
{
    if (slot_ == nullptr)
        return ENOMEM;
    if (!temporary_name(target, name_start, slot_->name))
        return ENAMETOOLONG;
    slot_->state.store(creating);
    if (ending.load() != 0) {
        // The program is ending by a signal: a new name could outlive it.
        forget();
        return EINTR;
    }
    return 0;
}

void PendingName::end_creating(bool made)
{
    slot_->state.store(made ? has_name : idle);
}

void remove_temporary_files()
{
    ending.store(1);
    const pid_t self = gettid();
    for (SlotBlock* block = &first_block; block != nullptr; block = block->next.load()) {
        for (NameSlot& slot : block->slots) {
            int state = slot.state.load();
            // The calling thread itself, interrupted between two steps,
            // cannot be waited for.
            while (state == creating && slot.owner.load() != self) {
                const timespec pause{0, 100000};
                nanosleep(&pause, nullptr);
                state = slot.state.load();
            }
            if (state != idle)
                unlink(slot.name.data());
        }
    }
}

}  // namespace conversion
