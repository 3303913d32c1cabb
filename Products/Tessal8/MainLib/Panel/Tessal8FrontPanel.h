#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Tessal8/MainLib/Panel/AmpSection.h"
#include "Products/Tessal8/MainLib/Panel/ModulationSources/Tessal8ModulationSources.h"
#include "Products/Tessal8/MainLib/Panel/PitchSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8ArpeggiatorSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8ControllersSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8EffectsSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8EnvelopeSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FavoritesSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FilterSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8LayersEnableSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8LayersSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8LfoSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8ModKnobsSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8NavigationSection.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8OctaveSection.h"
#include "Products/Tessal8/MainLib/Panel/WaveSequenceSection.h"
#include "Storage/ServerObjectListener.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's front panel: every section of its panel, the product's
// input names and input transforms (wheels, aftertouch, joystick), its
// pages' set-up and page-button targets, the current layer's zone type and
// MIDI channel followed, the panel state stored with the performance and
// the calibration of the analog controllers.
//
// The panel state: the selected layer, lane, envelope, LFO and effect and
// the performance mod knobs' switch, as a TessaloomPerformancePanelState.
// Restoring takes the current performance's kept state: empty bytes select
// everything 0 with the performance knobs on; of bytes that do not parse as
// a whole, the fields read before the fault apply and the others count as 0
// and false (no readable field: everything 0, the performance knobs off); a
// layer out of range is ignored, the other indexes are clamped to their
// sections' entries.
class FrontPanel : public CommonPanel::FrontPanel {
public:
    static constexpr int kInputCount = 93;
    static constexpr int kLedCount = 80;
    static constexpr int kAmpModulatorIndex = 1;

    // Watches the current voice's first velocity layer's "Type".
    class ZoneTypeListener : public ServerObjectListener {
    public:
        explicit ZoneTypeListener(FrontPanel& panel) : mPanel(panel) {}
        void ObjectValueChanged(Object* object) override;

    private:
        FrontPanel& mPanel;
    };

    // Watches the current track's "Use Global MIDI Channel" or "MIDI Input
    // Channel".
    class MidiChannelListener : public ServerObjectListener {
    public:
        explicit MidiChannelListener(FrontPanel& panel) : mPanel(panel) {}
        void ObjectValueChanged(Object* object) override;

    private:
        FrontPanel& mPanel;
    };

    // `root`: the product's root object (null: the engine's product's).
    FrontPanel(PanelHardwareDelegate* delegate, int panelMode, CommonRootObject* root = nullptr);
    ~FrontPanel() override;

    // ----- Over the common front panel, in their order. -----
    void CreatePages() override;
    void HandleSwitch(PanelObjectInput* input, bool pressed) override;
    void HandleAnalog(PanelObjectInput* input, float value) override;
    void HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    void UnbindAll() override;
    std::string GetPanelState() override;
    void BindSectionsToPatch(Object* performance, Object* track, Object* program, Object* patch,
                             Object* voice) override;
    void RestorePanelState() override;
    bool IsWaveSequenceZone() override;
    void UpdateSequenceSteps(const PatchStepState& stepState, bool changed) override;
    int GetAmpModulatorIndex() override { return kAmpModulatorIndex; }
    PanelSectionNavigation* GetNavigationSection() override { return &mNavigation; }
    PanelSectionSelectLayers* GetLayersSection() override { return &mLayers; }
    PanelSectionEnables* GetLayersEnableSection() override { return &mLayersEnable; }
    CommonPanel::EffectsSection* GetEffectsSection() override { return &mEffects; }
    CommonPanel::ModKnobsSection* GetModKnobsSection() override { return &mModKnobs; }
    CommonPanel::LfoSection* GetLfoSection() override { return &mLfo; }
    CommonPanel::EnvelopeSection* GetEnvelopeSection() override { return &mEnvelope; }
    CommonPanel::FilterSection* GetFilterSection() override { return &mFilter; }
    CommonPanel::FavoritesSection* GetFavoritesSection() override { return &mFavorites; }
    CommonPanel::SequencerSection* GetSequencerSection() override { return &mWaveSequence; }
    CommonPanel::ControllersSection* GetControllersSection() override { return &mControllers; }
    CommonPanel::OctaveSection* GetOctaveSection() override { return &mOctave; }
    CommonPanel::ArpeggiatorSection* GetArpeggiatorSection() override { return &mArpeggiator; }
    const CommonPanel::ModulationSources& GetModulationSources() override { return mModulationSources; }
    void GetCalibration(ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) override;
    void SetCalibration(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) override;

    // ----- The product's own. -----
    // Applies panel-state bytes (RestorePanelState's rules).
    void ApplyPanelState(const std::string& bytes);
    void ZoneTypeChanged();
    void MidiChannelChanged();
    // The page-button targets (CreatePages; again when the pages change).
    void RegisterPageButtonTargets();
    // The latest lane snapshot (the polled step state), under its lock.
    PatchStepState GetLaneSnapshot() const;
    // The same without waiting: false (and `snapshot` left) while another
    // thread holds the lock (the pages draw what they copied last then).
    bool TryGetLaneSnapshot(PatchStepState& snapshot) const;
    std::mutex& GetLaneSnapshotMutex() const { return mSnapshotMutex; }

    Tessal8FavoritesSection& GetTessal8Favorites() { return mFavorites; }
    Tessal8ControllersSection& GetTessal8Controllers() { return mControllers; }
    Tessal8ModKnobsSection& GetTessal8ModKnobs() { return mModKnobs; }
    Tessal8EffectsSection& GetTessal8Effects() { return mEffects; }
    Tessal8EnvelopeSection& GetTessal8Envelope() { return mEnvelope; }
    Tessal8LfoSection& GetTessal8Lfo() { return mLfo; }
    Tessal8ArpeggiatorSection& GetTessal8Arpeggiator() { return mArpeggiator; }
    WaveSequenceSection& GetWaveSequenceSection() { return mWaveSequence; }
    AmpSection& GetAmpSection() { return mAmp; }
    PitchSection& GetPitchSection() { return mPitch; }
    ZoneTypeListener& GetZoneTypeListener() { return mZoneTypeListener; }
    MidiChannelListener& GetGlobalChannelListener() { return mMidiChannelListeners[0]; }
    MidiChannelListener& GetInputChannelListener() { return mMidiChannelListeners[1]; }

private:
    void InstallTransforms();
    CommonRootObject* UseRoot(CommonRootObject* root);
    void UnbindAndRefresh(PanelServerObjectListener& section);

    Tessal8NavigationSection mNavigation;
    Tessal8LayersSection mLayers;
    Tessal8LayersEnableSection mLayersEnable;
    Tessal8EffectsSection mEffects;
    Tessal8FilterSection mFilter;
    Tessal8LfoSection mLfo;
    Tessal8EnvelopeSection mEnvelope;
    Tessal8FavoritesSection mFavorites;
    Tessal8ModKnobsSection mModKnobs;
    Tessal8ControllersSection mControllers;
    Tessal8OctaveSection mOctave;
    Tessal8ArpeggiatorSection mArpeggiator;
    WaveSequenceSection mWaveSequence;
    AmpSection mAmp;
    PitchSection mPitch;
    Tessal8ModulationSources mModulationSources;
    ZoneTypeListener mZoneTypeListener{*this};
    std::array<MidiChannelListener, 2> mMidiChannelListeners{MidiChannelListener(*this), MidiChannelListener(*this)};
    mutable std::mutex mSnapshotMutex;
    PatchStepState mLaneSnapshot;  // guarded by mSnapshotMutex
};

} // namespace Quorvane::Tessal8Panel
