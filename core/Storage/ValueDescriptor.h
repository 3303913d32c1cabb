#pragma once

#include <string>

#include "Storage/ParameterValue.h"

namespace Quorvane {

class Object;
class SoundingVoiceVector;

// What the object model asks of the descriptor of an object's value.
//
// The object tree sits below the parameter layer, so it cannot see
// `ParameterDescriptor`; instead every `ParameterDescriptor` is a
// ValueDescriptor (its first, public base), and the object interface hands
// descriptors out as ValueDescriptor pointers (`Object::GetParameterDescriptor`).
// The parameter layer overrides that operation covariantly with
// `ParameterDescriptor*`; code that holds only an `Object*` and needs the
// full descriptor converts with static_cast (every descriptor an object
// returns is a ParameterDescriptor in a program that links the parameter
// layer).
//
// The operations carry the names, arguments and meaning of the descriptor
// operations they stand for, in the order of the descriptor's interface.
// Descriptors do not change after construction apart from their listeners
// and the ranges of self-updating descriptors; these calls take no locks.
class ValueDescriptor {
public:
    virtual ~ValueDescriptor() = default;

    virtual ParameterValue GetMinimumValue() const = 0;
    virtual ParameterValue GetMaximumValue() const = 0;
    // Brings the value into the descriptor's range, in place.
    virtual void ClipValue(ParameterValue& value) const = 0;
    // The value moved by `steps`; not clipped (SetValue clips it).
    virtual ParameterValue ApplyRelativeSteps(const ParameterValue& value, int steps, bool coarse) const = 0;
    // False: edits are applied directly, never recorded for undo.
    virtual bool AllowUndo() const = 0;
    virtual bool IsValidValue(const ParameterValue& value) const = 0;
    virtual bool CanModulate() const = 0;
    virtual ParameterValue ConvertTextToValue(const std::string& text) const = 0;
    // The value's text without the unit.
    virtual std::string ConvertValueToText(const ParameterValue& value) const = 0;
    virtual std::string GetUnitText() const = 0;
    virtual ParameterValue ConvertValueToStorage(const ParameterValue& value) const = 0;
    virtual ParameterValue ConvertValueFromStorage(const ParameterValue& value) const = 0;
    // Control position (0 to 1) of `parameter`'s modulated value for one lane
    // (0 to 3) of a voice vector. Integer descriptors answer it; the default
    // is 0. Audio side: must not lock or allocate.
    virtual float GetModulatedControlPosition(Object* parameter, SoundingVoiceVector* voices, int lane) const;

    // The descriptor of objects without a value (the shared dummy
    // descriptor). The parameter layer's dummy descriptor installs itself
    // with InstallDummy when it is built, at static initialisation; before
    // that, and in programs without the parameter layer, a built-in stand-in
    // with the dummy's behaviour answers (no range, no clipping, every value
    // valid, undo allowed, no modulation, empty texts, text converts to int
    // 0, storage conversions copy).
    static ValueDescriptor* GetDummy();
    // Installs `dummy` (null goes back to the stand-in). Call during static
    // initialisation or before any object exists.
    static void InstallDummy(ValueDescriptor* dummy);
};

} // namespace Quorvane
