/*
 * Gives undo tests a small tree whose state can be read back as one string. The fixture hangs the
 * group below the root, ties the root to the manager and installs a finder over that root, through
 * which actions look their objects up. Changes made with EDIT are recorded for undo, while the
 * DIRECT ones in the read and recall code are not. The finder and Leaf::sNextStorable are static
 * state that outlives a test, so the fixture's destructor resets both.
 */
#pragma once

// A small storable tree for the undo tests: leaves that store their value,
// a dynamic group that stores its children, and a performance root with a
// real undo manager that actions find their objects in.

#include "core/Storage/ObjectTestSupport.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"

#include <sstream>
#include <string>

namespace Quorvane::Testing {

inline RangeDescriptor& LeafRange()
{
    static RangeDescriptor range(0, 1000);
    return range;
}

// Stores its value as decimal text; defaults to 0.
class Leaf : public ValueObject {
public:
    explicit Leaf(const char* name) : ValueObject(name, &LeafRange()) { mValue = ParameterValue(0); }

    bool IsStorable() override { return mStorable; }
    bool WriteToBuffer(std::string& buffer) override
    {
        if (!mStorable)
            return false;
        buffer = std::to_string(GetValue().GetAsInt());
        return true;
    }
    bool ReadFromBuffer(const std::string& buffer) override
    {
        // Digits only: "-5" or "7 " is refused here, although std::stoi would take both.
        if (!mStorable || buffer.empty() || buffer.find_first_not_of("0123456789") != std::string::npos)
            return false;
        SetValue(ParameterValue(std::stoi(buffer)), DIRECT);
        return true;
    }
    bool RecallDefaultSettings() override
    {
        if (mFailRecall)
            return false;
        SetValue(ParameterValue(0), DIRECT);
        return true;
    }

    // Read once, when a leaf is constructed: a change affects leaves made later, and existing ones
    // keep their own mStorable.
    static inline bool sNextStorable = true;
    bool mStorable = sNextStorable;
    bool mFailRecall = false;
};

// Stores "count:v0,v1,...".
class LeafGroup : public DynamicSizeObjectGroup<Leaf, 0> {
public:
    using DynamicSizeObjectGroup::DynamicSizeObjectGroup;

    bool IsStorable() override { return true; }
    bool WriteToBuffer(std::string& buffer) override
    {
        std::ostringstream out;
        out << GetNumChildren() << ':';
        for (int i = 0; i < GetNumChildren(); ++i)
            out << (i ? "," : "") << GetChildObject(i)->GetValue().GetAsInt();
        buffer = out.str();
        return true;
    }
    bool ReadFromBuffer(const std::string& buffer) override
    {
        std::istringstream in(buffer);
        int count = -1;
        char colon = 0;
        if (!(in >> count >> colon) || count < 0 || colon != ':')
            return false;
        // All values are parsed before any child is touched, so "3:5,6" fails at the third value
        // and leaves the group as it was.
        std::vector<int> values;
        for (int i = 0; i < count; ++i) {
            int value = 0;
            if (!(in >> value))
                return false;
            values.push_back(value);
            in.ignore(1);
        }
        if (GetNumChildren() > 0)
            RemoveChildObjects(0, GetNumChildren(), true);
        CreateChildObject(0, count, DIRECT);
        for (int i = 0; i < count; ++i)
            GetChildObject(i)->SetValue(ParameterValue(values[static_cast<std::size_t>(i)]), DIRECT);
        return true;
    }
};

// A performance root "" with a manager of 1000 units; actions find their
// objects below it.
class UndoTreeTest : public ObjectTest {
protected:
    UndoTreeTest()
    {
        mRoot.mUndoManager = &mManager;
        mRoot.AddChildObject(&mGroup);
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&mRoot));
    }
    ~UndoTreeTest() override
    {
        // The finder was built from the address of mRoot, so it has to go in the destructor body,
        // before the members are destroyed.
        UndoableAction::SetObjectFinder(nullptr);
        Leaf::sNextStorable = true;
    }

    std::string Snapshot()
    {
        std::string state;
        mGroup.WriteToBuffer(state);
        return state;
    }
    Leaf* LeafAt(int index) { return static_cast<Leaf*>(mGroup.GetChildObject(index)); }

    UndoManager mManager{1000, 0};
    FakePerformance mRoot{""};
    LeafGroup mGroup{"Group"};
};

} // namespace Quorvane::Testing
