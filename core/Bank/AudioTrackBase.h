#pragma once

#include "Bank/Track.h"
#include "SubRate/Components/Modulator/CommonModulatorList.h"
#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Mixer/EffectRackTrack.h"
#include "SubRate/Mixer/MixerMidiControl.h"
#include "SubRate/Mixer/TrackEffectRack.h"
#include "SubRate/Modulation/ModulationMatrix.h"

namespace Quorvane {

// A track without a program that runs the audio sent to it through its own
// effect rack, with its own common modulators (the modulation context
// "Track", source ids 447 to 574, inside the performance's context).
// Children, in order: "Effect Rack", "Modulators", "Modulation Matrix",
// "Mixer MIDI Control" (with its CC#10 switch; all three switches Off), then
// the common track children without "Solo".
//
// Threads: control side, under the object-tree lock; the rack-track queries
// also on the sub-rate pass.
class AudioTrackBase : public SingleSoundingTrack,
                       public DynamicModulatorOwner<CommonModulatorList>,
                       public EffectRackTrack {
public:
    static constexpr int kFirstModulatorSourceId = 447;
    static constexpr int kLastModulatorSourceId = 574;

    explicit AudioTrackBase(DynamicTrack* owner, const char* name = "Object");
    ~AudioTrackBase() override;

    bool IsSoundingTrack() override { return true; }
    // The output and sends, then the effect rack's insert effects, follow
    // `performance`.
    void SetContext(MixerPerformance* performance) override;
    // The insert effects of "Effect Rack".
    int GetNumInsertEffects() override;

    // ----- Sounding -----
    // A new SoundingAudioTrackData for the track.
    SoundingTrackData* CreateSoundingTrackData(bool initialState) override;
    // The modulators run on the current data's current values, then the
    // effect rack is activated for the current data.
    void Activate() override;
    // The effect rack, then the modulators.
    void Deactivate() override;
    // Every modulator's per-block step while they run.
    void ProcessSubRate() override;
    // The effect rack's block while the current data runs.
    void ProcessTrackEffects() override;

    ModulationContext* GetModulationContext() override { return this; }
    ServerObject* GetOwnerObject() const override { return const_cast<AudioTrackBase*>(this); }

    // ----- EffectRackTrack -----
    bool MayActivateEffectRack() const override { return true; }
    bool IsTrackEnabled() const override;
    bool ReportActivationFailure(const char* message) override;

    TrackEffectRack& GetEffectRack() { return mEffectRack; }
    ModulationMatrix& GetMatrix() { return mMatrix; }
    MixerMidiControl& GetMixerMidiControl() { return mMixerMidiControl; }

private:
    ModulationMatrix mMatrix;
    TrackEffectRack mEffectRack;
    MixerMidiControl mMixerMidiControl;
};

} // namespace Quorvane
