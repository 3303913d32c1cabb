#pragma once

#include <cstdint>

#include "SubRate/Components/PcmOsc/PcmOscChannelSelectType.h"

namespace Quorvane {

class StreamingBuffer;

// The oscillator's audio-rate block of one voice vector: written by the
// sub-rate side (at lane start and once per block), read by PcmOscDsp on the
// vector's synthesis thread in the same block period. Every field is per
// lane. Plain data, owns nothing; no allocation anywhere.
//
// Units: frames are source frames counted from the lane's start frame;
// increments are unsigned fixed point with 26 fractional bits (1 << 26 plays
// the sample at its own rate). PcmOscDsp reads the sample geometry, data
// pointers, flags and loop tune only when a lane starts; the increments,
// snap mask and gains every block.
struct alignas(16) PcmOscAudioRateParams {
    static constexpr int kLanes = 4;
    static constexpr int kChannels = 2;

    // Decoder set-up of encoded lanes, per channel: the two Q15 predictor
    // coefficients and the two initial predictor values (decoded samples).
    std::int16_t decoderCoefficientA[kChannels][kLanes] = {};
    std::int16_t decoderCoefficientB[kChannels][kLanes] = {};
    std::int16_t decoderInitialPrevious1[kChannels][kLanes] = {};
    std::int16_t decoderInitialPrevious2[kChannels][kLanes] = {};

    // The first byte of the start frame; null for a lane without a sample
    // (it is silent).
    const std::uint8_t* sampleData[kLanes] = {};
    // Frames from the start frame that can be read at sampleData. For a
    // streamed lane, memory must hold the 32 bytes after them as well (the
    // start cache's margin); the rest comes through the ring.
    std::int32_t framesInMemory[kLanes] = {};
    // Relative to the start frame. lastFrame is the loop end.
    std::int32_t loopStart[kLanes] = {};
    std::int32_t lastFrame[kLanes] = {};
    // lastFrame - loopStart + 1; 0 for a one-shot sample.
    std::int32_t loopLength[kLanes] = {};

    std::uint32_t targetIncrement[kLanes] = {};
    std::uint32_t initialIncrement[kLanes] = {};
    // All ones where the increment jumps to the target after this block.
    std::uint32_t snapMask[kLanes] = {};
    // Multiplies the increment from the loop start on; 1 for one-shots.
    float loopTuneFactor[kLanes] = {1.0f, 1.0f, 1.0f, 1.0f};
    float gainLeft[kLanes] = {};
    float gainRight[kLanes] = {};
    // 2 for 16-bit PCM, 1 for encoded lanes.
    std::int32_t bytesPerSample[kLanes] = {2, 2, 2, 2};
    // A PcmOscChannelSelectType; non-zero only for stereo samples.
    std::int32_t channelSelect[kLanes] = {};
    // The lane's ring when the sample does not fit in memory, else null.
    const StreamingBuffer* streamingBuffer[kLanes] = {};
    // XORed into every 16-bit word of plain data before use.
    std::uint16_t sampleWordMask[kLanes] = {};
    std::uint8_t oneShot[kLanes] = {};
    std::uint8_t keepVoiceAtEnd[kLanes] = {};
    std::uint8_t encoded[kLanes] = {};
    // The lane plays a stereo sample as stereo (channelSelect is then 0).
    std::uint8_t stereo[kLanes] = {};

    // Copies every field of one lane from `source`.
    void CopyLane(int destinationLane, int sourceLane, const PcmOscAudioRateParams& source);
};

} // namespace Quorvane
