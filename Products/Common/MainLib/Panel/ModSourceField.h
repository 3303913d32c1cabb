#pragma once

#include <string>

#include "Storage/ParameterValue.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/PanelInputTypes.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane {
class PanelScreenFieldBase;
}

namespace Quorvane::CommonPanel {

// The name of the modulation source `value` holds (source 0 for a value
// that is not an integer), from the front panel's table of `field`'s
// panel; upper-cased with `upperCase`.
std::string ModSourceText(const PanelScreenFieldBase& field, const ParameterValue& value, bool upperCase);
// Binds the source page (page 6) to `field`'s object and pushes it over
// the current place (which it returns to).
void OpenModSourcePage(PanelScreenFieldBase& field);

// A field that shows a modulation source parameter by the source's name
// and opens the modulation source page to change it: turning the value
// encoder on it, or Enter while it is bound and Shift is not active.
//
// `Base` is a value field: the name and value form
// (AdjacentNameValueFieldBase<PanelScreenNameValueField>) or the value-only
// form (NoNameValueField).
template <class Base>
class ModSourceFieldBase : public Base {
public:
    using Base::Base;

    std::string GetValueText(const ParameterValue& value) override
    {
        return ModSourceText(*this, value, this->mUpperCase);
    }
    void ChangeValue(const EncoderDelta& delta) override { OpenSourcePage(); }
    bool EnterPressed() override
    {
        if (this->GetServerObject() == nullptr || IsShiftActive())
            return false;
        OpenSourcePage();
        return true;
    }
    void OpenSourcePage() { OpenModSourcePage(*this); }

private:
    bool IsShiftActive() const;
};

using ModSourceNameValueField = ModSourceFieldBase<AdjacentNameValueFieldBase<PanelScreenNameValueField>>;
using ModSourceValueField = ModSourceFieldBase<NoNameValueField>;

// Whether the panel of `field` counts as shifted.
bool IsFieldPanelShifted(const PanelScreenFieldBase& field);

template <class Base>
bool ModSourceFieldBase<Base>::IsShiftActive() const
{
    return IsFieldPanelShifted(*this);
}

} // namespace Quorvane::CommonPanel
