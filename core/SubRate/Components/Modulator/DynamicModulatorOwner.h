#pragma once

#include "Storage/ObjectListener.h"
#include "SubRate/Components/Modulator/DynamicModulator.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {

// The modulation context that owns a modulator list, named "Modulators":
// it turns the list's source ids into its slots' outputs and keeps the
// context's source descriptors current when slots come, go, move, are
// renamed or change type. The owner (a performance, track, program or
// patch) puts the list into its tree (AddChildObject(&GetModulators())).
//
// The owners: performance "Modulation Source Performance", ids 311 to 438,
// prefix "Performance"; track "... Track", 447 to 574, "Track"; program
// "... Program", 447 to 574, "Program"; patch common "... Patch", 575 to
// 702, "Patch"; patch voice "... Program Patch Voice", 703 to 830, "Voice".
//
// Threads: FindModulationSource is audio side (it reads the list as the
// audio side sees it); the rest is control side under the object-tree lock.
template <class List>
class DynamicModulatorOwner : public ModulationContext {
public:
    // The descriptor names (static texts) name the context's descriptors; firstId .. lastId
    // is the list's id range.
    DynamicModulatorOwner(ModulationContext* fallback, const char* sourceDescriptorName,
                          const char* targetDescriptorName, int firstId, int lastId, const char* prefix)
        : ModulationContext(fallback, sourceDescriptorName, targetDescriptorName),
          mModulators("Modulators", prefix, firstId, lastId - firstId + 1, this),
          mFirstId(firstId),
          mUpdater(*this)
    {
        mModulators.AddListener(&mUpdater);
    }

    // Unregisters the updater and deletes every slot (their selectors go to
    // Off) before the list and then the context go.
    ~DynamicModulatorOwner() override
    {
        mModulators.RemoveListener(&mUpdater);
        mUpdater.Forget();
        if (mModulators.GetNumChildren() > 0)
            mModulators.DeleteChildObject(0, mModulators.GetNumChildren(), Object::DIRECT);
    }

    // The slot output of `id`: none outside first .. first + capacity - 1,
    // for a missing slot and for an output the slot's model lacks.
    ModulationSource* FindModulationSource(int id) const override { return FindListSource(id); }
    int GetLastSourceId() const override { return mFirstId + mModulators.GetIdCapacity() - 1; }

    List& GetModulators() { return mModulators; }
    const List& GetModulators() const { return mModulators; }
    int GetFirstId() const { return mFirstId; }

protected:
    ModulationSource* FindListSource(int id) const
    {
        if (id < mFirstId || id >= mFirstId + mModulators.GetIdCapacity())
            return nullptr;
        const int k = (id - mFirstId) / 4;
        const ServerObject::ChildList* slots = mModulators.GetChildList();
        if (slots == nullptr || k >= static_cast<int>(slots->size()))
            return nullptr;
        auto* slot = static_cast<DynamicModulator*>((*slots)[k]);
        if (!slot->HasOutput(ModulationSourceId::OutputIndexOf(id)))
            return nullptr;
        return slot;
    }

private:
    // Listens to the list and to the "Name" and "Type" of its slots.
    class SourceDescriptorUpdater : public ObjectListener {
    public:
        explicit SourceDescriptorUpdater(DynamicModulatorOwner& owner) : mOwner(&owner) {}

        void ChildAdded(Object* parent, int index, int count) override
        {
            if (mOwner == nullptr)
                return;
            if (parent == &mOwner->mModulators) {
                for (int i = index; i < index + count; ++i) {
                    if (DynamicModulator* slot = mOwner->mModulators.GetSlot(i)) {
                        slot->GetNameParameter().AddListener(this);
                        slot->GetTypeParameter().AddListener(this);
                    }
                }
            }
            mOwner->UpdateSourceDescriptors();
        }
        void ChildChanged(Object*, int, Object*) override { Update(); }
        void ChildRemoved(Object*, int, int) override { Update(); }
        void ChildRearranged(Object*, const std::vector<int>&) override { Update(); }
        void ObjectValueChanged(Object*) override { Update(); }
        void Forget() { mOwner = nullptr; }

    private:
        void Update()
        {
            if (mOwner != nullptr)
                mOwner->UpdateSourceDescriptors();
        }

        DynamicModulatorOwner* mOwner;
    };

    List mModulators;
    const int mFirstId;
    SourceDescriptorUpdater mUpdater;
};

} // namespace Quorvane
