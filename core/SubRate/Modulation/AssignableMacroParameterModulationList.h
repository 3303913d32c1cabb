#pragma once

#include <algorithm>
#include <functional>

#include <google/protobuf/repeated_ptr_field.h>

#include "Bank/AssignableMacroModifier.pb.h"
#include "Parameter/ModulationSourceData.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/SubratePauser.h"
#include "SubRate/Modulation/AssignableMacroParameterModulation.h"
#include "SubRate/Modulation/ModulationContext.h"

namespace Quorvane {

// A list of at most N assignable macros of kind T (a class derived from
// AssignableMacroParameterModulation): a program's "Assignable" (32) and a
// performance's "Macro Modifiers" (12).
//
// A new macro is named by its index ("0", "1", ...) and its "Name" is set to
// the kind text, a blank and its number counted from 1 ("Program Assignable
// 1"). The list's SourceDescriptorUpdater keeps the source selectors of the
// modulation context the macros feed up to date: every change of the list,
// and every change of a macro's "Name", refreshes the context's source
// descriptors, so selectors list the macros by their current names.
//
// Pausing. Tasks that change the list while the sub-rate pass may read it go
// through PauseSubrateWhileRunningTask: unless the list or its owner chain
// can be changed directly, the list's pause count and its owner's pause
// total are raised on the sub-rate side, the task runs on the calling
// thread, and both are lowered again (also when the task throws). While the
// count is above 0 the per-block update leaves the macros alone.
//
// Threads: control side under the object-tree lock, except UpdateMacroValues
// (sub-rate pass).
template <class T, int N>
class AssignableMacroParameterModulationList : public DynamicSizeObjectGroup<T, N>,
                                               public SubratePauser<AssignableMacroParameterModulationList<T, N>> {
    using Group = DynamicSizeObjectGroup<T, N>;
    using Pauser = SubratePauser<AssignableMacroParameterModulationList<T, N>>;

public:
    using Entries = google::protobuf::RepeatedPtrField<ZarnProtocolMessage::AssignableMacroModifier>;
    static constexpr int kCapacity = N;

    // Refreshes a modulation context's source descriptors whenever the list
    // or the name of one of its macros changes. Registered on the list; on
    // every macro added it registers itself on the macro's "Name" as well.
    class SourceDescriptorUpdater : public Object::Listener {
    public:
        explicit SourceDescriptorUpdater(ModulationContext* context) : mContext(context) {}

        void ObjectValueChanged(Object*) override { Refresh(); }
        void ChildChanged(Object*, int, Object*) override { Refresh(); }
        void ChildAdded(Object* parent, int index, int count) override
        {
            for (int i = index; i < index + count; ++i) {
                if (auto* macro = dynamic_cast<T*>(parent->GetChildObject(i)))
                    macro->GetNameParameter().AddListener(this);
            }
            Refresh();
        }
        void ChildRemoved(Object*, int, int) override { Refresh(); }
        void ChildRearranged(Object*, const std::vector<int>&) override { Refresh(); }

        ModulationContext* GetContext() const { return mContext; }

    private:
        void Refresh()
        {
            if (mContext != nullptr)
                mContext->UpdateSourceDescriptors();
        }

        ModulationContext* const mContext;
    };

    // `context` is the modulation context whose selectors offer the macros
    // (may be null: nothing to refresh).
    explicit AssignableMacroParameterModulationList(const char* name, ModulationContext* context = nullptr)
        : Group(name), Pauser(this), mUpdater(context)
    {
        this->AddListener(&mUpdater);
    }
    // The updater leaves the list and the macros' names before the macros go.
    ~AssignableMacroParameterModulationList() override
    {
        this->RemoveListener(&mUpdater);
        for (int i = 0; i < this->GetNumChildren(); ++i) {
            if (auto* macro = dynamic_cast<T*>(this->GetChildObject(i)))
                macro->GetNameParameter().RemoveListener(&mUpdater);
        }
    }

    const char* GetChildStorageTypeName() override { return "AssignableMacroModifier"; }
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override { Pauser::RunWhilePaused(task); }
    // True while a pausing task of the list runs; else the parent's answer;
    // true without a parent.
    bool CanChangeWithoutPause()
    {
        if (Pauser::IsPausing())
            return true;
        auto* parent = static_cast<ServerObject*>(this->GetParent());
        return parent == nullptr || parent->CanModifyDirectly();
    }
    bool CanModifyDirectly() override { return CanChangeWithoutPause(); }

    // A new T named for `index`, its "Name" the kind text and index + 1.
    Object* CreateChild(int index) override
    {
        T* macro = new T(GetDynamicChildName(index));
        macro->SetDefaultName(index);
        return macro;
    }

    T* GetMacro(int index)
    {
        return index >= 0 && index < this->GetNumChildren() ? dynamic_cast<T*>(this->GetChildObject(index)) : nullptr;
    }

    // One entry per macro, in list order, each written by its macro.
    void Store(Entries& entries) const
    {
        auto* self = const_cast<AssignableMacroParameterModulationList*>(this);
        for (int i = 0; i < self->GetNumChildren(); ++i) {
            if (T* macro = self->GetMacro(i))
                macro->Store(*entries.Add());
        }
    }
    // Deletes every macro, creates one per entry (at most N; entries beyond
    // are ignored) and lets each read the entry of its position. Not
    // undoable.
    void Recall(const Entries& entries)
    {
        const int existing = this->GetNumChildren();
        if (existing > 0)
            this->DeleteChildObject(0, existing, Object::DIRECT);
        const int wanted = N > 0 ? std::min(entries.size(), N) : entries.size();
        if (wanted > 0)
            this->CreateChildObject(-1, wanted, Object::DIRECT);
        const int created = std::min(this->GetNumChildren(), wanted);
        for (int i = 0; i < created; ++i) {
            if (T* macro = GetMacro(i))
                macro->Recall(entries.Get(i));
        }
    }

    // Sub-rate pass, once per block: unless a pausing task runs, every macro
    // from index `first` on takes its value for the data (its previous value
    // kept). No lock, no allocation.
    void UpdateMacroValues(const ModulationSourceData& data, int first)
    {
        if (Pauser::IsPausing())
            return;
        const ServerObject::ChildList* children = this->GetChildList();
        if (children == nullptr)
            return;
        for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < children->size(); ++i) {
            if (auto* macro = dynamic_cast<AssignableMacroParameterModulation*>((*children)[i]))
                macro->UpdateValue(data);
        }
    }

    SourceDescriptorUpdater& GetSourceDescriptorUpdater() { return mUpdater; }

private:
    SourceDescriptorUpdater mUpdater;
};

} // namespace Quorvane
