#pragma once

#include <string>

#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelSectionModulators.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// The LFO select switches choose one of the voice's LFOs (the bound
// "Modulators" from the section's offset on); the selected-LFO listener
// binds switch 27 ("Sync Notes", LED 14), knob 28 (frequency or note length
// by the tempo sync; Shift: waveform) and knob 29 (the LFO's modulation
// intensity; Shift: shape) to it. The LFO page shows the selected LFO.
class LfoSection : public PanelSectionModulators {
public:
    static constexpr int kSyncNotesInput = 27;
    static constexpr int kSyncNotesLed = 14;
    static constexpr int kFrequencyInput = 28;
    static constexpr int kIntensityInput = 29;

    class SelectedLfoListener : public PanelSectionModulators::SelectedModulatorListener {
    public:
        // A change of "MIDI Sync|Tempo Sync" rebinds the frequency knob.
        class TempoSyncChangeListener : public ServerObjectListener {
        public:
            explicit TempoSyncChangeListener(SelectedLfoListener& owner) : mOwner(owner) {}
            void ObjectValueChanged(Object* object) override { mOwner.BindFrequencyKnob(); }

        private:
            SelectedLfoListener& mOwner;
        };

        SelectedLfoListener(LfoSection& section, FrontPanel& panel);
        ~SelectedLfoListener() override;

        void CreateBindings() override;
        // The frequency knob without Shift: note length while tempo sync is
        // on, else frequency.
        void BindFrequencyKnob();
        // The intensity knob without Shift: the LFO's modulation amount.
        void BindIntensityKnob();
        TempoSyncChangeListener& GetTempoSyncListener() { return mTempoSync; }

    protected:
        LfoSection& mSection;
        FrontPanel& mPanel;

    private:
        TempoSyncChangeListener mTempoSync{*this};
    };

    LfoSection(FrontPanel* panel, int count, int firstInput, int firstLed, int offset);

    void Refresh() override;
    virtual std::string GetLfoName(int index) = 0;
    virtual std::string GetLfoTitle(int index) { return GetLfoName(index); }
    virtual void SetIntensityPageTarget(int index);
    virtual std::string GetIntensityPath(int index);
    // The filter object was replaced: the filter LFO's intensity knob
    // rebinds.
    virtual void FilterChanged();

    SelectedLfoListener* GetLfoListener() const
    {
        return static_cast<SelectedLfoListener*>(GetModulatorListener());
    }
    FrontPanel& GetFrontPanel() const { return mFrontPanel; }

protected:
    FrontPanel& mFrontPanel;
};

} // namespace Quorvane::CommonPanel
