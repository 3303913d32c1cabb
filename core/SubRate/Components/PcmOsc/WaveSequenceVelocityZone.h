#pragma once

#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZoneBase.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"

namespace Quorvane {

// A velocity zone that plays a wave sequence. Until the wave sequencer
// object exists, the zone keeps the WaveSequencer message it read and writes
// it back unchanged, so nothing stored is lost; it then plays nothing of its
// own: no multisample, no reversed sample, no loadable caches.
//
// Only `wave_sequencer` travels: the zone's level, detune and range are
// neither written nor read (a stored entry of this kind carries none).
//
// Threads: as the base.
class WaveSequenceVelocityZone : public MultiSampleSetVelocityZoneBase {
public:
    // `index` is the zone's place in its list (the sequencer's lane).
    explicit WaveSequenceVelocityZone(const char* name = "Wave Sequence", int index = 0);

    // "Wave Sequence Zone ".
    std::string GetNamePrefix() const override;
    // Within bottom .. top and "Level" > 0.
    bool AcceptsVelocity(int velocity) const override;

    // Sets `wave_sequencer` to the kept message.
    void Store(Entry& entry) const override;
    // Keeps `wave_sequencer`, or the default message when the entry holds
    // the other kind.
    void Recall(const Entry& entry) override;

    const ZarnProtocolMessage::WaveSequencer& GetWaveSequencerMessage() const { return mWaveSequencer; }
    int GetIndex() const { return mIndex; }

private:
    ZarnProtocolMessage::WaveSequencer mWaveSequencer;
    int mIndex;
};

} // namespace Quorvane
