#pragma once

#include <string>

#include "Bank/PCM/SampleStartUsageRecord.h"
#include "SubRate/Components/PcmOsc/WaveSequenceZoneContent.h"
#include "SubRate/Components/WaveSequencer/QX5WaveSequencer.h"

namespace Quorvane {

// What a wave-sequence velocity zone holds once the sequencing layer is
// installed (RegisterWaveSequencerZoneContent): a QX5WaveSequencer named
// after the zone (the name is kept here), built with the zone's index, and
// the start-region record its steps register into while the zone holds its
// start caches. Every operation is the sequencer's:
// - storage through WriteToMessage and ReadFromMessage;
// - a starting voice joins its note (AttachVoice) and takes its start
//   settings from the Sample lane (GetCurrentSampleStep); a voice that will
//   not sound gives its note's state back to the engine context's pool
//   (free and detach in the note's sounding slot);
// - the zone's sample queries: any step reversed, any step referenced;
//   taking the start caches registers every step (a reload first lets
//   every step find its multisample again, dropping the old one without
//   giving anything back), giving them back unregisters every step with
//   start offset 0.
//
// Threads: storage and the start caches on the control side under the
// object-tree lock; the voice operations on the engine's sub-rate pass
// without allocation, lock or system call.
class WaveSequencerZoneContent final : public WaveSequenceZoneContent {
public:
    WaveSequencerZoneContent(const char* name, int index);

    ServerObject& GetObject() override { return mSequencer; }

    void Store(ZarnProtocolMessage::WaveSequencer& message) const override { mSequencer.WriteToMessage(message); }
    void Recall(const ZarnProtocolMessage::WaveSequencer& message) override { mSequencer.ReadFromMessage(message); }

    bool AttachVoice(Voice& voice) override { return mSequencer.AttachVoice(voice); }
    bool GetCurrentSampleStep(Voice& voice, PcmOscInitOverrides& overrides) override
    {
        return mSequencer.GetCurrentSampleStep(voice, overrides);
    }
    void ReleaseNoteState(Voice& voice) override;

    bool HasReverseSample() const override { return mSequencer.IsAnyStepReversed(); }
    bool UsesLoadableCaches() const override { return mSequencer.IsAnyStepReferenced(); }
    void AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload) override;
    void ReleaseStartCaches() override;

    QX5WaveSequencer& GetSequencer() { return mSequencer; }
    SampleStartUsageRecord& GetUsageRecord() { return mUsage; }

private:
    const std::string mName;
    // Outlives the sequencer: its steps give their regions back into it.
    SampleStartUsageRecord mUsage;
    QX5WaveSequencer mSequencer;
};

} // namespace Quorvane
