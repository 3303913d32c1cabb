#pragma once

#include <string>

#include "Storage/ParameterValue.h"
#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane {

// A field that shows its object's value as text.
class PanelScreenValueField : public PanelScreenFieldBase {
public:
    PanelScreenValueField(PanelScreenPageFieldEdit* page, int font, const PanelRect& valueRect, const char* unitText,
                          int valueAlignment);

    void DrawValue() override;
    void Draw() override;
    void ClearField() override;
    // The object's text of `value` with the unit (the field's own, else the
    // descriptor's; a descriptor unit longer than one character gets a space
    // first while unitSpace is set), upper-cased with upperCase; empty
    // without an object.
    virtual std::string GetValueText(const ParameterValue& value);
    virtual std::string GetCurrentValueText();
};

} // namespace Quorvane
