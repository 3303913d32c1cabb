#pragma once

#include <string>

#include "Storage/ValueChangeAction.h"

namespace Quorvane {

// A typed object whose new component takes over the settings of the old one
// on a type change (same-named children). A TypeChangeAction on such an
// object leaves those settings as they are instead of recalling the new
// component's defaults.
class SettingsKeepingTypedObject {
public:
    virtual bool KeepsSettingsOnTypeChange() = 0;

protected:
    ~SettingsKeepingTypedObject() = default;
};

// The type change of a dynamic typed object: its type parameter gets a new
// value, which replaces the typed object's "Object" child; the new child then
// recalls its default settings, unless the typed object is a
// SettingsKeepingTypedObject that keeps them. Perform first saves the typed object's
// stored state (or, when it cannot store itself, that of the nearest
// storable ancestor); Undo restores that state and forgets it, so the next
// Perform saves afresh.
class TypeChangeAction : public ValueChangeAction {
public:
    TypeChangeAction(Object* typeParameter, Object* typedObject, const ParameterValue& newType);

    // False when the saving failed, also though the type was changed. False
    // too when the type parameter did not take the new value (the typed
    // object refused the kind); the component then keeps its settings.
    bool Perform() override;
    bool Undo() override;
    UndoableAction* CreateCoalescedAction(UndoableAction* next) override;

    const std::string& GetSavePath() const { return mSavePath; }

protected:
    // The merge of `first` with a later change to `newType`: takes over
    // `first`'s paths and saved state.
    TypeChangeAction(TypeChangeAction& first, const ParameterValue& newType);

    // Whether the type parameter holds the new value.
    bool HasNewType();

    std::string mTypedObjectPath;
    std::string mSavePath;
    std::string mSavedState;
};

} // namespace Quorvane
