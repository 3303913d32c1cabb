#pragma once

#include "platform/Audio/AudioDriver.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

namespace Quorvane::TovikPi {

// Plays the blocks through an ALSA PCM device: stereo, 48000 Hz (resampled
// by ALSA's plug layer when the device needs it), periods of 64 frames, in
// 32-bit float or, when the device does not take float, the closest integer
// format it takes (32, 24 or 16 bits).
//
// The device is opened without blocking, so a busy or missing card makes
// Open fail at once. An underrun (or a suspended device) is recovered and
// counted with an "ERROR: " line; a device that stops taking data for a
// second makes WaitForPeriod give up with an "ERROR: " line instead of
// hanging.
class AlsaAudioDriver : public AudioDriver {
public:
    struct Options {
        std::string device = "default";
        int periodsPerBuffer = 3;
        // Quiet: no line on failure to open (the caller reports it).
        bool quietOpen = false;
    };

    AlsaAudioDriver();
    explicit AlsaAudioDriver(Options options);
    ~AlsaAudioDriver() override;

    const char* GetName() const override { return "ALSA"; }
    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return mPcm != nullptr; }
    bool WaitForPeriod() override;
    bool WriteBlock(const float* interleaved) override;

    // Valid once open.
    const std::string& GetFormatName() const { return mFormatName; }
    std::uint64_t GetPeriodFrames() const { return mPeriodFrames; }
    std::uint64_t GetBufferFrames() const { return mBufferFrames; }
    // The reason of the last failed Open, for the caller's message.
    const std::string& GetLastError() const { return mLastError; }

private:
    enum class SampleKind { kFloat, kS32, kS24In32, kS24Packed, kS16 };

    bool Configure(std::string& error);
    // Recovers from a negative ALSA result; false when that is impossible.
    bool Recover(long error);

    Options mOptions;
    snd_pcm_t* mPcm = nullptr;
    SampleKind mKind = SampleKind::kFloat;
    std::string mFormatName;
    std::string mLastError;
    std::uint64_t mPeriodFrames = 0;
    std::uint64_t mBufferFrames = 0;
    std::size_t mFrameBytes = 0;
    std::unique_ptr<std::uint8_t[]> mDeviceBlock;  // one converted block
};

} // namespace Quorvane::TovikPi
