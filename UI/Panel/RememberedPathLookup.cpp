#include "UI/Panel/RememberedPathLookup.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Storage/Object.h"
#include "Storage/ObjectTreeEditCount.h"
#include "Storage/ServerObjectCast.h"
#include "SubRate/Modulation/ObjectAlias.h"

namespace Quorvane {

namespace {

// Beyond this many answers the thread starts again (a panel keeps well
// under it: its layers' paths below their objects).
constexpr std::size_t kMaxAnswers = 8192;

// The path's bytes and the base mixed, eight bytes at a time.
std::uint64_t HashOf(const Object* base, std::string_view path)
{
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = reinterpret_cast<std::uintptr_t>(base) * kMultiplier ^ path.size();
    std::size_t at = 0;
    for (; at + 8 <= path.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, path.data() + at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    if (at < path.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, path.data() + at, path.size() - at);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    return hash ^ (hash >> 32);
}

struct Answer {
    std::uint64_t hash = 0;
    Object* base = nullptr; // null: a free slot
    Object* object = nullptr;
    std::string path;
};

// Open addressing, probed in a row; a power of two of slots, at most half in
// use.
struct Answers {
    std::uint64_t editCount = 0;
    bool valid = false;
    std::size_t used = 0;
    std::vector<Answer> slots = std::vector<Answer>(256);
    std::string piece;

    void Clear()
    {
        if (used == 0)
            return;
        for (Answer& slot : slots)
            slot.base = nullptr;
        used = 0;
    }

    Answer* Find(std::uint64_t hash, const Object* base, std::string_view path)
    {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Answer& slot = slots[at];
            if (slot.base == nullptr)
                return nullptr;
            if (slot.hash == hash && slot.base == base && slot.path == path)
                return &slot;
        }
    }

    void Add(std::uint64_t hash, Object* base, std::string_view path, Object* object)
    {
        if (used >= kMaxAnswers)
            Clear();
        if ((used + 1) * 2 > slots.size()) {
            std::vector<Answer> old(slots.size() * 2);
            old.swap(slots);
            used = 0;
            for (Answer& slot : old)
                if (slot.base != nullptr)
                    Put(slot.hash, slot.base, std::move(slot.path), slot.object);
        }
        Put(hash, base, std::string(path), object);
    }

    void Put(std::uint64_t hash, Object* base, std::string&& path, Object* object)
    {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = hash & mask;
        while (slots[at].base != nullptr)
            at = (at + 1) & mask;
        Answer& slot = slots[at];
        slot.hash = hash;
        slot.base = base;
        slot.object = object;
        slot.path = std::move(path);
        ++used;
    }
};

// Object::FindObjectByPath's walk; `remember` is cleared when it passes
// through an object whose children are not its own.
Object* Walk(Object* base, std::string_view path, std::string& piece, bool& remember)
{
    Object* current = base;
    std::size_t at = 0;
    while (at < path.size() && current != nullptr) {
        std::size_t end = path.find('|', at);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > at) {
            piece.assign(path.data() + at, end - at);
            if (piece == "..") {
                current = current->GetParent();
            } else {
                if (dynamic_cast<ObjectAlias*>(current) != nullptr)
                    remember = false;
                current = current->FindChildByName(piece.c_str());
            }
        }
        at = end + 1;
    }
    return current;
}

} // namespace

Object* FindObjectByPathRemembered(Object* base, std::string_view path)
{
    if (base == nullptr)
        return nullptr;
    thread_local Answers answers;
    std::string& piece = answers.piece;
    if (AsServerObject(base) == nullptr) {
        bool ignored = true;
        return Walk(base, path, piece, ignored);
    }
    // The count before the walk: a change during it leaves the answer for
    // the next look-up to drop.
    const std::uint64_t editCount = ObjectTreeEditCount::Current();
    if (!answers.valid || answers.editCount != editCount) {
        answers.Clear();
        answers.editCount = editCount;
        answers.valid = true;
    }
    const std::uint64_t hash = HashOf(base, path);
    if (const Answer* found = answers.Find(hash, base, path))
        return found->object;
    bool remember = true;
    Object* object = Walk(base, path, piece, remember);
    if (remember)
        answers.Add(hash, base, path, object);
    return object;
}

} // namespace Quorvane
