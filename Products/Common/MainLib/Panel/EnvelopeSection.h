#pragma once

#include <string>

#include "UI/Panel/PanelSectionModulators.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// The envelope select switches choose one of the voice's envelopes; the
// selected-envelope listener binds knobs 22 to 25 (attack, decay, sustain,
// release; with Shift the curves) and knob 26 (the envelope's modulation
// intensity) to it; the envelope page shows it.
class EnvelopeSection : public PanelSectionModulators {
public:
    static constexpr int kAttackInput = 22;
    static constexpr int kDecayInput = 23;
    static constexpr int kSustainInput = 24;
    static constexpr int kReleaseInput = 25;
    static constexpr int kIntensityInput = 26;

    class SelectedEnvelopeListener : public PanelSectionModulators::SelectedModulatorListener {
    public:
        SelectedEnvelopeListener(EnvelopeSection& section, FrontPanel& panel);

        void CreateBindings() override;
        virtual std::string GetIntensityPath(int index);
        virtual bool IntensityKnobIgnoresShift() { return false; }
        // Knob 26: its binding is removed in the mode it is made in, then
        // made again to the envelope's modulation amount.
        void BindIntensityKnob();

    protected:
        EnvelopeSection& mSection;
        FrontPanel& mPanel;
    };

    EnvelopeSection(FrontPanel* panel, int offset);

    void Refresh() override;
    // The filter object was replaced: the filter envelope's intensity knob
    // rebinds.
    virtual void FilterChanged();
    virtual std::string GetEnvelopeShortName(int index);
    virtual std::string GetEnvelopeName(int index);
    virtual bool IsAmpEnvelope(int index) { return index == 1; }
    virtual void SetupEnvelopePage();

    SelectedEnvelopeListener* GetEnvelopeListener() const
    {
        return static_cast<SelectedEnvelopeListener*>(GetModulatorListener());
    }
    FrontPanel& GetFrontPanel() const { return mFrontPanel; }

protected:
    FrontPanel& mFrontPanel;
};

} // namespace Quorvane::CommonPanel
