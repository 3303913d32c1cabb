#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Quorvane {

// The order of the vector-envelope pool's note envelopes, by pool index:
// the active envelopes in the order their notes went on, and for each note
// (0 .. 127) its active envelopes not released yet, in that same order. A
// note-off walks its own note's envelopes instead of every active one, and
// an envelope leaves the order where it stands, without a search.
//
// Both orders are doubly linked lists through one link record per index.
// The records are reserved on the control side (Reserve) and the indexes
// the pool adopts later join within that room (Grow), so that nothing here
// allocates on the audio side.
//
// Threads: Reserve on the control side while the pool is built; the rest
// wherever the pool runs its note operations (the sub-rate pass, or a
// growth step off the audio threads), never two at once.
class VectorEGNoteOrder {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr int kNoteCount = 128;

    // Room for `capacity` indexes.
    void Reserve(std::size_t capacity) { mLinks.reserve(capacity); }
    // Indexes up to `count` - 1 exist, the new ones in neither order (within
    // the reserved room: no allocation).
    void Grow(std::size_t count)
    {
        if (count > mLinks.size())
            mLinks.resize(count);
    }

    // The envelope goes on for `note` (0 .. 127): last in the active order
    // and last of the note's unreleased envelopes.
    void Activate(std::uint32_t index, int note)
    {
        Links& links = mLinks[index];
        links.note = static_cast<std::uint8_t>(note & (kNoteCount - 1));
        links.active = true;
        links.unreleased = true;
        Append(mActive, index, &Links::previousActive, &Links::nextActive);
        Append(mUnreleased[links.note], index, &Links::previousOfNote, &Links::nextOfNote);
        ++mActiveCount;
    }
    // The envelope is released: it leaves its note's unreleased envelopes
    // and stays active.
    void Release(std::uint32_t index)
    {
        Links& links = mLinks[index];
        if (!links.unreleased)
            return;
        links.unreleased = false;
        Unlink(mUnreleased[links.note], index, &Links::previousOfNote, &Links::nextOfNote);
    }
    // The envelope is freed: it leaves both orders.
    void Deactivate(std::uint32_t index)
    {
        Release(index);
        Links& links = mLinks[index];
        if (!links.active)
            return;
        links.active = false;
        Unlink(mActive, index, &Links::previousActive, &Links::nextActive);
        --mActiveCount;
    }

    bool IsActive(std::uint32_t index) const { return mLinks[index].active; }
    bool IsUnreleased(std::uint32_t index) const { return mLinks[index].unreleased; }
    std::size_t GetActiveCount() const { return mActiveCount; }
    bool IsEmpty() const { return mActiveCount == 0; }

    // The active order, either way; kNone past its ends.
    std::uint32_t FirstActive() const { return mActive.first; }
    std::uint32_t LastActive() const { return mActive.last; }
    std::uint32_t NextActive(std::uint32_t index) const { return mLinks[index].nextActive; }
    std::uint32_t PreviousActive(std::uint32_t index) const { return mLinks[index].previousActive; }
    // The note's unreleased envelopes from the most recent one back; kNone
    // past the first.
    std::uint32_t LastUnreleased(int note) const { return mUnreleased[static_cast<std::size_t>(note & 127)].last; }
    std::uint32_t PreviousUnreleased(std::uint32_t index) const { return mLinks[index].previousOfNote; }

    // The active indexes in order, for a range-based loop.
    class ActiveRange {
    public:
        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::uint32_t;
            using difference_type = std::ptrdiff_t;
            using pointer = const std::uint32_t*;
            using reference = std::uint32_t;

            Iterator(const VectorEGNoteOrder* order, std::uint32_t index) : mOrder(order), mIndex(index) {}
            std::uint32_t operator*() const { return mIndex; }
            Iterator& operator++()
            {
                mIndex = mOrder->NextActive(mIndex);
                return *this;
            }
            bool operator==(const Iterator& other) const { return mIndex == other.mIndex; }
            bool operator!=(const Iterator& other) const { return mIndex != other.mIndex; }

        private:
            const VectorEGNoteOrder* mOrder;
            std::uint32_t mIndex;
        };

        explicit ActiveRange(const VectorEGNoteOrder& order) : mOrder(&order) {}
        Iterator begin() const { return Iterator(mOrder, mOrder->FirstActive()); }
        Iterator end() const { return Iterator(mOrder, kNone); }
        std::size_t size() const { return mOrder->GetActiveCount(); }
        bool empty() const { return mOrder->IsEmpty(); }

    private:
        const VectorEGNoteOrder* mOrder;
    };
    ActiveRange GetActive() const { return ActiveRange(*this); }

private:
    struct Links {
        std::uint32_t previousActive = kNone;
        std::uint32_t nextActive = kNone;
        std::uint32_t previousOfNote = kNone;
        std::uint32_t nextOfNote = kNone;
        std::uint8_t note = 0;
        bool active = false;
        bool unreleased = false;
    };
    struct Ends {
        std::uint32_t first = kNone;
        std::uint32_t last = kNone;
    };
    using Link = std::uint32_t Links::*;

    void Append(Ends& ends, std::uint32_t index, Link previous, Link next)
    {
        Links& links = mLinks[index];
        links.*previous = ends.last;
        links.*next = kNone;
        if (ends.last != kNone)
            mLinks[ends.last].*next = index;
        else
            ends.first = index;
        ends.last = index;
    }
    void Unlink(Ends& ends, std::uint32_t index, Link previous, Link next)
    {
        Links& links = mLinks[index];
        const std::uint32_t before = links.*previous;
        const std::uint32_t after = links.*next;
        if (before != kNone)
            mLinks[before].*next = after;
        else
            ends.first = after;
        if (after != kNone)
            mLinks[after].*previous = before;
        else
            ends.last = before;
        links.*previous = kNone;
        links.*next = kNone;
    }

    std::vector<Links> mLinks;
    Ends mActive;
    std::array<Ends, kNoteCount> mUnreleased{};
    std::size_t mActiveCount = 0;
};

} // namespace Quorvane
