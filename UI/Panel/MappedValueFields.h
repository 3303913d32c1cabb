#pragma once

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/CustomValueMappingNameValueField.h"

namespace Quorvane::CommonPanel {

using AdjacentMappedValueField = AdjacentNameValueFieldBase<CustomValueMappingNameValueField>;

// The mapped fields with tables of their own, in one row.

// A sample-lane step's "Fixed Pitch": 0 "Original", 1 "Off", 2 "On",
// 3 "On+PtLn".
class FixedPitchNameValueField : public AdjacentMappedValueField {
public:
    FixedPitchNameValueField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX, int valueWidth)
        : AdjacentMappedValueField(page, name, nameX, y, valueX, valueWidth)
    {
        AddEntry(0, "Original");
        AddEntry(1, "Off");
        AddEntry(2, "On");
        AddEntry(3, "On+PtLn");
    }
};

// The sample lane's "Use Pitch Lane For Sample Select": 0 "Only Affects
// Pitch", 1 "Affects Sample Map".
class PitchToSampleNameValueField : public AdjacentMappedValueField {
public:
    PitchToSampleNameValueField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX,
                                int valueWidth)
        : AdjacentMappedValueField(page, name, nameX, y, valueX, valueWidth)
    {
        AddEntry(0, "Only Affects Pitch");
        AddEntry(1, "Affects Sample Map");
    }
};

// The wave sequence page's "Mode": 1 "Wave Sequence", 0 "Single
// Multisample", in that order.
class ModeNameValueField : public AdjacentMappedValueField {
public:
    ModeNameValueField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX, int valueWidth)
        : AdjacentMappedValueField(page, name, nameX, y, valueX, valueWidth)
    {
        AddEntry(1, "Wave Sequence");
        AddEntry(0, "Single Multisample");
    }
};

} // namespace Quorvane::CommonPanel
