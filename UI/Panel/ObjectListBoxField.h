#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/ListBoxFieldBase.h"
#include "UI/Panel/ListenerRemoval.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

// A field over one integer parameter that lists every value the parameter
// accepts now on the list page: the values from the descriptor's minimum to
// its maximum that it takes as valid, ascending, rebuilt whenever the
// descriptor announces a change (choices that follow other settings or
// stored data list what is valid now). Choosing an entry sets the parameter
// (an undoable panel edit). The encoder opens the list whatever is bound;
// Enter opens it only with an object bound, Shift or not.
//
// Threads: binding (SetServerObject) on the panel's thread; the descriptor's
// notifications on the thread that changed it. The list of values is built
// and read under the field's mutex (the binding mutex), so the list page on
// the panel's thread never reads a half-built list; the descriptor's
// listener list is joined and left under that mutex, and the destructor
// leaves it with the waiting removal (no notification still runs in a
// destroyed field).
template <class F>
class ObjectListBoxField : public ListBoxFieldBase<F>, public ParameterDescriptor::Listener {
public:
    class ListInterface final : public ListBox::ListInterface {
    public:
        explicit ListInterface(ObjectListBoxField& field) : mField(field) {}
        void SelectIndex(int index) override { mField.SelectListIndex(index); }
        int GetSelectedIndex() override { return mField.GetListIndexOfValue(); }
        int GetCount() override { return static_cast<int>(mField.GetValues().size()); }
        std::string GetText(int index) override { return mField.GetListText(index); }

    private:
        ObjectListBoxField& mField;
    };

    template <class... Args>
    explicit ObjectListBoxField(Args&&... args) : ListBoxFieldBase<F>(std::forward<Args>(args)...)
    {
    }
    ~ObjectListBoxField() override
    {
        ParameterDescriptor* descriptor = nullptr;
        {
            std::lock_guard lock(this->GetBindingMutex());
            descriptor = mDescriptor;
            mDescriptor = nullptr;
        }
        // Outside the field's mutex: a running notification takes it.
        if (descriptor != nullptr)
            RemoveListenerAndWait(*descriptor, static_cast<ParameterDescriptor::Listener*>(this));
    }

    void SetServerObject(ServerObject* object, bool objectGone) override
    {
        std::lock_guard lock(this->GetBindingMutex());
        if (object == this->GetServerObject())
            return;
        if (mDescriptor != nullptr) {
            mDescriptor->RemoveListener(this);
            mDescriptor = nullptr;
        }
        ListBoxFieldBase<F>::SetServerObject(object, objectGone);
        if (object != nullptr) {
            mDescriptor = dynamic_cast<ParameterDescriptor*>(object->GetParameterDescriptor());
            if (mDescriptor != nullptr)
                mDescriptor->AddListener(this);
        }
        RebuildValues();
    }

    void ChangeValue(const EncoderDelta& delta) override { this->OpenListBox(); }
    bool EnterPressed() override
    {
        if (this->GetServerObject() == nullptr)
            return false;
        this->OpenListBox();
        return true;
    }
    ListBox::ListInterface* GetListInterface() override { return &mList; }

    // ----- The descriptor's notifications. -----
    void ParameterDescriptorChanged(ParameterDescriptor* descriptor) override
    {
        {
            std::lock_guard lock(this->GetBindingMutex());
            RebuildValues();
        }
        this->DrawValue();
    }
    void ParameterDescriptorDeleted(ParameterDescriptor* descriptor) override
    {
        std::lock_guard lock(this->GetBindingMutex());
        if (mDescriptor == descriptor)
            mDescriptor = nullptr;
        if (this->GetServerObject() == nullptr)
            return;
        ListBoxFieldBase<F>::SetServerObject(nullptr, false);
        RebuildValues();
    }

    // The values listed now (a copy, taken under the field's mutex).
    std::vector<int> GetValues() const
    {
        std::lock_guard lock(this->GetBindingMutex());
        return mValues;
    }
    ParameterDescriptor* GetDescriptor() const
    {
        std::lock_guard lock(this->GetBindingMutex());
        return mDescriptor;
    }

    // The list's operations.
    void SelectListIndex(int index)
    {
        ServerObject* object = nullptr;
        int value = 0;
        {
            std::lock_guard lock(this->GetBindingMutex());
            object = this->GetServerObject();
            if (object == nullptr || index < 0 || static_cast<std::size_t>(index) >= mValues.size())
                return;
            value = mValues[static_cast<std::size_t>(index)];
        }
        if (PanelBase* panel = this->GetPanel())
            panel->SetObjectValue(object, ParameterValue(std::int32_t{value}), true, false);
    }
    int GetListIndexOfValue() const
    {
        std::lock_guard lock(this->GetBindingMutex());
        ServerObject* object = this->GetServerObject();
        if (object == nullptr)
            return 0;
        const ParameterValue value = object->GetValue();
        const int current = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
        for (std::size_t i = 0; i < mValues.size(); ++i) {
            if (mValues[i] == current)
                return static_cast<int>(i);
        }
        return 0;
    }
    // Never upper-cased.
    std::string GetListText(int index)
    {
        int value = 0;
        {
            std::lock_guard lock(this->GetBindingMutex());
            if (index < 0 || static_cast<std::size_t>(index) >= mValues.size())
                return {};
            value = mValues[static_cast<std::size_t>(index)];
        }
        const bool upperCase = this->mUpperCase;
        this->mUpperCase = false;
        std::string text = this->GetValueText(ParameterValue(std::int32_t{value}));
        this->mUpperCase = upperCase;
        return text;
    }

private:
    // Under the field's mutex.
    void RebuildValues()
    {
        std::vector<int> values;
        ServerObject* object = this->GetServerObject();
        if (object != nullptr) {
            const ValueDescriptor* descriptor = object->GetParameterDescriptor();
            const int minimum = descriptor->GetMinimumValue().GetAsInt();
            const int maximum = descriptor->GetMaximumValue().GetAsInt();
            for (long long v = minimum; v <= maximum; ++v) {
                if (descriptor->IsValidValue(ParameterValue(static_cast<std::int32_t>(v))))
                    values.push_back(static_cast<int>(v));
            }
        }
        mValues.swap(values);
    }

    ListInterface mList{*this};
    std::vector<int> mValues;
    ParameterDescriptor* mDescriptor = nullptr;
};

// The instances: beside a name in a row, and a value alone.
using ObjectListBoxNameValueField = ObjectListBoxField<AdjacentNameValueFieldBase<PanelScreenNameValueField>>;
using ObjectListBoxValueField = ObjectListBoxField<NoNameValueField>;

} // namespace Quorvane::CommonPanel
