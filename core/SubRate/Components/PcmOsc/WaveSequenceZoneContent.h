#pragma once

#include <cstdint>

#include "Storage/PoolObject.h"

namespace ZarnProtocolMessage {
class WaveSequencer;
}

namespace Quorvane {

class ServerObject;
class Voice;
struct PcmOscInitOverrides;

// What a wave-sequence velocity zone holds: its wave sequencer, as the zone
// and the oscillator see it. The sequencing layer makes it (the maker is
// installed at start-up with SetMaker); until one is installed a zone keeps
// the stored message it read and plays nothing.
class WaveSequenceZoneContent {
public:
    // Makes the content of the zone `name` at `index` in its list; the
    // installed maker, or null.
    using Maker = WaveSequenceZoneContent* (*)(const char* name, int index);
    static void SetMaker(Maker maker);
    static Maker GetMaker();

    virtual ~WaveSequenceZoneContent() = default;

    // The wave sequencer as a tree object (the zone's child).
    virtual ServerObject& GetObject() = 0;

    // Storage: the message of the `wave_sequencer` field.
    virtual void Store(ZarnProtocolMessage::WaveSequencer& message) const = 0;
    virtual void Recall(const ZarnProtocolMessage::WaveSequencer& message) = 0;

    // ----- Voice start, on the sub-rate pass. -----

    // Attaches a starting voice to its note's per-note state (none: true,
    // nothing done); false when the state is not waiting for voices.
    virtual bool AttachVoice(Voice& voice) = 0;
    // The start settings of the starting voice (the Sample lane's current
    // step); false when there is no Sample lane, `overrides` untouched.
    virtual bool GetCurrentSampleStep(Voice& voice, PcmOscInitOverrides& overrides) = 0;
    // The voice will not sound: its per-note state goes back to the pool
    // (free and detach). Nothing when it has none.
    virtual void ReleaseNoteState(Voice& voice) = 0;

    // ----- The zone's sample queries, control side. -----

    virtual bool HasReverseSample() const = 0;
    virtual bool UsesLoadableCaches() const = 0;
    // The steps' start regions taken (`reload`: every step finds its
    // multisample again first, without releasing anything).
    virtual void AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload) = 0;
    // The steps' start regions given back.
    virtual void ReleaseStartCaches() = 0;
};

} // namespace Quorvane
