/*
 * Turns list choices and text edits made on the panel into the keys, row ids and calls that the
 * write pages act on. The list fields keep a vector of keys or row ids beside the strings shown,
 * with one index for both, so the two must be changed together. Choices go out in three ways:
 * through a listener for the write type, as a direct rebind of the page for the layer, and through
 * a stored callback for compare. The text field instead opens the text editor page on its own
 * object.
 */
#include "Products/Common/MainLib/Panel/WriteFields.h"

#include "Products/Common/MainLib/Panel/WriteScreenPage.h"
#include "UI/Panel/ModalTextEditScreenPage.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageManager.h"

namespace Quorvane::CommonPanel {

// ----- Types. -----

void WriteTypeNameValueField::ListCommitted()
{
    if (mListener != nullptr)
        mListener->WriteTypeChanged(GetCurrentType());
}

void WriteTypeNameValueField::AddType(const std::string& name, int key)
{
    AddString(name);
    mKeys.push_back(key);
}

void WriteTypeNameValueField::ClearTypes()
{
    SetStrings({});
    mKeys.clear();
}

int WriteTypeNameValueField::GetCurrentType() const
{
    if (mKeys.empty())
        return -1;
    // The field's value may lie past the end of the keys, so it is brought into range: value 5
    // with three keys gives the key at index 2.
    const int value = std::clamp(GetValue(), 0, static_cast<int>(mKeys.size()) - 1);
    return mKeys[static_cast<std::size_t>(value)];
}

int WriteTypeNameValueField::FindType(int key) const
{
    for (std::size_t i = 0; i < mKeys.size(); ++i) {
        if (mKeys[i] == key)
            return static_cast<int>(i);
    }
    return -1;
}

// ----- Source layer. -----

LayerNameValueField::LayerNameValueField(PanelScreenPageFieldEdit* page, WriteScreenPage& writePage, const char* name,
                                         int nameX, int y, int valueX, int valueWidth)
    : AdjacentNameValueFieldBase<LocalStringListNameValueField>(page, name, nameX, y, valueX, valueWidth)
    , mWritePage(writePage)
{
}

void LayerNameValueField::ValueChanged()
{
    mWritePage.RebindForCurrentType();
}

// ----- Text. -----

bool TextNameValueField::EnterPressed()
{
    OpenTextEditor();
    return true;
}

void TextNameValueField::OpenTextEditor()
{
    ServerObject* object = GetServerObject();
    PanelObjectScreen* screen = GetScreen();
    if (object == nullptr || screen == nullptr)
        return;
    PanelScreenPageManager& manager = screen->GetPageManager();
    auto* editor = dynamic_cast<ModalTextEditScreenPage*>(manager.GetPage(ModalTextEditScreenPage::kPageIndex));
    if (editor == nullptr)
        return;
    // The editor gets its object and title before its page is pushed, so it has them when it comes
    // up.
    editor->Open(object, mEditTitle);
    manager.PushPage(ModalTextEditScreenPage::kPageIndex, PageLocation{});
}

// ----- Compare. -----

SelectCompareField::SelectCompareField(PanelScreenPageFieldEdit* page, std::function<void()> changed, const char* name,
                                       int nameX, int y, int valueX, int valueWidth)
    : AdjacentNameValueFieldBase<LocalStringListNameValueField>(page, name, nameX, y, valueX, valueWidth)
    , mChanged(std::move(changed))
{
}

void SelectCompareField::ValueChanged()
{
    if (mChanged)
        mChanged();
}

// ----- Deletion. -----

void SelectObjectForDeletionField::SetRecords(std::vector<std::pair<std::int64_t, std::string>> records)
{
    std::vector<std::string> names;
    mRowIds.clear();
    for (auto& [rowId, name] : records) {
        mRowIds.push_back(rowId);
        names.push_back(std::move(name));
    }
    SetStrings(std::move(names));
    // Runs after mRowIds is filled, because GetRecordCount reads it. Value 4 with three records
    // left becomes 2, and an empty list gives 0 rather than -1.
    SetValue(std::clamp(GetValue(), 0, std::max(GetRecordCount() - 1, 0)), true);
}

std::int64_t SelectObjectForDeletionField::GetSelectedRowId() const
{
    const int value = GetValue();
    return value >= 0 && value < GetRecordCount() ? mRowIds[static_cast<std::size_t>(value)] : 0;
}

std::int64_t SelectObjectForDeletionField::GetRowIdToSelectAfterDelete() const
{
    const int count = GetRecordCount();
    if (count <= 1)
        return 0;
    const int value = std::clamp(GetValue(), 0, count - 1);
    // With rows 10, 20 and 30, entry 0 gives 20 and entry 2 wraps round to 10.
    return mRowIds[static_cast<std::size_t>(value + 1 < count ? value + 1 : 0)];
}

int SelectObjectForDeletionField::FindRowId(std::int64_t rowId) const
{
    for (std::size_t i = 0; i < mRowIds.size(); ++i) {
        if (mRowIds[i] == rowId)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace Quorvane::CommonPanel
