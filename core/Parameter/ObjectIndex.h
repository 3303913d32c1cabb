#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ObjectListener.h"

namespace Quorvane {

class ServerObject;

// An integer parameter that selects one child of a group object, its target,
// by position, and keeps selecting the same child while children are
// inserted, removed or rearranged before it.
//
// The index is its own parameter descriptor (named "Object Index", with the
// default integer text and storage converters and a descriptor id of its
// own): its range runs from the null index (GetNullIndex) to
// max(null index, number of the target's children - 1), the null index alone
// without a target. Every change of the target's children tells the
// descriptor's listeners ParameterDescriptorChanged and moves the value with
// it; those value changes are DIRECT and reach the audio side like those of
// any integer parameter.
//
// The owner constructs it with its name and target and adds it to its own
// children. The target must tell its children's changes (a ServerObject
// does); when the target is destroyed the index is left without one, its
// value unchanged until the next SetValue clips it.
//
// Threads: control side, on the thread that changes the target's children,
// under the object-tree rules of every object edit.
class ObjectIndex : public IntParameter, public BasicParameterDescriptor, public ObjectListener {
public:
    // `name` must outlive the index; `target` may be null.
    ObjectIndex(const char* name, ServerObject* target);
    ~ObjectIndex() override;

    // Changes the indexed group (null: none). The range follows the new
    // target; the plain index keeps its value (SetValue clips it later), the
    // dynamically nullable kind updates its nullability and clips.
    void SetTarget(ServerObject* target);
    ServerObject* GetTarget() const { return mTarget.load(std::memory_order_acquire); }

    // Makes the index modulatable: a modulation intensity descriptor of kind
    // 0 over this descriptor's range (replacing an earlier one).
    void CreateModulationIntensityDescriptor();

    // ----- Operations of the index kinds. -----

    // The smallest value: 0 here.
    virtual int GetNullIndex() const;
    // max(null index, number of the target's children - 1); the null index
    // without a target.
    virtual int GetMaximumIndex() const;
    // A decimal integer (one optional sign, ',' as thousands separator,
    // leading white space); the null index for any other text. Not clipped.
    virtual ParameterValue ConvertTextToIndex(const std::string& text) const;
    virtual void TargetDeleted();
    virtual void TargetChildAdded(Object* target, int index, int count);
    virtual void TargetChildRemoved(Object* target, int index, int count);
    virtual void TargetChildRearranged(Object* target, const std::vector<int>& newPositions);
    // Nothing here; see DynamicallyNullableObjectIndex.
    virtual void UpdateNullability();

    // ----- Descriptor part. -----
    int GetMinimumInt() const override { return GetNullIndex(); }
    int GetMaximumInt() const override { return GetMaximumIndex(); }
    ParameterValue ConvertTextToValue(const std::string& text) const override { return ConvertTextToIndex(text); }

    // ----- Listener part: only the target's notifications are followed. -----
    void ObjectDeleted(Object* object) override;
    void ChildAdded(Object* parent, int index, int count) override;
    void ChildRemoved(Object* parent, int index, int count) override;
    void ChildRearranged(Object* parent, const std::vector<int>& newPositions) override;

protected:
    // The value as an int (the null index for none).
    int GetIndexValue() const { return GetIntValue(); }
    // SetValue with DIRECT: clipped into the current range.
    void SetIndexValue(int value);
    // The range changed: tells the descriptor's listeners and lets the
    // intensity descriptor and the modulations follow the new range.
    void RangeChanged();
    // Recomputes the normalised value from the value (the intensity scale
    // follows the range, the value may not have changed).
    void RefreshNormalisedValue();

private:
    std::atomic<ServerObject*> mTarget;
};

// An object index that may select nothing: its null index is -1, shown as
// "None", and it starts at -1.
class NullableObjectIndex : public ObjectIndex {
public:
    NullableObjectIndex(const char* name, ServerObject* target);

    int GetNullIndex() const override { return -1; }
    // "None" for the int -1, else the integer text of the clipped value.
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

// An object index that selects nothing (-1) exactly while its target is
// absent or empty and otherwise always selects a child: the first child
// added to an empty group becomes selected, and removing the last child
// makes it -1 again.
class DynamicallyNullableObjectIndex : public NullableObjectIndex {
public:
    DynamicallyNullableObjectIndex(const char* name, ServerObject* target);

    bool IsNullable() const { return mNullable.load(std::memory_order_acquire); }

    // -1 while nullable, else 0.
    int GetNullIndex() const override { return IsNullable() ? -1 : 0; }
    void TargetChildAdded(Object* target, int index, int count) override;
    void TargetChildRemoved(Object* target, int index, int count) override;
    // Nullable when there is no target or it has no children; the value is
    // then clipped into the new range.
    void UpdateNullability() override;

private:
    std::atomic<bool> mNullable{false};
};

} // namespace Quorvane
