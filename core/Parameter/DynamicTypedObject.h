#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/SubratePauser.h"
#include "Storage/TypeChangeAction.h"

namespace Quorvane {

// A slot holding one component whose kind can change: an insert-effect slot,
// a step-generator lane and the like. Children, in order: "Type", an integer
// parameter whose value is the current kind, and "Object", the current
// component, a `Base` made for that kind by CreateObject.
//
// Setting "Type" replaces the component in place: listeners of the slot see
// one ChildAboutToChange and one ChildChanged at the component's index, no
// removal or addition, and never a slot without a component. The new
// component is made before the old one goes. A user edit of "Type" (EDIT)
// records an `Action` (TypeChangeAction or a class derived from it): it
// saves the slot's stored state, changes the kind with the sub-rate pass
// held off and recalls the new component's defaults; undo reads the state
// back, restoring the old kind with its settings.
//
// A kind that CreateObject cannot make changes nothing: SetType answers
// false, and a "Type" value set for it is put back to the current kind.
//
// Stored form. The slot has no message of its own; a concrete storable slot
// writes the kind and the component's stored bytes with WriteTypedState and
// reads them with ReadTypedState, which checks both before it touches the
// slot.
//
// `Kind` is the type of the kind value as callers see it (int or an
// enumeration); the "Type" parameter holds it as an int.
//
// Threads: control side, under the object-tree lock the caller holds.
template <class Base, class Kind = int, class Action = TypeChangeAction>
class DynamicTypedObject : public ServerObject, public SubratePauser<DynamicTypedObject<Base, Kind, Action>> {
    using Pauser = SubratePauser<DynamicTypedObject<Base, Kind, Action>>;

public:
    // The "Type" child: its recorded edits are `Action`s for the slot.
    class DynamicObjectTypeParameter : public IntParameter {
    public:
        using IntParameter::IntParameter;

        UndoableAction* CreateValueChangeAction(const ParameterValue& newValue) override
        {
            Object* slot = GetParent();
            if (slot == nullptr)
                return IntParameter::CreateValueChangeAction(newValue);
            return new Action(this, slot, newValue);
        }
    };

    explicit DynamicTypedObject(const char* name = "") : ServerObject(name), Pauser(this) {}
    // Destroys the component, then the type parameter.
    ~DynamicTypedObject() override { mObject.reset(); }

    void HandleChildValueChanged(Object* child, ChangeType changeType) override
    {
        ServerObject::HandleChildValueChanged(child, changeType);
        if (child != &mTypeParameter || mInstallingState)
            return;
        if (!SetType(mTypeParameter.GetIntValue())) {
            // No component of that kind: the value goes back to the kind held.
            InstallingScope installing(*this);
            mTypeParameter.SetValue(ParameterValue(std::int32_t{mCurrentType}), DIRECT);
            return;
        }
        TypeChanged();
    }
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override { Pauser::RunWhilePaused(task); }
    // True while a pausing task of this slot runs, else the parent's answer
    // (true without a parent).
    bool CanModifyDirectly() override { return Pauser::IsPausing() || ServerObject::CanModifyDirectly(); }

    // Adds "Type" with `typeDescriptor` and `initialType` (enabled) and makes
    // the first component, of the initial kind when it is an int, else of
    // kind 0. Called once, by the concrete slot's constructor.
    virtual void Initialize(const ParameterDescriptor* typeDescriptor, const ParameterValue& initialType)
    {
        AddParameter(&mTypeParameter, "Type", const_cast<ParameterDescriptor*>(typeDescriptor), initialType, 1);
        SetType(initialType.GetType() == ParameterValue::INT ? initialType.GetAsInt() : 0);
    }
    // A new component of `type`, or null when the slot has none of it.
    virtual Base* CreateObject(int type) = 0;
    // True: a new component copies the values of the old one's children of
    // the same names.
    virtual bool KeepsSettingsOnTypeChange() { return false; }
    // Hooks around a replacement: the old component leaves, the new one
    // enters (the audio-side parts of effects move here), then has entered.
    virtual void DetachObject(Base* oldObject) {}
    virtual void AttachObject(Base* newObject) {}
    virtual void ObjectAttached(Base* newObject) {}

