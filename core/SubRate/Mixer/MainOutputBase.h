#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "MIDI/MidiMessage.h"
#include "Storage/ServerObject.h"
#include "SubRate/Mixer/MainOutputAudioRateParams.h"
#include "SubRate/Mixer/MainOutputDspBase.h"

namespace Quorvane {

class Mixer;
class TestTone;

// The engine's "Main Output": the last gain stage of the mixer's block. Each
// block of 64 stereo frames on the "Mixer" thread (ProcessBlock):
//  1. on the first block only, InitializeAudioRateParams, the processor's
//     gain set to the block's target (float 0 x float 1) and its Reset;
//  2. ComputeAudioRateParams;
//  3. the processor's Process, then, when either of its flags is set, for
//     each frame gain += (target - gain) / 256 in double precision and both
//     channels multiplied by the gain.
// The Universal Real-Time master-volume message (F0 7F, device 7F or the
// global MIDI channel, 04 01, LSB, MSB, F7; exactly 8 bytes) is taken on the
// MIDI input threads when the processor's master-volume flag is set; its gain
// ((MSB x 128 + LSB) x 16385 / 2^28)^2 waits in an atomic until the next
// sub-rate pass (ProcessSubRate) writes it into float 1, so no lock is taken.
//
// After the gain, the test tone (when one is set and switched on) is added
// to the block, so its level is the same whatever the volume.
//
// A product derives from it for its parameters, its gain law and its
// processor (the four virtual operations). Prepare makes the block and the
// processor, adds the object under the server root and makes it the mixer's
// main output; the destructor (or Release) takes it out again.
//
// Threads: Prepare and Release on the control side (not on the sub-rate
// pass); ProcessSubRate on the sub-rate pass ("Main Audio"); ProcessBlock on
// the "Mixer" thread; HandleMasterVolume on MIDI input threads. The audio
// side allocates nothing, takes no lock and makes no system call.
class MainOutputBase : public ServerObject {
public:
    static constexpr const char* kName = "Main Output";
    static constexpr double kSmoothingDivisor = 256.0;
    static constexpr std::uint32_t kMasterVolumeMessageSize = 8;

    MainOutputBase();
    // Release.
    ~MainOutputBase() override;

    // Control side, once: CreateAudioRateParams and CreateDsp, then the
    // object goes under `serverRoot` and becomes the main output of the
    // context's mixer (between two blocks). Nothing when already prepared.
    void Prepare(ServerObject& serverRoot);
    // Leaves the mixer (between two blocks) and the server root. Safe to
    // call again.
    void Release();
    bool IsPrepared() const { return mDsp != nullptr; }

    // --- MIDI input threads ---
    // The master-volume message for `globalChannel` (0 .. 15) or the
    // broadcast device: true when taken (the processor's master-volume flag
    // is set and the message is one), its gain applied by the next sub-rate
    // pass.
    bool HandleMasterVolume(const MidiMessage& message, int globalChannel);
    // The 14-bit value of a master-volume message for `globalChannel` or
    // the broadcast device; false when the message is not one.
    static bool ParseMasterVolume(const MidiMessage& message, int globalChannel, int& value);
    // ((value x 16385) / 2^28)^2: 0x3FFF is unity within a float's step.
    static float GetMasterVolumeGain(int value);

    // --- Audio side ---
    // Sub-rate pass: a master volume received since the last pass becomes
    // float 1.
    void ProcessSubRate();
    // "Mixer" thread: one block of 64 interleaved stereo frames, in place.
    void ProcessBlock(float* frames);

    // Control side: the tone added after the gain (null: none). The tone
    // must outlive the output or be taken away first.
    void SetTestTone(TestTone* tone) { mTestTone.store(tone, std::memory_order_release); }
    TestTone* GetTestTone() const { return mTestTone.load(std::memory_order_acquire); }

    // Null before Prepare.
    MainOutputAudioRateParams* GetAudioRateParams() const { return mParams.get(); }
    MainOutputDspBase* GetDsp() const { return mDsp.get(); }

protected:
    virtual std::unique_ptr<MainOutputAudioRateParams> CreateAudioRateParams() = 0;
    virtual std::unique_ptr<MainOutputDspBase> CreateDsp() = 0;
    // "Mixer" thread, first block only.
    virtual void InitializeAudioRateParams(MainOutputAudioRateParams& params) = 0;
    // "Mixer" thread, every block.
    virtual void ComputeAudioRateParams(MainOutputAudioRateParams& params) = 0;

private:
    static constexpr std::uint64_t kPendingFlag = std::uint64_t{1} << 32;

    // Makes `output` the mixer's main output between two blocks (at once
    // when the audio loop does not run).
    void ChangeMixerOutput(MainOutputBase* output);

    std::unique_ptr<MainOutputAudioRateParams> mParams;
    std::unique_ptr<MainOutputDspBase> mDsp;
    ServerObject* mServerRoot = nullptr;
    Mixer* mMixer = nullptr;
    bool mStarted = false;  // "Mixer" thread
    // A received master-volume gain: its float bits in the low word and
    // kPendingFlag; written by MIDI input threads, taken by the sub-rate
    // pass.
    std::atomic<std::uint64_t> mPendingMasterVolume{0};
    std::atomic<TestTone*> mTestTone{nullptr};
};

} // namespace Quorvane
