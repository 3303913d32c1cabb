#pragma once

#include <cstdint>
#include <vector>

namespace Quorvane {

class Context;

// The engine-wide pool of step maps: the shuffled step orders that a
// sequence control's "Randomization" plays through. 384 entries, each an
// order of up to 64 steps for a range start .. end, and a free list that
// starts with every entry.
//
// Every entry has at most one owner (a sequence record, by index); Acquire
// hands an entry out, Release takes it back, and releasing an entry that is
// not handed out (already released, never acquired, out of range) does
// nothing, so the free list never holds an entry twice and never grows.
//
// Shuffle (Fill): the order is start, start + 1, ..., end; for k = 0 ..
// count - 1 the seed advances as seed × 196314165 + 907633515 (32-bit
// wrap), r = the seed read as a signed 32-bit number ÷ 2^31, j =
// integer((r + 1) × count × 0.49), and order[k] swaps with order[j]. Ranges
// longer than 64 steps are cut to their first 64.
//
// Threads: built and destroyed on the control side; Acquire, Fill, Release
// and the reads run on the sub-rate side ("Main Audio") only, without lock,
// allocation or system call (every order has room for 64 steps reserved
// and the free list room for every entry).
class RhythmicStepGeneratorStepListMapPool {
public:
    static constexpr int kEntryCount = 384;
    static constexpr int kMaxSteps = 64;

    struct Entry {
        std::int32_t index = 0;
        std::int32_t start = 0;
        std::int32_t end = 0;
        std::vector<std::int32_t> order;
    };

    RhythmicStepGeneratorStepListMapPool();
    virtual ~RhythmicStepGeneratorStepListMapPool() = default;
    RhythmicStepGeneratorStepListMapPool(const RhythmicStepGeneratorStepListMapPool&) = delete;
    RhythmicStepGeneratorStepListMapPool& operator=(const RhythmicStepGeneratorStepListMapPool&) = delete;

    // The pool of the engine context, built there on first use. Control side
    // (while the context is built, or under the object-tree lock before the
    // audio side can reach a state that names the pool).
    static RhythmicStepGeneratorStepListMapPool& Install(Context& context);
    // The context's pool; null when none was installed. Any thread.
    static RhythmicStepGeneratorStepListMapPool* Find(const Context& context);

    // The most recently freed entry, filled for start .. end with `seed`;
    // -1 (seed untouched) when every entry is handed out.
    int Acquire(std::uint32_t& seed, int start, int end);
    // Refills an entry (a new shuffle); -1 or any index out of range does
    // nothing.
    void Fill(std::uint32_t& seed, int index, int start, int end);
    // Gives an entry back; nothing for an entry that is not handed out.
    void Release(int index);
    // An entry holding the same range and order as `source`: `target` itself
    // when it is handed out, else a newly acquired one (-1 when none is
    // free). With a source that is not handed out, `target` is released and
    // the answer is -1.
    int CopyEntry(int target, int source);

    // Null for an index out of range.
    const Entry* GetEntry(int index) const
    {
        return IsValid(index) ? &mEntries[static_cast<std::size_t>(index)] : nullptr;
    }
    bool IsInUse(int index) const { return IsValid(index) && mInUse[static_cast<std::size_t>(index)] != 0; }
    int GetFreeCount() const { return static_cast<int>(mFree.size()); }

private:
    bool IsValid(int index) const { return index >= 0 && index < kEntryCount; }

    std::vector<Entry> mEntries;
    std::vector<std::uint8_t> mInUse;
    std::vector<std::int32_t> mFree;
};

} // namespace Quorvane
