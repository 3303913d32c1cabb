#pragma once

// The oscillator component PcmOsc as the oscillator of the end-to-end voice
// patch: per voice vector the oscillator's sub-rate block, pointed at the
// vector's pitch output; at a lane start the patch's part (the lane's
// velocity zone, the first of the set that accepts the note's velocity, and
// the velocity) and then PcmOsc::StartVoice with a start gain of 1; per
// block PcmOsc::ProcessSubRate; at the voice's end PcmOsc::Free. Nothing here
// allocates once built.

#include <cstdint>
#include <vector>

#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZoneBase.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PcmOsc/PcmOscSubRateParams.h"
#include "core/SubRate/Components/OscillatorVoicePatch.h"

namespace Quorvane::Testing {

class PcmOscVoiceOscillator : public VoiceOscillator {
public:
    PcmOscVoiceOscillator(PcmOsc& oscillator, std::size_t vectorCount) : mOscillator(oscillator), mSubRate(vectorCount)
    {
    }

    PcmOscSubRateParams& GetSubRate(const SoundingVoiceVector& vector)
    {
        return mSubRate[static_cast<std::size_t>(vector.GetIndex())];
    }

    bool StartLane(Voice& voice, OscillatorVoiceBlocks& blocks, std::int32_t keyPitch) override
    {
        PcmOscSubRateParams& subRate = GetSubRate(*voice.GetVector());
        const int lane = voice.GetVectorLane();
        subRate.pitchSource = &blocks.pitch;
        subRate.laneVelocity[lane] = static_cast<std::int8_t>(voice.GetVelocity());
        subRate.velocityZoneIndex[lane] = -1;
        for (int index = 0; index < 127; ++index) {
            subRate.velocityZoneIndex[lane] = static_cast<std::int8_t>(index);
            const MultiSampleSetVelocityZoneBase* zone = mOscillator.GetVelocityZoneForLane(subRate, lane);
            if (zone == nullptr) {
                subRate.velocityZoneIndex[lane] = -1;
                break;
            }
            if (zone->AcceptsVelocity(voice.GetVelocity()))
                break;
        }
        return mOscillator.StartVoice(voice, subRate, blocks.osc, keyPitch, Float4(1.0f));
    }
    void ProcessSubRate(SoundingVoiceVector& vector, OscillatorVoiceBlocks& blocks, std::uint32_t laneMask) override
    {
        mOscillator.ProcessSubRate(vector, GetSubRate(vector), blocks.osc, blocks.oscDsp, laneMask);
    }
    void FreeLane(SoundingVoiceVector& vector, OscillatorVoiceBlocks& blocks, int lane) override
    {
        mOscillator.Free(GetSubRate(vector), blocks.osc, lane);
    }
    bool IsLaneFinished(const OscillatorVoiceBlocks& blocks, int lane) const override
    {
        return PcmOsc::IsFinished(blocks.osc, blocks.oscDsp, lane);
    }

private:
    PcmOsc& mOscillator;
    std::vector<PcmOscSubRateParams> mSubRate;
};

} // namespace Quorvane::Testing
