#pragma once

#include "Products/Common/MainLib/Panel/EnvelopeSection.h"
#include "Storage/ServerObjectListener.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// The product's envelopes: the voice's filter, amp and pitch envelopes and
// the performance's vector envelope, selected by switches 73 to 76 (the
// vector one without Shift) with LEDs 65 to 68. For the vector envelope the
// five knobs edit the durations of its first five timing steps, as times or
// as note values by its time/tempo mode; Shift + switch 76 toggles its
// volume control (LED 69). A selection marks the panel state changed.
class Tessal8EnvelopeSection : public CommonPanel::EnvelopeSection {
public:
    static constexpr int kVectorIndex = 3;
    static constexpr int kVectorInput = 76;
    static constexpr int kVolumeLed = 69;

    class Tessal8SelectedEnvelopeListener : public SelectedEnvelopeListener {
    public:
        using SelectedEnvelopeListener::SelectedEnvelopeListener;
        void CreateBindings() override;
        std::string GetIntensityPath(int index) override;
    };

    // A change of the vector envelope's "Time/Tempo Mode" rebinds the knobs.
    class TempoModeListener : public ServerObjectListener {
    public:
        explicit TempoModeListener(Tessal8SelectedEnvelopeListener& owner) : mOwner(owner) {}
        void ObjectValueChanged(Object* object) override { mOwner.Refresh(); }

    private:
        Tessal8SelectedEnvelopeListener& mOwner;
    };

    explicit Tessal8EnvelopeSection(CommonPanel::FrontPanel* panel);
    ~Tessal8EnvelopeSection() override;

    void Refresh() override;
    void SelectionChanged() override;
    Object* GetModulatorObject(int index) override;
    bool IsTypeAccepted(int type) override { return type == 2 || type == 3; }
    std::string GetEnvelopeShortName(int index) override;
    std::string GetEnvelopeName(int index) override;
    void SetupEnvelopePage() override;

    TempoModeListener& GetTempoModeListener() { return mTempoMode; }

private:
    Tessal8SelectedEnvelopeListener mListener;
    TempoModeListener mTempoMode{mListener};
};

} // namespace Quorvane::Tessal8Panel
