#pragma once

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/CustomValueMappingNameValueField.h"
#include "UI/Panel/ListBoxFieldBase.h"

namespace Quorvane::CommonPanel {

using CustomValueMappingListBoxFieldBase = ListBoxFieldBase<AdjacentNameValueFieldBase<CustomValueMappingNameValueField>>;

// A mapped field (a table of values and texts) that lists its table on the
// list page: the encoder opens the list, Enter without Shift too; choosing
// an entry writes its value to the object.
class CustomValueMappingListBoxField : public CustomValueMappingListBoxFieldBase {
public:
    class ListInterface final : public ListBox::ListInterface {
    public:
        explicit ListInterface(CustomValueMappingListBoxField& field) : mField(field) {}
        void SelectIndex(int index) override { mField.SelectIndex(index); }
        int GetSelectedIndex() override { return mField.GetCurrentIndex(); }
        int GetCount() override { return mField.GetEntryCount(); }
        std::string GetText(int index) override { return mField.GetValueText(ParameterValue(index)); }

    private:
        CustomValueMappingListBoxField& mField;
    };

    using CustomValueMappingListBoxFieldBase::CustomValueMappingListBoxFieldBase;

    ListBox::ListInterface* GetListInterface() override { return &mList; }

private:
    ListInterface mList{*this};
};

} // namespace Quorvane::CommonPanel
