#pragma once

#include <string>

#include "Parameter/DynamicTypedObject.h"
#include "Parameter/StringParameter.h"

namespace Quorvane {

// A DynamicTypedObject with a "Name" parameter before "Type" (children:
// "Name", "Type", "Object"). The name follows the component's kind
// (GetDefaultName) until anyone but the slot itself changes it; from then on
// type changes keep the user's name.
template <class Base, class Kind = int, class Action = TypeChangeAction>
class NamedDynamicTypedObject : public DynamicTypedObject<Base, Kind, Action> {
    using Slot = DynamicTypedObject<Base, Kind, Action>;

public:
    // `nameDescriptor` describes "Name" (the program's shared name-text
    // descriptor; null means the dummy). It is not owned.
    explicit NamedDynamicTypedObject(const char* name = "", ParameterDescriptor* nameDescriptor = nullptr)
        : Slot(name), mNameDescriptor(nameDescriptor)
    {
    }

    void HandleChildValueChanged(Object* child, Object::ChangeType changeType) override
    {
        Slot::HandleChildValueChanged(child, changeType);
        if (child == &mNameParameter)
            mNameEdited = true;
    }

    // Adds "Name" ("Unnamed", enabled), then "Type" and the first component,
    // then names the slot after its kind.
    void Initialize(const ParameterDescriptor* typeDescriptor, const ParameterValue& initialType) override
    {
        this->AddParameter(&mNameParameter, "Name", mNameDescriptor, ParameterValue("Unnamed"), 1);
        Slot::Initialize(typeDescriptor, initialType);
        UpdateName();
    }

    // The name of the slot while the user has not named it. "Object" here.
    virtual std::string GetDefaultName() { return "Object"; }

    // "Name" := GetDefaultName (DIRECT, not recorded), unless the user has
    // named the slot.
    void UpdateName()
    {
        if (mNameEdited)
            return;
        mNameParameter.SetValue(ParameterValue(GetDefaultName()), Object::DIRECT);
        mNameEdited = false;
    }

    StringParameter& GetNameParameter() { return mNameParameter; }
    // True once "Name" was changed by anyone but the slot.
    bool IsNameEdited() const { return mNameEdited; }

protected:
    void TypeChanged() override { UpdateName(); }

private:
    ParameterDescriptor* mNameDescriptor;
    StringParameter mNameParameter;
    bool mNameEdited = false;
};

} // namespace Quorvane
