#pragma once

#include <memory>
#include <vector>

#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane {

class PanelScreenFieldBase;

// A page made of fields, one of them in focus: the value encoder edits the
// focused field, the previous and next buttons move the focus over the
// visible fields. The page owns its fields (empty slots allowed).
class PanelScreenPageFieldEdit : public PanelScreenPageBase {
public:
    PanelScreenPageFieldEdit(PanelBase* panel, PanelObjectScreen* screen, int fieldCount);
    // Deletes every field.
    ~PanelScreenPageFieldEdit() override;

    void ActivatePage() override;
    void Draw() override;
    void UnbindObjects() override { DetachAllFields(); }
    void ChangeValue(const EncoderDelta& delta) override;
    bool SelectPreviousField() override;
    bool SelectNextField() override;
    bool HandleEnter() override;
    int GetFieldCount() const override { return static_cast<int>(mFields.size()); }
    void SetCurrentField(int index) override;
    bool IsFieldVisible(int index) const override;
    void SelectFirstField() override;
    void SelectLastField() override;
    int GetCurrentFieldIndex() const override { return mCurrentField; }
    PanelScreenFieldBase* GetField(int index) const override;
    virtual void UpdateScrollPosition() {}
    // Called after every focus move (SetCurrentField).
    virtual void CurrentFieldChanged() {}

    // Takes ownership; the table grows as needed, the field's page becomes
    // this one and its index (GetId) `index`.
    void SetField(int index, PanelScreenFieldBase* field);
    void DetachAllFields();

protected:
    int mCurrentField = -1;

private:
    std::vector<std::unique_ptr<PanelScreenFieldBase>> mFields;
};

} // namespace Quorvane
