/*
 * Fills one per-note voice record from another, field by field, while the destination keeps its
 * own place in whatever list it is linked into. Pointers are copied as pointers, so both records
 * then refer to the same patch, generator states and detune row.
 */
#include "Engine/Voice/VoiceInitialState.h"

namespace Quorvane {

// A field added to the struct must be added here too, or records taken from the pool would keep
// the value of their previous use.
void VoiceInitialState::CopyFrom(const VoiceInitialState& other)
{
    const IntrusiveListLink<VoiceInitialState> link = mListLink;
    patch = other.patch;
    waveSequencerState = other.waveSequencerState;
    vectorEnvelopeState = other.vectorEnvelopeState;
    noteEvent = other.noteEvent;  // note messages are inline: no allocation
    noteOffset = other.noteOffset;
    velocityScale = other.velocityScale;
    unisonLayout = other.unisonLayout;
    unisonSide = other.unisonSide;
    furtherUnisonCount = other.furtherUnisonCount;
    startMode = other.startMode;
    delayBlocks = other.delayBlocks;
    randomValue = other.randomValue;
    randomSeed = other.randomSeed;
    noteWord = other.noteWord;
    voiceCount = other.voiceCount;
    channelCount = other.channelCount;
    zoneGain = other.zoneGain;
    unisonDetuneCurve = other.unisonDetuneCurve;
    trackGain = other.trackGain;
    vectorEnvelopeVolume = other.vectorEnvelopeVolume;
    mListLink = link;
}

} // namespace Quorvane
