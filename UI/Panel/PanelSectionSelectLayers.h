#pragma once

#include <cstdint>

#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane {

// The layer buttons: a row of `count` buttons selects the current layer
// (its LED lit); every change rebinds the panel to the layer and is
// published to desktop clients (object id 1, "panel_layer_selected").
class PanelSectionSelectLayers : public PanelSectionBase {
public:
    static constexpr std::int64_t kNotificationObjectId = 1;

    PanelSectionSelectLayers(PanelBase* panel, int count, int firstInput, int firstLed, int mode);

    void Refresh() override {}
    void AttachInputs() override;
    virtual void HandleLayerSwitch(PanelObjectInput* input, bool pressed);
    void SwitchChanged(PanelObjectInput* input, bool pressed) override { HandleLayerSwitch(input, pressed); }
    virtual void BeforeSelectLayer() {}
    virtual void AfterSelectLayer() {}

    // Nothing for the selected layer or one at or above the count.
    void SelectLayer(int index);
    void ShowLayerLeds();

    // While inactive the buttons are ignored and the LEDs left alone.
    void SetActive(bool active) { mActive = active; }
    bool IsActive() const { return mActive; }
    int GetSelected() const { return mSelected; }
    int GetCount() const { return mCount; }
    // The input of the first layer button; the others follow it in order.
    int GetFirstInput() const { return mFirstInput; }

private:
    bool mActive = true;
    int mSelected = 0;
    const int mCount;
    const int mFirstInput;
    const int mFirstLed;
    const int mMode;
};

} // namespace Quorvane
