#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Parameter/Descriptors/LockedListenerList.h"
#include "Parameter/Descriptors/ParameterDescriptorListener.h"
#include "Storage/ParameterValue.h"
#include "Storage/ValueDescriptor.h"

namespace ZarnProtocolMessage {
class ParameterDescriptor;
}

namespace Quorvane {

class ModulationIntensityParameterDescriptor;
class Object;
class ParameterControlTaper;

// Everything about the values an object may hold that is not the value
// itself: range, clipping and validation, text and stored forms, the mapping
// to a control's travel, modulation and value groups, and who hears of
// changes to any of this.
//
// Descriptors are process-wide objects shared by many parameters, mostly
// built at static initialisation and never owned by the parameters. Apart
// from the listener list, the published flag of server descriptors and the
// ranges of the few descriptors that update themselves, a descriptor does
// not change after construction; its range and conversion operations take no
// lock and may be called from any thread.
//
// Conversions never fail: unreadable text and stored values of the wrong kind
// convert to a fixed fallback, and integer descriptors clip every result into
// their range. In the operations below, "v" is the value's integer when it is
// an INT and 0 otherwise.
//
// The object model below this layer sees descriptors through their first
// base, ValueDescriptor; objects hand theirs out as ParameterDescriptor*.
class ParameterDescriptor : public ValueDescriptor {
public:
    using Listener = ParameterDescriptorListener;
    using ListenerMember = void (Listener::*)(ParameterDescriptor*);

    // The kind of value. The numbers differ from those of the message enum
    // ParameterDescriptor.Type from 6 on; ParameterTypeStorageConverter maps
    // them.
    enum ParameterType : std::int32_t {
        NUMERIC_INT = 0,
        NUMERIC_FLOAT = 1,
        STRING = 2,
        STRING_LIST = 3,
        TOGGLE = 4,
        DATABASE_SELECTOR = 5,
        DATABASE_UUID_SELECTOR = 6,
        OBJECT_ALIAS = 7,
        OBJECT_SELECTOR = 8,
    };

    ParameterDescriptor(const ParameterDescriptor&) = delete;
    ParameterDescriptor& operator=(const ParameterDescriptor&) = delete;

    // Tells every listener still registered ParameterDescriptorDeleted.
    ~ParameterDescriptor() override;

    // Range, in stored units. Defaults: the ints of GetMinimumInt and
    // GetMaximumInt, which are 0.
    ParameterValue GetMinimumValue() const override;
    ParameterValue GetMaximumValue() const override;
    virtual int GetMinimumInt() const;
    virtual int GetMaximumInt() const;

    // Brings the value into the descriptor's domain in place. Default: the
    // value is left as it is.
    void ClipValue(ParameterValue& value) const override;
    // Replaces the contents of `values` with every int from GetMinimumInt to
    // GetMaximumInt that IsValidValue accepts, ascending; empty when the
    // maximum is below the minimum. True.
    virtual bool GetValidValues(std::vector<ParameterValue>& values) const;
    // Units of one coarse step. Default 1.
    virtual int GetCoarseStepSize() const;
    // v moved by `steps`: one stored unit per step; with `coarse`, a coarse
    // step size per step, or, for step size 1 over more than 248 units,
    // 0.004 of the control's travel per step. Not clipped: SetValue clips.
    ParameterValue ApplyRelativeSteps(const ParameterValue& value, int steps, bool coarse) const override;
    // Whether edits of values of this descriptor are recorded for undo.
    bool AllowUndo() const override;
    bool IsValidValue(const ParameterValue& value) const override;
    virtual ParameterType GetType() const = 0;

    bool CanModulate() const override;
    // The descriptor of a modulation's intensity on a parameter of this
    // descriptor; null when such parameters cannot be modulated.
    virtual ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const;
    virtual Object* GetModulationSourceObject() const;
    // The object of modulation source `sourceId` among the sources the
    // values of this descriptor name; null when there is none. Default: the
    // fixed source object above, whatever the id.
    virtual Object* GetModulationSourceObject(int sourceId) const;
    // Whether a parameter of this descriptor has per-voice modulated values
    // (its parent computes one for each sounding voice). Default false.
    virtual bool HasModulatedValues() const;
    // Null when the control maps linearly (or through control values).
    virtual ParameterControlTaper* GetControlTaper() const;
    virtual int GetModulationRangeMinimum() const;
    virtual int GetModulationRangeMaximum() const;

    ParameterValue ConvertTextToValue(const std::string& text) const override = 0;
    std::string ConvertValueToText(const ParameterValue& value) const override = 0;
    // Longest text in bytes; 0 for no limit.
    virtual int GetMaxTextLength() const;
    std::string GetUnitText() const override;

    virtual int GetValueGroup(const ParameterValue& value) const;
    virtual int GetNumValueGroups() const;
    // Names of the value groups, 0 to GetNumValueGroups() - 1. Default "".
    virtual const char* GetValueGroupName(int group) const;

    // The form a stored message holds. Defaults: a copy of the value.
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;

    // Sound-database data types the values refer to, ended by a 0 entry;
    // null (or an empty list) for none.
    virtual const int* GetAssociatedDatabaseTypes() const;
    virtual Object* GetAssociatedRootObject() const;
    virtual bool IsAssociatedLeafObject(const ParameterValue& value) const;

    // Calls `member` with this descriptor on every listener (with the
    // listener mutex released around each call). Server descriptors also
    // reach the descriptor notification publisher once published.
    virtual void NotifyListeners(ListenerMember member);

    // 0 for the dummy descriptor and until a server descriptor's constructor
    // has registered it; never reused.
    std::uint64_t GetID() const { return mId; }
    const char* GetName() const { return mName; }

    void AddListener(Listener* listener) { mListeners.Add(listener); }
    void RemoveListener(Listener* listener) { mListeners.Remove(listener); }
    // For a listener about to be destroyed while other threads may notify:
    // returns once no call of that listener runs on another thread (from
    // inside the listener's own call it does not wait). The caller must not
    // hold a lock that the listener's calls take.
    void RemoveListenerAndWait(Listener* listener)
    {
        mListeners.RemoveAndWait(listener);
    }

    // The control position, 0 to 1, of v clamped to the range: through the
    // taper when there is one, else by the control values, else linearly.
    float ConvertValueToControlPosition(const ParameterValue& value) const;
    // The value at a control position (clamped to 0..1). With `quantize` a
    // value off the ends of the curve's segment is brought to a multiple of
    // a step that grows with the values one thousandth of travel covers
    // (times detentScale), never beyond the segment. Control values are
    // never quantised.
    ParameterValue ConvertControlPositionToValue(bool quantize, float position, float detentScale) const;

    // The description sent to clients inside a descriptor digest.
    void WriteToMessage(ZarnProtocolMessage::ParameterDescriptor& message) const;

    // Ascending values the control steps through; empty unless set.
    const std::vector<std::int32_t>& GetControlValues() const { return mControlValues; }

protected:
    // `name` is not copied: the text must outlive the descriptor.
    explicit ParameterDescriptor(const char* name);

    void SetID(std::uint64_t id) { mId = id; }
    void SetName(const char* name) { mName = name; }
    // Sorts the values ascending.
    void SetControlValues(std::vector<std::int32_t> values);

    LockedListenerList<Listener>& GetListenerList() { return mListeners; }

private:
    std::uint64_t mId = 0;
    const char* mName;
    LockedListenerList<Listener> mListeners;
    std::vector<std::int32_t> mControlValues;
};

} // namespace Quorvane
