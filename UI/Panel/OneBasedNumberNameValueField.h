#pragma once

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

// An integer parameter that counts from 0 shown counting from 1 (an octave
// range of 0 shows "1"); editing is the value field's own, so the stored
// value keeps counting from 0. No unit, never upper-cased; empty unbound.
class OneBasedNumberNameValueField : public AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    using AdjacentNameValueFieldBase<PanelScreenNameValueField>::AdjacentNameValueFieldBase;

    std::string GetCurrentValueText() override;
};

} // namespace Quorvane::CommonPanel
