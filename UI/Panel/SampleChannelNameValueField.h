#pragma once

#include <string>

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

// A sample step's channel: "n/a" while unbound or while the object is
// disabled (redrawn when its enablement changes), else the object's text.
class SampleChannelNameValueField : public AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    using AdjacentNameValueFieldBase<PanelScreenNameValueField>::AdjacentNameValueFieldBase;

    void ObjectEnablementChanged(Object* object) override { RedrawIfShown(); }
    std::string GetValueText(const ParameterValue& value) override;
    std::string GetCurrentValueText() override;
};

} // namespace Quorvane::CommonPanel
