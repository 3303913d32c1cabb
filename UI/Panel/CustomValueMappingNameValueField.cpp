/*
 * Shows and edits an integer object through a table of values and texts, with mCurrentIndex as the
 * link between the two. Changes of the object come in through SyncIndex, which looks up the
 * position of its value. Encoder moves and list choices go out through SelectIndex, which writes
 * the value at the new position. The text functions work on positions, not on the object's values.
 */
#include "UI/Panel/CustomValueMappingNameValueField.h"

#include <algorithm>
#include <cctype>

#include "Storage/ServerObject.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {

CustomValueMappingNameValueField::CustomValueMappingNameValueField(PanelScreenPageFieldEdit* page, int font,
                                                                   const char* name, const PanelRect& nameRect,
                                                                   const PanelRect& valueRect,
                                                                   std::vector<Entry> entries, int coarseStep,
                                                                   int nameAlignment, int valueAlignment)
    : PanelScreenNameValueField(page, font, name, nameRect, valueRect, nullptr, nameAlignment, valueAlignment)
    , mEntries(std::move(entries))
    , mCoarseStep(coarseStep)
{
}

// Until entries are added, SyncIndex and SelectIndex return without touching the object.
CustomValueMappingNameValueField::CustomValueMappingNameValueField(PanelScreenPageFieldEdit* page, int font,
                                                                   const char* name, const PanelRect& nameRect,
                                                                   const PanelRect& valueRect, const char* unitText)
    : PanelScreenNameValueField(page, font, name, nameRect, valueRect, unitText, 0, 0)
    , mCoarseStep(1)
{
}

// With the values 0, 5 and 10, an object at 5 gives index 1 and true. An object at 7 gets 0 queued
// and the result is false, with mCurrentIndex left as it was.
bool CustomValueMappingNameValueField::SyncIndex()
{
    ServerObject* object = GetServerObject();
    if (object == nullptr || mEntries.empty())
        return false;
    const ParameterValue value = object->GetValue();
    const int current = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        // The first match wins, so of two entries with the same value the later one is not found
        // here.
        if (mEntries[i].first == current) {
            mCurrentIndex = static_cast<int>(i);
            return true;
        }
    }
    // Kept as the field's rule: a value outside the table becomes the first
    // entry's, as one undoable edit, queued (the binding may come from a
    // notification that is still running).
    object->SetValueAsEditTransaction(ParameterValue(mEntries.front().first), Object::EDIT);
    return false;
}

// The base class goes first because SyncIndex reads the bound object from it.
void CustomValueMappingNameValueField::SetServerObject(ServerObject* object, bool objectGone)
{
    PanelScreenNameValueField::SetServerObject(object, objectGone);
    SyncIndex();
}

void CustomValueMappingNameValueField::ObjectValueChanged(Object* object)
{
    // The index is synchronised even while the field is hidden; only the drawing depends on
    // visibility. Nothing is drawn for a value outside the table.
    if (SyncIndex() && mVisible && IsPageVisible())
        DrawValue();
}

// With a coarse step of 4, two encoder steps from index 1 lead to 3, or to 9 while Enter is held;
// SelectIndex limits the result to the table.
void CustomValueMappingNameValueField::ChangeValue(const EncoderDelta& delta)
{
    PanelBase* panel = GetPanel();
    const int steps = delta.steps * (panel != nullptr && panel->IsEnterHeld() ? mCoarseStep : 1);
    SelectIndex(mCurrentIndex + steps);
}

void CustomValueMappingNameValueField::SelectIndex(int index)
{
    ServerObject* object = GetServerObject();
    PanelBase* panel = GetPanel();
    if (object == nullptr || panel == nullptr || mEntries.empty())
        return;
    index = std::clamp(index, 0, static_cast<int>(mEntries.size()) - 1);
    // Turning further at either end of the table therefore writes nothing.
    if (index == mCurrentIndex)
        return;
    mCurrentIndex = index;
    panel->SetObjectValue(object, ParameterValue(mEntries[static_cast<std::size_t>(index)].first), true, false);
}

// A position outside the table gives an empty text. An entry without a text passes its value, not
// its position, to the base class for formatting.
std::string CustomValueMappingNameValueField::GetValueText(const ParameterValue& value)
{
    const int position = value.GetAsInt();
    if (position < 0 || static_cast<std::size_t>(position) >= mEntries.size())
        return {};
    const Entry& entry = mEntries[static_cast<std::size_t>(position)];
    if (entry.second.empty())
        return PanelScreenNameValueField::GetValueText(ParameterValue(entry.first));
    std::string text = entry.second;
    if (mUpperCase) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative char
        // values.
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string CustomValueMappingNameValueField::GetCurrentValueText()
{
    return GetValueText(ParameterValue(mCurrentIndex));
}

} // namespace Quorvane
