#pragma once

// Stand-in of the track data a program patch reads (transpose, velocity
// offset controller, the track's zones and octave shift, the mode value, the
// output bus, the any-solo flag), of the sounding-track manager's answer to
// FreeFixedCost and of the program's count of started voices, for tests of
// patches without the program layer.

#include <cstdint>

#include "SubRate/VoiceModels/ProgramPatchOwner.h"

namespace Quorvane::TestSupport {

class PatchTrackStandIn : public ProgramPatchOwner {
public:
    ModulationContext* GetModulationContext() override { return context; }
    const ModulationSourceData* GetChannelData() override { return channelData; }
    int GetTranspose() override { return transpose; }
    int GetVelocityOffsetValue() override { return velocityOffsetValue; }
    float GetKeyZoneValue(int key) override { return key >= keyBottom && key <= keyTop ? 1.0f : 0.0f; }
    float GetVelocityZoneValue(int velocity) override
    {
        return velocity >= velocityBottom && velocity <= velocityTop ? 1.0f : 0.0f;
    }
    int GetOctaveShift() override { return octaveShift; }
    int GetModeValue() override { return modeValue; }
    std::uint8_t GetOutputBus() override { return outputBus; }
    bool IsAnySoloActive() override { return anySolo; }
    TimbreVoiceAllocator* GetVoiceAllocator() override { return allocator; }
    VoiceOutputBuses* GetVoiceOutputBuses() override { return buses; }
    // The answer of the sounding-track manager: it has no old sounding data
    // to free; the request is counted.
    void FreeFixedCost(std::uint64_t synthesis, std::uint64_t mixer, int slots) override
    {
        ++freeRequests;
        lastSlotRequest = slots;
    }
    // Every started voice is counted, the last one kept.
    void OnVoiceStarted(Voice& voice) override
    {
        ++startedVoices;
        lastStartedVoice = &voice;
    }

    ModulationContext* context = nullptr;
    const ModulationSourceData* channelData = nullptr;
    int transpose = 0;
    int velocityOffsetValue = 0;
    int keyBottom = 0;
    int keyTop = 127;
    int velocityBottom = 0;
    int velocityTop = 127;
    int octaveShift = 0;
    int modeValue = 0;
    std::uint8_t outputBus = 0;
    bool anySolo = false;
    TimbreVoiceAllocator* allocator = nullptr;
    VoiceOutputBuses* buses = nullptr;
    int freeRequests = 0;
    int lastSlotRequest = 0;
    int startedVoices = 0;
    Voice* lastStartedVoice = nullptr;
};

} // namespace Quorvane::TestSupport
