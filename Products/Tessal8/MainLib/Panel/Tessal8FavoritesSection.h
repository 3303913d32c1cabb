#pragma once

#include "Products/Common/MainLib/Panel/FavoritesSection.h"

namespace Quorvane {
class CommonRootObject;
}

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// The product's favourites: the root object's "Set List Slot" as the
// selection and its "Set List" as the list, the root object's cached
// performance record as the default item; the lane LEDs from 53 ("Master")
// on. Enter + the select switch of the lane whose preset is being chosen
// ends the choice.
class Tessal8FavoritesSection : public CommonPanel::FavoritesSection {
public:
    static constexpr int kFirstLaneLed = 53;
    static constexpr int kFirstLaneInput = 60;

    Tessal8FavoritesSection(CommonPanel::FrontPanel* panel, CommonRootObject* root);

    void OtherInputUsed(PanelObjectInput* input) override;
    bool IsLanePresetKind(int kind) override;
};

} // namespace Quorvane::Tessal8Panel
