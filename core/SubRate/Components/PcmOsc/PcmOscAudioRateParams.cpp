/*
 * Carries one lane's complete oscillator set-up from one parameter block to another, field by
 * field and for both decoder channels. The two blocks may be the same object. The list is written
 * out by hand, so a field added to the struct has to be added here too, or the copied lane keeps
 * its old value for it.
 */
#include "SubRate/Components/PcmOsc/PcmOscAudioRateParams.h"

namespace Quorvane {

void PcmOscAudioRateParams::CopyLane(int destinationLane, int sourceLane, const PcmOscAudioRateParams& source)
{
    // The mask keeps both indices within 0 to 3; an index of 5 addresses lane 1.
    const int d = destinationLane & 3;
    const int s = sourceLane & 3;
    for (int channel = 0; channel < kChannels; ++channel) {
        decoderCoefficientA[channel][d] = source.decoderCoefficientA[channel][s];
        decoderCoefficientB[channel][d] = source.decoderCoefficientB[channel][s];
        decoderInitialPrevious1[channel][d] = source.decoderInitialPrevious1[channel][s];
        decoderInitialPrevious2[channel][d] = source.decoderInitialPrevious2[channel][s];
    }
    // Just the address is copied: afterwards both lanes read the same sample bytes.
    sampleData[d] = source.sampleData[s];
    framesInMemory[d] = source.framesInMemory[s];
    loopStart[d] = source.loopStart[s];
    lastFrame[d] = source.lastFrame[s];
    loopLength[d] = source.loopLength[s];
    targetIncrement[d] = source.targetIncrement[s];
    initialIncrement[d] = source.initialIncrement[s];
    snapMask[d] = source.snapMask[s];
    loopTuneFactor[d] = source.loopTuneFactor[s];
    gainLeft[d] = source.gainLeft[s];
    gainRight[d] = source.gainRight[s];
    bytesPerSample[d] = source.bytesPerSample[s];
    channelSelect[d] = source.channelSelect[s];
    streamingBuffer[d] = source.streamingBuffer[s];
    sampleWordMask[d] = source.sampleWordMask[s];
    oneShot[d] = source.oneShot[s];
    keepVoiceAtEnd[d] = source.keepVoiceAtEnd[s];
    encoded[d] = source.encoded[s];
    stereo[d] = source.stereo[s];
}

} // namespace Quorvane
