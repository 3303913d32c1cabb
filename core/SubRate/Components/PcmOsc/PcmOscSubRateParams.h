#pragma once

#include <cstdint>

namespace Quorvane {

struct PitchOutputRecord;
class SampleDataSourceBase;

// The oscillator's sub-rate block of one voice vector: what PcmOsc keeps per
// lane between the start of a voice and its end to compute the increment
// every block, keep the streaming ring fed and give the start cache back.
// Every array is per lane. Plain data, owns nothing; the patch that holds
// the vector's blocks sets pitchSource, velocityZoneIndex and laneVelocity
// before a lane starts, PcmOsc writes the rest. Sub-rate pass only.
struct alignas(16) PcmOscSubRateParams {
    static constexpr int kLanes = 4;

    // The vector's voice pitch output (voice pitch and jump per lane, 16.16
    // semitones from note 69); null plays every lane at pitch 0 (note 69).
    const PitchOutputRecord* pitchSource = nullptr;

    // The voice pitch the cached increment was computed from.
    alignas(16) std::int32_t lastVoicePitch[kLanes] = {};
    // The key zone's pitch correction (16.16 semitones).
    alignas(16) std::int32_t zoneBasePitch[kLanes] = {};
    // The pitch part of the increment (without the frequency offset).
    alignas(16) std::uint32_t cachedIncrement[kLanes] = {};
    // The lane's zone in the multisample set; negative for none.
    std::int8_t velocityZoneIndex[kLanes] = {-1, -1, -1, -1};
    // The note-on velocity (1 .. 127) the zone gains are taken at.
    std::int8_t laneVelocity[kLanes] = {};
    // 1 when the lane plays a stereo sample as stereo.
    alignas(16) std::uint32_t stereo[kLanes] = {};
    // The sample data the lane plays; null for a lane without a sample.
    SampleDataSourceBase* sampleSource[kLanes] = {};
    // Absolute frame of the sample where the lane began.
    alignas(16) std::int32_t startFrame[kLanes] = {};
    // The lane's consumed frames when it last told the streaming side;
    // 0 while it has not told it yet.
    std::uint64_t consumedAtLastRequest[kLanes] = {};
    std::int8_t rootKey[kLanes] = {};
    // 1 while the lane holds (or has asked to hold) the start cache of its
    // start frame.
    std::uint8_t cacheHeld[kLanes] = {};
    // The held cache is a reverse one (never: reverse playback holds none).
    std::uint8_t cacheReverse[kLanes] = {};
    // 1 when the lane plays the key zone's sample at its recorded pitch.
    std::uint8_t fixedPitch[kLanes] = {};
    // The velocity zone's detune (16.16 semitones).
    alignas(16) std::int32_t zoneTune[kLanes] = {};
    // A wave-sequence step's pitch shift (16.16 semitones); 0 otherwise.
    alignas(16) std::int32_t stepPitch[kLanes] = {};
    // The engine block count when the lane started.
    alignas(16) std::uint32_t startBlock[kLanes] = {};

    // Copies every per-lane field of one lane from `source` (the pitch
    // source stays).
    void CopyLane(int destinationLane, int sourceLane, const PcmOscSubRateParams& source)
    {
        const int d = destinationLane & 3;
        const int s = sourceLane & 3;
        lastVoicePitch[d] = source.lastVoicePitch[s];
        zoneBasePitch[d] = source.zoneBasePitch[s];
        cachedIncrement[d] = source.cachedIncrement[s];
        velocityZoneIndex[d] = source.velocityZoneIndex[s];
        laneVelocity[d] = source.laneVelocity[s];
        stereo[d] = source.stereo[s];
        sampleSource[d] = source.sampleSource[s];
        startFrame[d] = source.startFrame[s];
        consumedAtLastRequest[d] = source.consumedAtLastRequest[s];
        rootKey[d] = source.rootKey[s];
        cacheHeld[d] = source.cacheHeld[s];
        cacheReverse[d] = source.cacheReverse[s];
        fixedPitch[d] = source.fixedPitch[s];
        zoneTune[d] = source.zoneTune[s];
        stepPitch[d] = source.stepPitch[s];
        startBlock[d] = source.startBlock[s];
    }
};

} // namespace Quorvane
