/*
 * Edits a key-track curve through seven fields laid out by one table. The constructor creates a
 * field per row, Bind attaches the fields to a key-track object's children by name, and
 * SetKeyFromNote writes a played note into the focused key. Bind and SetKeyFromNote share a mutex
 * that is not recursive, so nothing called under it may enter either of them again.
 */
#include "Products/Common/MainLib/Panel/KeyTrackSubPage.h"

#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

namespace {

using Field = AdjacentNameValueFieldBase<PanelScreenNameValueField>;

struct FieldRow {
    const char* label;
    int x, y, valueX, valueWidth;
    const char* parameter;
};

// Row order must match the kLowKeyField, kMidKeyField and kHighKeyField indices (1, 3, 5). Two
// labels are shorter than their parameter names because they share a line with the field before:
// "Key" edits "Low Key" and "Slope" edits "High Slope".
constexpr FieldRow kFields[KeyTrackSubPage::kFieldCount] = {
    {"Low Slope", 1, 13, 47, 25, "Low Slope"},
    {"Key", 85, 13, 106, 21, "Low Key"},
    {"Low-Mid Slope", 1, 23, 68, 25, "Low-Mid Slope"},
    {"Mid Key", 1, 33, 42, 21, "Mid Key"},
    {"Mid-High Slope", 1, 43, 68, 25, "Mid-High Slope"},
    {"High Key", 1, 53, 42, 21, "High Key"},
    {"Slope", 73, 53, 102, 25, "High Slope"},
};

} // namespace

KeyTrackSubPage::KeyTrackSubPage(PanelBase* panel, PanelObjectScreen* screen, std::string titleText)
    : PanelScreenPageFieldEdit(panel, screen, kFieldCount), mTitleText(std::move(titleText))
{
    SetTitle(mTitleText);
    for (int i = 0; i < kFieldCount; ++i) {
        const FieldRow& row = kFields[i];
        SetField(i, new Field(this, row.label, row.x, row.y, row.valueX, row.valueWidth));
    }
}

void KeyTrackSubPage::Bind(Object* keyTrack)
{
    std::lock_guard lock(mMutex);
    // Rebuilt on each bind, since the selected layer may have changed.
    SetTitle(LayerTitle(GetPanel(), mTitleText));
    for (int i = 0; i < kFieldCount; ++i)
        BindField(GetField(i), keyTrack, kFields[i].parameter);
}

void KeyTrackSubPage::SetKeyFromNote(int note)
{
    std::lock_guard lock(mMutex);
    // A note played while a slope has the focus changes nothing.
    if (mCurrentField != kLowKeyField && mCurrentField != kMidKeyField && mCurrentField != kHighKeyField)
        return;
    PanelScreenFieldBase* field = GetField(mCurrentField);
    ServerObject* key = field != nullptr ? field->GetServerObject() : nullptr;
    if (key == nullptr || GetPanel() == nullptr)
        return;
    GetPanel()->SetObjectValue(key, ParameterValue(std::int32_t{note}), true, false);
}

} // namespace Quorvane::CommonPanel
