#pragma once

// The engine's view of the null sink (platform/Audio/NullAudioDriver): the
// "Main Audio" thread waits for each period as the sink paces it and hands
// it the block, so a benchmark runs the engine as a sound card would.

#include "Engine/EngineDriver.h"
#include "platform/Audio/NullAudioDriver.h"

namespace QuorvaneBench {

class NullSinkBlockDevice : public Quorvane::AudioBlockDevice {
public:
    explicit NullSinkBlockDevice(Quorvane::TovikPi::NullAudioDriver& sink) : mSink(sink) {}
    bool WaitForPeriod() override { return mSink.WaitForPeriod(); }
    bool WriteBlock(const float* interleaved) override { return mSink.WriteBlock(interleaved); }

private:
    Quorvane::TovikPi::NullAudioDriver& mSink;
};

} // namespace QuorvaneBench
