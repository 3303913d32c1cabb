#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/MovableField.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/LocalListBoxField.h"
#include "UI/Panel/LocalStringListNameValueField.h"
#include "UI/Panel/PanelScreenNameValueField.h"
#include "UI/Panel/StepNameValueField.h"

namespace Quorvane::CommonPanel {

// The fields of the write page.

// The write types offered, as a list of names with the types' keys
// alongside; choosing one tells the listener the key.
class WriteTypeNameValueField : public LocalListBoxField {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void WriteTypeChanged(int type) = 0;
    };

    WriteTypeNameValueField(PanelScreenPageFieldEdit* page, const char* name, int y, int valueX, int valueWidth)
        : LocalListBoxField(page, name, y, valueX, valueWidth)
    {
    }

    void ListCommitted() override;
    void SetListener(Listener* listener) { mListener = listener; }
    void AddType(const std::string& name, int key);
    void ClearTypes();
    // The key of the entry shown; -1 for an empty list.
    int GetCurrentType() const;
    // The first entry of that key; -1 when none has it.
    int FindType(int key) const;
    const std::vector<int>& GetKeys() const { return mKeys; }

private:
    std::vector<int> mKeys;
    Listener* mListener = nullptr;
};

class WriteScreenPage;

// The layer whose program (or lane) a write takes: choosing another layer
// rebinds the write page.
class LayerNameValueField : public AdjacentNameValueFieldBase<LocalStringListNameValueField> {
public:
    LayerNameValueField(PanelScreenPageFieldEdit* page, WriteScreenPage& writePage, const char* name, int nameX, int y,
                        int valueX, int valueWidth);
    void ValueChanged() override;

private:
    WriteScreenPage& mWritePage;
};

// A text object (a name) that the text editor (page 3) edits: the value
// encoder and ENTER open it with the field's title.
class TextNameValueField : public MovableField<AdjacentNameValueFieldBase<PanelScreenNameValueField>> {
public:
    using MovableField<AdjacentNameValueFieldBase<PanelScreenNameValueField>>::MovableField;

    void ChangeValue(const EncoderDelta& delta) override { OpenTextEditor(); }
    bool EnterPressed() override;
    void OpenTextEditor();
    void SetEditTitle(std::string title) { mEditTitle = std::move(title); }
    const std::string& GetEditTitle() const { return mEditTitle; }

private:
    std::string mEditTitle = "Name";
};

// The name of a record to store.
class StorageTextNameValueField : public TextNameValueField {
public:
    using TextNameValueField::TextNameValueField;
};

// A category of the record, from the type's categories ("None" first).
class CategoryNameValueField : public LocalListBoxField {
public:
    using LocalListBoxField::LocalListBoxField;
};

class ComparePage;

// "Saved Performance" or "Edited Performance": a change compares.
class SelectCompareField : public AdjacentNameValueFieldBase<LocalStringListNameValueField> {
public:
    SelectCompareField(PanelScreenPageFieldEdit* page, std::function<void()> changed, const char* name, int nameX,
                       int y, int valueX, int valueWidth);
    void ValueChanged() override;

private:
    std::function<void()> mChanged;
};

// The records that may be deleted (of the chosen type, not write
// protected, by name), kept with their row ids; the list page shows them.
class SelectObjectForDeletionField : public LocalListBoxField {
public:
    using LocalListBoxField::LocalListBoxField;

    void SetRecords(std::vector<std::pair<std::int64_t, std::string>> records);
    int GetRecordCount() const { return static_cast<int>(mRowIds.size()); }
    // The row id at the current entry; 0 for an empty list.
    std::int64_t GetSelectedRowId() const;
    // The row after the current one (the first after the last); 0 when the
    // list holds one record or none.
    std::int64_t GetRowIdToSelectAfterDelete() const;
    // The other name the browser gives it.
    std::int64_t GetNextRowId() const { return GetRowIdToSelectAfterDelete(); }
    // The entry of a row id; -1 when it is not listed.
    int FindRowId(std::int64_t rowId) const;
    std::string GetCurrentText() { return GetValueText(ParameterValue(GetValue())); }

private:
    std::vector<std::int64_t> mRowIds;
};

} // namespace Quorvane::CommonPanel
