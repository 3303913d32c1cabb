#pragma once

#include <memory>

#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZoneBase.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"

namespace Quorvane {

class WaveSequenceZoneContent;

// A velocity zone that plays a wave sequence. Its content (the wave
// sequencer, WaveSequenceZoneContent) is made with the zone's name and index
// by the maker installed at start-up and is the zone's last child; storage
// and the sample queries go through it.
//
// Without a maker the zone has no content: it keeps the WaveSequencer
// message it read and writes it back unchanged, so nothing stored is lost,
// and plays nothing of its own (no reversed sample, no loadable caches).
//
// Only `wave_sequencer` travels: the zone's level, detune and range are
// neither written nor read (a stored entry of this kind carries none).
//
// Threads: as the base. GetContent is read by the sub-rate pass without a
// lock: the content lives as long as the zone.
class WaveSequenceVelocityZone : public MultiSampleSetVelocityZoneBase {
public:
    // `index` is the zone's place in its list (the sequencer's lane).
    explicit WaveSequenceVelocityZone(const char* name = "Wave Sequence", int index = 0);
    ~WaveSequenceVelocityZone() override;

    // "Wave Sequence Zone ".
    std::string GetNamePrefix() const override;
    // Within bottom .. top and "Level" > 0.
    bool AcceptsVelocity(int velocity) const override;
    // The content's answers; false without content.
    bool HasReverseSample() const override;
    bool UsesLoadableCaches() const override;
    const WaveSequenceVelocityZone* AsWaveSequenceZone() const override { return this; }
    // The content takes (or, with `reload`, finds again and takes) or gives
    // back its steps' start caches; nothing without content.
    void AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload) override;
    void ReleaseStartCaches() override;

    // Sets `wave_sequencer` to the content's message (without content: the
    // kept one).
    void Store(Entry& entry) const override;
    // The content (or the kept message) takes `wave_sequencer`, or the
    // default message when the entry holds the other kind.
    void Recall(const Entry& entry) override;

    // The zone's wave sequencer; null when no maker was installed.
    WaveSequenceZoneContent* GetContent() const { return mContent.get(); }
    // The message kept without content (empty with content).
    const ZarnProtocolMessage::WaveSequencer& GetWaveSequencerMessage() const { return mWaveSequencer; }
    int GetIndex() const { return mIndex; }

private:
    std::unique_ptr<WaveSequenceZoneContent> mContent;
    ZarnProtocolMessage::WaveSequencer mWaveSequencer;
    int mIndex;
};

} // namespace Quorvane
