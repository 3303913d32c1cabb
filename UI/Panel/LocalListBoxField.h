#pragma once

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/ListBoxFieldBase.h"
#include "UI/Panel/LocalStringListNameValueField.h"

namespace Quorvane::CommonPanel {

using LocalListBoxFieldBase = ListBoxFieldBase<AdjacentNameValueFieldBase<LocalStringListNameValueField>>;

// A local list of texts in one row that opens the list page to choose one:
// the encoder opens the list, Enter without Shift too. The list page's
// commit, cancel and the switches it does not use come back to the field
// (ListCommitted, ListCancelled, ListSwitch), which does nothing with them
// by default; ValueChanged follows each change.
class LocalListBoxField : public LocalListBoxFieldBase {
public:
    class ListInterface final : public ListBox::ListInterface {
    public:
        explicit ListInterface(LocalListBoxField& field) : mField(field) {}
        void SelectIndex(int index) override { mField.SetValue(index, false); }
        int GetSelectedIndex() override { return mField.GetValue(); }
        int GetCount() override { return static_cast<int>(mField.GetStrings().size()); }
        std::string GetText(int index) override { return mField.GetValueText(ParameterValue(index)); }
        void ListCommitted() override { mField.ListCommitted(); }
        void ListCancelled() override { mField.ListCancelled(); }
        bool HandleSwitch(PanelObjectInput* input, bool pressed) override { return mField.ListSwitch(input, pressed); }

    private:
        LocalListBoxField& mField;
    };

    // The row form (page, name, y, value x, value width).
    LocalListBoxField(PanelScreenPageFieldEdit* page, const char* name, int y, int valueX, int valueWidth)
        : LocalListBoxFieldBase(page, name, y, valueX, valueWidth)
    {
    }

    ListBox::ListInterface* GetListInterface() override { return &mList; }
    virtual void ListCommitted() {}
    virtual void ListCancelled() {}
    virtual bool ListSwitch(PanelObjectInput* input, bool pressed) { return false; }

private:
    ListInterface mList{*this};
};

} // namespace Quorvane::CommonPanel
