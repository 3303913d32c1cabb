#pragma once

#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Products/Common/MainLib/Panel/PageWork.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelRect.h"
#include "UI/Panel/PanelScreenBitmapField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageFieldEditWithTitleBarBase.h"

namespace Quorvane::CommonPanel {

// The LFO the LFO section selected (page 13): tempo sync, frequency or note
// length, start phase and its randomisation, offset, curve, fade and the
// waveform with its picture in the lower right quarter. Which of the
// frequency and the note-length fields shows follows "Tempo Sync"; the two
// start-phase fields follow their parameters' enablement.
class LfoScreenPage : public PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>,
                      public ServerObjectListener,
                      public LfoPageInterface {
public:
    static constexpr int kFieldCount = 10;
    static constexpr int kTempoField = 0;
    static constexpr int kFrequencyField = 1;
    static constexpr int kNoteLengthField = 2;
    static constexpr int kMultiplierField = 3;
    static constexpr int kStartPhaseField = 4;
    static constexpr int kRandomPhaseField = 5;
    static constexpr int kCurveField = 7;
    static constexpr int kWaveformField = 9;
    static constexpr int kFrequencyKnob = 28;
    static constexpr int kIntensityKnob = 29;

    // Watches the parameter of field 4 or 5: its enablement is the field's
    // visibility.
    class PhaseListener : public ServerObjectListener {
    public:
        PhaseListener(LfoScreenPage& page, int field) : mPage(page), mField(field) {}
        void ObjectEnablementChanged(Object* object) override;
        int GetFieldIndex() const { return mField; }

    private:
        LfoScreenPage& mPage;
        const int mField;
    };

    // The waveform as bitmap 2 + its value in a frame.
    class WaveformField : public PanelScreenBitmapField {
    public:
        static constexpr int kFirstBitmap = 2;
        static constexpr PanelRect kPictureRect{70, 34, 57, 29};
        static constexpr PanelRect kFrameRect{69, 33, 59, 31};

        explicit WaveformField(PanelScreenPageFieldEdit* page);
        void DrawValue() override;
        void Draw() override;
    };

    LfoScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    ~LfoScreenPage() override;

    // LfoPageInterface: binds the page to `lfo` titled "<letter>: <title>",
    // or unbinds every field and listener for null; while the page is not
    // shown, the binding waits until the page is needed.
    void Bind(Object* lfo, const std::string& title) override;
    void AddedToManager() override;
    // The tempo-sync listener.
    void ObjectValueChanged(Object* object) override;

    // Field visibility from "Tempo Sync" and the phases' enablement; the
    // page drawn when shown.
    void UpdateTempoSyncFields();
    void UpdateFieldEnablement(int field);

    PhaseListener& GetPhaseListener(int index) { return index == 0 ? mStartPhaseListener : mRandomPhaseListener; }

private:
    void BindLfo(Object* lfo, const std::string& title);

    PhaseListener mStartPhaseListener{*this, kStartPhaseField};
    PhaseListener mRandomPhaseListener{*this, kRandomPhaseField};
    PageWork mTempoSyncWork;
    PageWork mStartPhaseWork;
    PageWork mRandomPhaseWork;
};

} // namespace Quorvane::CommonPanel
