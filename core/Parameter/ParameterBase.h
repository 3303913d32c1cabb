#pragma once

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/DynamicSizeObjectGroup.h"

namespace ZarnProtocolMessage {
class IntParameter;
class BoolParameter;
class FloatParameter;
class StringParameter;
class UuidParameter;
class ModulationList;
} // namespace ZarnProtocolMessage

namespace Quorvane {

// An object that holds exactly one value described by a ParameterDescriptor
// (never null: the dummy descriptor stands in). Owners keep parameters as
// members, built with the empty name and the dummy descriptor, and attach
// them with ServerObject::AddParameter, which calls Initialize.
//
// The children of a parameter are the modulations acting on it
// (ParameterModulation, named by their index "0", "1", ...); a parameter
// whose descriptor cannot modulate takes none, one that can takes any
// number. Destroying a parameter deletes them.
//
// Storage. Components store each parameter into its wrapper message with
// StoreValue and read it back with RecallValue: the value in the
// descriptor's storage form and, for the int, bool and float wrappers, the
// modulations. A wrapper absent from a message is read from its default
// instance: the storage value 0, converted back and clipped, and no
// modulations. A parameter that cannot be modulated stores an empty
// modulation list and ignores a stored one. The switch modulation mode of
// the int and bool wrappers is neither written nor read here.
//
// Threads: control side, under the object-tree lock the caller holds.
class ParameterBase : public DynamicSizeObjectGroupBase {
public:
    explicit ParameterBase(const char* name = "");
    ~ParameterBase() override;

    // Enabled when `enablement` is 1; keeps the name pointer (not copied)
    // and the descriptor (the dummy for null), then ApplyValue(initialValue):
    // not clipped, nobody told.
    void Initialize(const char* name, ParameterDescriptor* descriptor, const ParameterValue& initialValue,
                    int enablement);

    // Replaces the descriptor at run time: tells ObjectValueDescriptorReassigned,
    // sets the current value clipped by the new descriptor (DIRECT, through
    // SetValueInternal) and lets every modulation take the new intensity
    // descriptor. Nothing happens for the current descriptor; null means the
    // dummy.
    void SetParameterDescriptor(ParameterDescriptor* descriptor);

    ParameterDescriptor* GetParameterDescriptor() override { return mDescriptor; }
    // "Modulation".
    const char* GetChildStorageTypeName() override;
    // Copies the other object's value (when it has one), then its
    // modulations: as many as it has, each from the one of the same name.
    void CopyFrom(Object* source) override;
    // 0 when the descriptor cannot modulate, else `requested` (no maximum).
    int LimitCreatableCount(int requested) override;
    int GetMaximumChildCount() override { return 0; }
    // A new modulation from the installed factory.
    Object* CreateChild(int index) override;

    // The wrapper messages. Store writes the value's storage form (a value
    // of another kind than the wrapper's stores 0, false, 0.0, "" or 16 zero
    // bytes) and, for int, bool and float, replaces the modulation list
    // (present even when empty). Recall sets the value through the
    // descriptor's storage conversion (DIRECT; clipped; an invalid or equal
    // value changes nothing) and replaces the modulations.
    void StoreValue(ZarnProtocolMessage::IntParameter& message);
    void StoreValue(ZarnProtocolMessage::BoolParameter& message);
    void StoreValue(ZarnProtocolMessage::FloatParameter& message);
    void StoreValue(ZarnProtocolMessage::StringParameter& message);
    void StoreValue(ZarnProtocolMessage::UuidParameter& message);
    void RecallValue(const ZarnProtocolMessage::IntParameter& message);
    void RecallValue(const ZarnProtocolMessage::BoolParameter& message);
    void RecallValue(const ZarnProtocolMessage::FloatParameter& message);
    void RecallValue(const ZarnProtocolMessage::StringParameter& message);
    void RecallValue(const ZarnProtocolMessage::UuidParameter& message);

    // The modulations into `list`, one entry each in order; nothing when the
    // descriptor cannot modulate.
    void StoreModulations(ZarnProtocolMessage::ModulationList& list);
    // Deletes the modulations and makes one per entry of `list`, each
    // reading its entry; nothing at all (existing ones stay) when the
    // descriptor cannot modulate.
    void RecallModulations(const ZarnProtocolMessage::ModulationList& list);

protected:
    // Lets each inserted modulation enter the modulation matrix before the
    // children are renamed (the integer kinds).
    void RegisterInsertedModulations(int index, int count);

private:
    ParameterDescriptor* mDescriptor;
};

} // namespace Quorvane