    // Replaces the component by a new one of `type` (the "Type" value is not
    // touched; the slot calls this when it changes). False, with nothing
    // changed, when CreateObject makes none.
    bool SetType(int type)
    {
        std::unique_ptr<Base> created(CreateObject(type));
        if (!created)
            return false;
        InstallObject(std::move(created), type, KeepsSettingsOnTypeChange());
        return true;
    }

    // The kind and the component's stored bytes (empty for a component that
    // does not store itself). False when the component fails to write.
    bool WriteTypedState(int& type, std::string& objectState) const
    {
        type = mTypeParameter.GetIntValue();
        objectState.clear();
        if (!mObject || !mObject->IsStorable())
            return true;
        return mObject->WriteToBuffer(objectState);
    }
    // Sets the kind to `type` and the new component to `objectState`. The
    // kind must lie in the type descriptor's range and be valid for it, the
    // slot must make a component of it, and the component must read the
    // bytes (a component that does not store itself takes only empty
    // bytes); otherwise the answer is false, `error` (when given) says why,
    // and the slot is left as it was. The component is replaced also when
    // the kind stays the same.
    bool ReadTypedState(int type, const std::string& objectState, std::string* error = nullptr)
    {
        auto fail = [error](std::string text) {
            if (error)
                *error = std::move(text);
            return false;
        };
        const ParameterDescriptor* descriptor = mTypeParameter.GetParameterDescriptor();
        const ParameterValue value(std::int32_t{type});
        if (type < descriptor->GetMinimumInt() || type > descriptor->GetMaximumInt() || !descriptor->IsValidValue(value))
            return fail("type " + std::to_string(type) + " is not a kind of " + GetFullPath());
        std::unique_ptr<Base> created(CreateObject(type));
        if (!created)
            return fail("no component of type " + std::to_string(type) + " for " + GetFullPath());
        if (created->IsStorable() ? !created->ReadFromBuffer(objectState) : !objectState.empty())
            return fail("the stored component of type " + std::to_string(type) + " for " + GetFullPath() +
                        " does not read");
        {
            InstallingScope installing(*this);
            mTypeParameter.SetValue(value, DIRECT);
        }
        InstallObject(std::move(created), type, false);
        TypeChanged();
        return true;
    }

    Base* GetObject() const { return mObject.get(); }
    DynamicObjectTypeParameter& GetTypeParameter() { return mTypeParameter; }
    // The kind of the current component.
    Kind GetType() const { return static_cast<Kind>(mCurrentType); }

protected:
    // The kind has changed through "Type" or a read state, and the new
    // component is in place.
    virtual void TypeChanged() {}

private:
    // While it lives, changes of "Type" do not replace the component.
    class InstallingScope {
    public:
        explicit InstallingScope(DynamicTypedObject& slot) : mSlot(slot), mWas(slot.mInstallingState)
        {
            mSlot.mInstallingState = true;
        }
        ~InstallingScope() { mSlot.mInstallingState = mWas; }
        InstallingScope(const InstallingScope&) = delete;
        InstallingScope& operator=(const InstallingScope&) = delete;

    private:
        DynamicTypedObject& mSlot;
        bool mWas;
    };

    void InstallObject(std::unique_ptr<Base> created, int type, bool keepSettings)
    {
        Base* fresh = created.get();
        fresh->Rename("Object");
        mCurrentType = type;
        // Listeners of ChildAdded / ChildChanged find the new component
        // already current and attached.
        if (!mObject) {
            Object* child = fresh;
            AddChildObjects(&child, 1, -1, [&] {
                mObject = std::move(created);
                AttachObject(fresh);
                ObjectAttached(fresh);
            });
            return;
        }
        if (keepSettings)
            fresh->CopyFrom(mObject.get());
        const int index = GetChildIndex(mObject.get());
        std::unique_ptr<Base> old;
        ReplaceChildObject(index, fresh, false, false, [&] {
            DetachObject(mObject.get());
            // The sub-rate pass reads the component (an arpeggiator slot's
            // pass): it changes hands between two passes, and the old one
            // goes once no pass sees it.
            RunOrPostTask([&] {
                old = std::move(mObject);
                mObject = std::move(created);
            });
            AttachObject(fresh);
            ObjectAttached(fresh);
        });
        old.reset();
    }

    DynamicObjectTypeParameter mTypeParameter;
    std::unique_ptr<Base> mObject;
    int mCurrentType = 0;
    bool mInstallingState = false;
};

} // namespace Quorvane
