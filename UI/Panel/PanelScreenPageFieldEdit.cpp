/*
 * Keeps a table of owned fields with one focus index, and passes encoder changes and enter presses
 * to the field at that index. The Select methods look for a visible field and hand its index to
 * SetCurrentField, which moves the focus, redraws and then calls the hooks for derived classes.
 * Slots may be empty, so loops over the table test the pointer, and GetField answers null for an
 * empty slot or an index outside the table.
 */
#include "UI/Panel/PanelScreenPageFieldEdit.h"

#include <algorithm>

#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane {

PanelScreenPageFieldEdit::PanelScreenPageFieldEdit(PanelBase* panel, PanelObjectScreen* screen, int fieldCount)
    : PanelScreenPageBase(panel, screen)
{
    mFields.resize(static_cast<std::size_t>(std::max(fieldCount, 0)));
}

PanelScreenPageFieldEdit::~PanelScreenPageFieldEdit() = default;

void PanelScreenPageFieldEdit::SetField(int index, PanelScreenFieldBase* field)
{
    if (index < 0)
        return;
    if (static_cast<std::size_t>(index) >= mFields.size())
        mFields.resize(static_cast<std::size_t>(index) + 1);
    if (field != nullptr) {
        field->SetPage(this);
        field->SetId(index);
    }
    // Deletes the field that was in the slot; a null `field` just empties it.
    mFields[static_cast<std::size_t>(index)].reset(field);
}

PanelScreenFieldBase* PanelScreenPageFieldEdit::GetField(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < mFields.size() ? mFields[static_cast<std::size_t>(index)].get()
                                                                          : nullptr;
}

bool PanelScreenPageFieldEdit::IsFieldVisible(int index) const
{
    const PanelScreenFieldBase* field = GetField(index);
    return field != nullptr && field->IsVisible();
}

void PanelScreenPageFieldEdit::DetachAllFields()
{
    for (const auto& field : mFields) {
        if (field)
            field->SetServerObject(nullptr, false);
    }
}

void PanelScreenPageFieldEdit::Draw()
{
    // Clears the area below the title bar first, since the fields are drawn over it.
    DrawBackground();
    for (const auto& field : mFields) {
        if (field)
            field->Draw();
    }
}

void PanelScreenPageFieldEdit::ActivatePage()
{
    PanelScreenPageBase::ActivatePage();
    // Only a page without a focus picks one here; a page shown again keeps the field it had. If no
    // field is visible the index stays -1 and GetField below answers null.
    if (mCurrentField == -1)
        SelectFirstField();
    if (PanelScreenFieldBase* field = GetField(mCurrentField))
        field->ClearZeroStop();
}

void PanelScreenPageFieldEdit::ChangeValue(const EncoderDelta& delta)
{
    PanelScreenFieldBase* field = GetField(mCurrentField);
    // The focused field may have been hidden since it got the focus; it then takes no changes.
    if (field != nullptr && field->IsVisible())
        field->ChangeValue(delta);
}

bool PanelScreenPageFieldEdit::HandleEnter()
{
    PanelScreenFieldBase* field = GetField(mCurrentField);
    return field != nullptr && field->EnterPressed();
}

void PanelScreenPageFieldEdit::SetCurrentField(int start)
{
    const int count = GetFieldCount();
    if (count == 0)
        return;
    int found = -1;
    if (start != -1 && start != 0) {
        // Brings `start` into range, negative values included, and searches from there with
        // wrap-around. With 5 fields, -2 gives (-2 + 5) % 5 = 3, so the order is 3, 4, 0, 1, 2. -1
        // and 0 search from field 0 instead.
        const int first = ((start % count) + count) % count;
        for (int i = 0; i < count; ++i) {
            const int index = (first + i) % count;
            if (IsFieldVisible(index)) {
                found = index;
                break;
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            if (IsFieldVisible(i)) {
                found = i;
                break;
            }
        }
    }
    // With no visible field, or when the search ends at the current one, the focus stays and the
    // hooks are not called.
    if (found == -1 || found == mCurrentField)
        return;
    if (PanelScreenFieldBase* old = GetField(mCurrentField)) {
        if (old->IsFocused()) {
            old->SetFocused(false);
            old->RedrawIfShown();
        }
    }
    PanelScreenFieldBase* field = GetField(found);
    if (!field->IsFocused()) {
        field->SetFocused(true);
        field->RedrawIfShown();
        field->ClearZeroStop();
    }
    // Stored after the old field was looked up through it and before the hooks, which therefore
    // see the new index.
    mCurrentField = found;
    UpdateScrollPosition();
    CurrentFieldChanged();
}

bool PanelScreenPageFieldEdit::SelectPreviousField()
{
    for (int i = mCurrentField - 1; i >= 0; --i) {
        if (IsFieldVisible(i)) {
            SetCurrentField(i);
            return true;
        }
    }
    // No wrap-around here: false tells the caller that the start was reached, and
    // PanelScreenPageGroupWithTitleBar then goes to another sub-page.
    return false;
}

bool PanelScreenPageFieldEdit::SelectNextField()
{
    const int from = mCurrentField == -1 ? 1 : mCurrentField + 1;
    for (int i = from; i < GetFieldCount(); ++i) {
        if (IsFieldVisible(i)) {
            SetCurrentField(i);
            return true;
        }
    }
    return false;
}

void PanelScreenPageFieldEdit::SelectFirstField()
{
    for (int i = 0; i < GetFieldCount(); ++i) {
        if (IsFieldVisible(i)) {
            SetCurrentField(i);
            return;
        }
    }
}

void PanelScreenPageFieldEdit::SelectLastField()
{
    for (int i = GetFieldCount() - 1; i >= 0; --i) {
        if (IsFieldVisible(i)) {
            SetCurrentField(i);
            return;
        }
    }
}

} // namespace Quorvane
