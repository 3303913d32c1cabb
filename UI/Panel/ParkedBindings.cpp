/*
 * Keeps released bindings in two parallel vectors, so that a rebuild can take them back by recipe
 * and object. Park appends and Take leaves a hole, which CloseUp later squeezes out. Both first
 * drop the whole list if the tree's edit count has moved, since one count stands for all entries.
 */
#include "UI/Panel/ParkedBindings.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "Storage/ObjectTreeEditCount.h"
#include "UI/Panel/PanelObjectBindingBase.h"

namespace Quorvane {

ParkedBindings::~ParkedBindings()
{
    Clear();
}

void ParkedBindings::DropIfStale()
{
    const std::uint64_t editCount = ObjectTreeEditCount::Current();
    if (editCount == mEditCount)
        return;
    Clear();
    mEditCount = editCount;
}

void ParkedBindings::Park(std::unique_ptr<PanelObjectBindingBase> binding, const PanelBindingRecipe& recipe)
{
    if (!binding)
        return;
    DropIfStale();
    if (recipe.kind == PanelBindingRecipe::kNone || binding->IsDead())
        return;  // deleted here
    binding->Park();
    // Closes up once at least half the entries are holes, such as 5 of 10, so the search does not
    // grow with bindings long gone.
    if (mHoles > 0 && mHoles * 2 >= mParked.size())
        CloseUp();
    if (GetCount() >= kMaxParked) {
        // Without holes the front entry is surely a binding, and the oldest one.
        CloseUp();
        // The oldest goes; the list is left whole before it is deleted.
        std::unique_ptr<PanelObjectBindingBase> oldest = std::move(mParked.front().binding);
        mParked.erase(mParked.begin());
        mObjects.erase(mObjects.begin());
        // The entries moved down by one, and the search position moves with them.
        mNext = mNext > 0 ? mNext - 1 : 0;
        oldest.reset();
    }
    mObjects.push_back(binding->GetServerObject());
    mParked.push_back(Parked{recipe, std::move(binding)});
}

void ParkedBindings::CloseUp()
{
    if (mHoles == 0)
        return;
    std::size_t kept = 0;
    std::size_t next = 0;
    for (std::size_t at = 0; at < mParked.size(); ++at) {
        // Carries the search position over to the closed-up list: with A, a hole and C, and mNext
        // 2, C moves to 1 and so does mNext.
        if (at == mNext)
            next = kept;
        if (!mParked[at].binding)
            continue;
        if (kept != at) {
            mParked[kept] = std::move(mParked[at]);
            mObjects[kept] = mObjects[at];
        }
        ++kept;
    }
    if (mNext >= mParked.size())
        next = kept;
    mParked.resize(kept);
    mObjects.resize(kept);
    mNext = next;
    mHoles = 0;
}

std::unique_ptr<PanelObjectBindingBase> ParkedBindings::Take(const PanelBindingRecipe& recipe, ServerObject* object)
{
    DropIfStale();
    if (object == nullptr)
        return nullptr;
    const std::size_t count = mObjects.size();
    const std::size_t hint = std::min(mNext, count);
    const auto matches = [&](std::size_t at) {
        // The object is compared first: a hole holds null and `object` is not null here, so the
        // missing binding of a hole is never dereferenced.
        return mObjects[at] == object && mParked[at].recipe == recipe &&
               mParked[at].binding->GetServerObject() == object;
    };
    // From where the last one was taken on, then the ones before it.
    for (std::size_t at = hint; at < count; ++at) {
        if (matches(at))
            return TakeAt(at);
    }
    for (std::size_t at = 0; at < hint; ++at) {
        if (matches(at))
            return TakeAt(at);
    }
    return nullptr;
}

std::unique_ptr<PanelObjectBindingBase> ParkedBindings::TakeAt(std::size_t at)
{
    std::unique_ptr<PanelObjectBindingBase> binding = std::move(mParked[at].binding);
    mObjects[at] = nullptr;
    ++mHoles;
    mNext = at + 1;
    binding->Unpark();
    return binding;
}

void ParkedBindings::Clear()
{
    // Emptied first: a binding's deletion sees no half-cleared list.
    std::vector<Parked> parked = std::move(mParked);
    mParked.clear();
    mObjects.clear();
    mHoles = 0;
    mNext = 0;
    for (Parked& entry : parked)
        entry.binding.reset();
}

} // namespace Quorvane
