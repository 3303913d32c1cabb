#pragma once

#include <cstdint>

namespace Quorvane {

// The audio side of the main output: the two switches of the gain stage and
// its smoothed gain, which MainOutputBase moves and applies; the product's
// processor adds what it does to the block itself (Process).
//
// Threads: "Mixer" thread, except the flags, which are fixed at construction
// and read also by the MIDI input threads.
class MainOutputDspBase {
public:
    MainOutputDspBase(bool gainEnabled, bool masterVolumeEnabled)
        : mGainEnabled(gainEnabled ? 1 : 0), mMasterVolumeEnabled(masterVolumeEnabled ? 1 : 0)
    {
    }
    virtual ~MainOutputDspBase() = default;
    MainOutputDspBase(const MainOutputDspBase&) = delete;
    MainOutputDspBase& operator=(const MainOutputDspBase&) = delete;

    // Back to the start state (first block).
    virtual void Reset() = 0;
    // One block of 64 interleaved stereo frames, before the gain stage.
    virtual void Process(float* frames) = 0;

    bool IsGainEnabled() const { return mGainEnabled != 0; }
    bool IsMasterVolumeEnabled() const { return mMasterVolumeEnabled != 0; }
    double GetGain() const { return mGain; }
    void SetGain(double gain) { mGain = gain; }

private:
    const std::uint8_t mGainEnabled;
    const std::uint8_t mMasterVolumeEnabled;
    double mGain = 0.0;
};

} // namespace Quorvane
