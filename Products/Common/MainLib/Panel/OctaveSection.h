#pragma once

#include <array>
#include <memory>

#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// The two octave switches (30 "Octave Down" with LED 15, 31 "Octave Up"
// with LED 16): they shift the keyboard by octaves, or, while the product's
// "Octave Switches Select Scale" is on, choose scale 0 or 1 of the scale in
// force (the global one or the performance's). The LEDs show the shift's
// direction (its size as the colour) or the scale chosen. Bound to the
// current performance.
class OctaveSection : public PanelSectionBase {
public:
    static constexpr int kDownInput = 30;
    static constexpr int kUpInput = 31;
    static constexpr int kDownLed = 15;
    static constexpr int kUpLed = 16;

    // Its value changes update the LEDs.
    class OctaveSwitchUpdater : public ServerObjectListener {
    public:
        explicit OctaveSwitchUpdater(OctaveSection& section) : mSection(section) {}
        void ObjectValueChanged(Object* object) override { mSection.UpdateOctaveLeds(); }

    private:
        OctaveSection& mSection;
    };

    // The watchers, in their order.
    enum Watcher {
        kPerformanceScale,
        kGlobalScale,
        kOctaveShift,
        kScaleSelectMode,
        kUseGlobalScale,
        kUsePerformanceScale,
        kWatcherCount,
    };

    explicit OctaveSection(FrontPanel* panel);

    void Refresh() override;
    void AttachInputs() override;
    void SwitchChanged(PanelObjectInput* input, bool pressed) override { HandleOctaveSwitch(input, pressed); }
    virtual void HandleOctaveSwitch(PanelObjectInput* input, bool pressed);
    // The colour of a shift by `shift` octaves (its size, 4 and more alike)
    // and of the chosen scale.
    virtual LedColour GetOctaveShiftColour(int shift);
    virtual LedColour GetScaleSelectColour();

    void UpdateOctaveLeds();
    ServerObject* GetWatched(Watcher watcher) const { return mWatchers[watcher]->GetServerObject(); }

private:
    bool AllWatchersBound() const;
    bool IsOn(Watcher watcher) const;
    // The "Scale" in force: the global one, the performance's, or none.
    ServerObject* GetScaleInForce() const;

    FrontPanel& mFrontPanel;
    std::array<std::unique_ptr<OctaveSwitchUpdater>, kWatcherCount> mWatchers;
};

} // namespace Quorvane::CommonPanel
