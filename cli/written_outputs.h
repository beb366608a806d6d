// SPDX-License-Identifier: MIT
#pragma once
// The bitmaps a batch has written, so that two sources with one output are
// caught.

#include "conversion/safe_write.h"

#include <cstdint>
#include <vector>

namespace cli {

// The outputs written in this run, so that two sources with one output are
// caught. A slot keeps a 32-bit fingerprint of the output's identity and
// where its source stands among the arguments: 8 bytes a file, so memory
// stays small for large batches. The caller confirms a match, which only a
// true collision (or one in four billion) gives. Sized once for the batch.
class WrittenOutputs {
public:
    explicit WrittenOutputs(std::size_t files)
    {
        std::size_t capacity = 4;
        while (capacity * 3 < files * 4)
            capacity *= 2;
        if (files > 1)
            slots_.resize(capacity);
    }

    // The source that wrote `id`, as `confirm(index)` agrees, or -1.
    template <class Confirm>
    [[nodiscard]] long find(const conversion::FileId& id, const Confirm& confirm) const
    {
        if (slots_.empty())
            return -1;
        const std::uint32_t tag = fingerprint(id);
        for (std::size_t i = tag & mask();; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.source == 0)
                return -1;
            if (slot.tag == tag && confirm(slot.source - 1))
                return static_cast<long>(slot.source - 1);
        }
    }
    void add(const conversion::FileId& id, std::size_t source)
    {
        if (slots_.empty())
            return;
        const std::uint32_t tag = fingerprint(id);
        std::size_t i = tag & mask();
        while (slots_[i].source != 0)
            i = (i + 1) & mask();
        slots_[i] = {tag, static_cast<std::uint32_t>(source + 1)};
    }
    [[nodiscard]] bool enabled() const { return !slots_.empty(); }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t source = 0;  // argument index + 1; 0 for a free slot
    };
    static std::uint32_t fingerprint(const conversion::FileId& id)
    {
        std::uint64_t z = static_cast<std::uint64_t>(id.inode) ^ (static_cast<std::uint64_t>(id.device) << 32 | static_cast<std::uint64_t>(id.device) >> 32);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<std::uint32_t>(z ^ (z >> 31));
    }
    [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }
    std::vector<Slot> slots_;
};

}  // namespace cli
