#pragma once

#include <string>

#include "Storage/ParameterValue.h"
#include "Storage/UndoableAction.h"

namespace Quorvane {

class Object;

// The edit of a multi filter's "Preset". Perform sets the new preset
// (UNDO_REDO), which sets both modes; the first Perform first records the
// filter's "Mode 1", "Mode 2" and "Preset". Undo gives those three back
// their recorded values with the links off, so the filter ends exactly as
// it was, also when its preset and modes did not match (after a recall).
// Both fail, changing nothing, when the preset's path no longer leads to a
// multi filter's preset. Does not merge with other actions.
class LinkedPresetParameterChangeAction : public UndoableAction {
public:
    // The path is `presetParameter`'s full path now.
    LinkedPresetParameterChangeAction(Object* presetParameter, const ParameterValue& newValue);

    bool Perform() override;
    bool Undo() override;

    const std::string& GetObjectPath() const { return mObjectPath; }
    const ParameterValue& GetNewValue() const { return mNewValue; }
    // False until the first Perform.
    bool HasSavedValues() const { return mSaved; }

private:
    std::string mObjectPath;
    ParameterValue mNewValue;
    ParameterValue mSavedMode1;
    ParameterValue mSavedMode2;
    ParameterValue mSavedPreset;
    bool mSaved = false;
};

} // namespace Quorvane
