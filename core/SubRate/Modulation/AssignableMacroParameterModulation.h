#pragma once

#include <string>

#include "Bank/AssignableMacroModifier.pb.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Modulation/MacroModulationSource.h"

namespace Quorvane {

// An assignable macro: a named knob value that is also a modulation source.
// Children in order: "Value" ("PercentTenths Signed", -1000 to 1000, or
// "PercentTenths Unsigned" for the unipolar types), "Name" ("Name String")
// and "Type" ("Assignable Macro Type": 0 "Continuous (-/+)", 1 "Continuous
// (+)", 2 "Switch (-/+)", 3 "Switch (0/+)", stored as 0, 3, 2, 1). Stored as
// message AssignableMacroModifier.
//
// Type and value are coupled: the unipolar types take the unsigned
// descriptor (a negative value becomes 0), and a switch snaps its value to
// its two ends (above 499 to 1000, otherwise to -1000 or 0).
//
// The macro's source value is lane 0 of Value's clamped modulated value
// (-1 to 1), sampled by UpdateValue once per block by the owner. Selectors
// that cache the macro are its users; when the macro goes, every user is
// unlinked and forgets it, and (unless the engine shuts down) is set to Off
// (DIRECT), under the engine context's object-tree write lock.
//
// Threads: control side under the object-tree lock, except UpdateValue and
// the source reads (audio side).
class AssignableMacroParameterModulation
    : public TypedStorableObjectBase<ZarnProtocolMessage::AssignableMacroModifier, ServerObject>,
      public MacroModulationSource {
public:
    enum Type : int {
        CONTINUOUS_MINUS_PLUS = 0,
        CONTINUOUS_PLUS = 1,
        SWITCH_MINUS_PLUS = 2,
        SWITCH_ZERO_PLUS = 3,
    };

    explicit AssignableMacroParameterModulation(const char* name);
    ~AssignableMacroParameterModulation() override;

    using ServerObject::GetName;

    // ----- The macro's operations, in their fixed order. -----

    // `name`, `value_signed_percent` (storage value and modulations), `type`
    // (its stored enum number).
    virtual void WriteToMessage(ZarnProtocolMessage::AssignableMacroModifier& message);
    // Name (DIRECT), then Type, then Value; absent fields read their
    // defaults, a stored type outside the table as 0.
    virtual void ReadFromMessage(const ZarnProtocolMessage::AssignableMacroModifier& message);
    // previous := current; current := lane 0 of Value's clamped modulated
    // value for the data; returns that value in four lanes. Audio side.
    Float4 UpdateValue(const ModulationSourceData& data) override;
    // "Macro " and the Name text.
    std::string GetMacroName() const { return MacroModulationSource::GetName(0); }
    // "Assignable"; the performance and program macros name their own.
    virtual const char* GetNamePrefix() const { return "Assignable"; }
    void AddUser(ModulationSourceUserLink& link);
    void RemoveUser(ModulationSourceUserLink& link);

    // Name := prefix, a blank and index + 1 (DIRECT).
    void SetDefaultName(int index);

    void Store(ZarnProtocolMessage::AssignableMacroModifier& message) const override;
    void Recall(const ZarnProtocolMessage::AssignableMacroModifier& message) override;
    ServerObject* GetSourceObject() const override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    IntParameter& GetValueParameter() { return mValue; }
    StringParameter& GetNameParameter() { return mName; }
    IntParameter& GetTypeParameter() { return mType; }

private:
    void ApplyType(int type);
    void SnapValue();
    void ReleaseUsers();

    IntParameter mValue;
    StringParameter mName;
    IntParameter mType;
};

} // namespace Quorvane
