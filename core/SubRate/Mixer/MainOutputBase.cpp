/*
 * Applies the final volume to the mixed block and connects that stage to the mixer. A MIDI
 * master-volume gain passes through three steps: HandleMasterVolume parks it in
 * mPendingMasterVolume, ProcessSubRate moves it into the parameter block, and ProcessBlock glides
 * towards the product of the two gains there. Prepare has to succeed first, because without the
 * processor the message is refused and blocks pass through unchanged. Release undoes the links to
 * the mixer and the server root.
 */
#include "SubRate/Mixer/MainOutputBase.h"

#include <bit>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Engine/Preferences/TestTone.h"
#include "SubRate/Mixer/Mixer.h"

namespace Quorvane {

MainOutputBase::MainOutputBase() : ServerObject(kName) {}

MainOutputBase::~MainOutputBase()
{
    // Runs before the members are destroyed, so the mixer has let go of this object while its
    // parameters and processor still exist.
    Release();
}

void MainOutputBase::Prepare(ServerObject& serverRoot)
{
    if (IsPrepared())
        return;
    mParams = CreateAudioRateParams();
    if (mParams == nullptr)
        mParams = std::make_unique<MainOutputAudioRateParams>();
    mDsp = CreateDsp();
    // Without a processor the parameters are dropped too, so IsPrepared stays false and neither
    // the tree nor the mixer learns of the object.
    if (mDsp == nullptr) {
        mParams.reset();
        return;
    }
    mStarted = false;
    serverRoot.AddChildObject(this);
    mServerRoot = &serverRoot;
    mMixer = Mixer::Find(GetContext());
    if (mMixer != nullptr)
        ChangeMixerOutput(this);
}

void MainOutputBase::Release()
{
    if (mMixer != nullptr) {
        // Another output may have taken the place since; only this object's own registration is
        // cleared.
        if (mMixer->GetMainOutput() == this)
            ChangeMixerOutput(nullptr);
        mMixer = nullptr;
    }
    if (mServerRoot != nullptr) {
        const int index = mServerRoot->GetChildIndex(this);
        if (index >= 0)
            mServerRoot->RemoveChildObjects(index, 1, false);
        mServerRoot = nullptr;
    }
}

void MainOutputBase::ChangeMixerOutput(MainOutputBase* output)
{
    Mixer* const mixer = mMixer;
    // Between two blocks, so that the "Mixer" thread never sees the output
    // come or go in the middle of one.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([mixer, output] { mixer->SetMainOutput(output); });
}

bool MainOutputBase::ParseMasterVolume(const MidiMessage& message, int globalChannel, int& value)
{
    if (message.GetSize() != kMasterVolumeMessageSize)
        return false;
    const std::uint8_t* b = message.GetData();
    const bool device = b[2] == 0x7F || b[2] == (globalChannel & 0x7F);
    if (b[0] != 0xF0 || b[1] != 0x7F || !device || b[3] != 0x04 || b[4] != 0x01 || b[7] != 0xF7)
        return false;
    // Seven bits per byte, high byte last: b[5] = 0x00 and b[6] = 0x40 give 64 x 128 = 8192.
    value = (b[6] & 0x7F) * 128 + (b[5] & 0x7F);
    return true;
}

float MainOutputBase::GetMasterVolumeGain(int value)
{
    // Since 16383 x 16385 = 2^28 - 1, full scale lands just under 1 and rounds to 1.0f after
    // squaring; 8192 gives about 0.25.
    const double level = static_cast<double>(value) * 16385.0 / 268435456.0;  // 2^28
    return static_cast<float>(level * level);
}

bool MainOutputBase::HandleMasterVolume(const MidiMessage& message, int globalChannel)
{
    const MainOutputDspBase* dsp = mDsp.get();
    int value = 0;
    if (dsp == nullptr || !dsp->IsMasterVolumeEnabled() || !ParseMasterVolume(message, globalChannel, value))
        return false;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(GetMasterVolumeGain(value));
    // A gain of 0 has all-zero bits, so the flag in bit 32 is what tells it from nothing pending.
    // A later message overwrites an earlier one not yet taken.
    mPendingMasterVolume.store(kPendingFlag | bits, std::memory_order_release);
    return true;
}

void MainOutputBase::ProcessSubRate()
{
    if (mParams == nullptr || (mPendingMasterVolume.load(std::memory_order_relaxed) & kPendingFlag) == 0)
        return;
    // The plain load above spares idle passes an atomic write; the exchange takes value and flag
    // together, so a message arriving now is kept for the next pass.
    const std::uint64_t pending = mPendingMasterVolume.exchange(0, std::memory_order_acq_rel);
    if ((pending & kPendingFlag) == 0)
        return;
    mParams->values[MainOutputAudioRateParams::kMasterVolumeGain] =
        std::bit_cast<float>(static_cast<std::uint32_t>(pending & 0xFFFFFFFFu));
}

void MainOutputBase::ProcessBlock(float* frames)
{
    MainOutputAudioRateParams* const params = mParams.get();
    MainOutputDspBase* const dsp = mDsp.get();
    if (params == nullptr || dsp == nullptr || frames == nullptr)
        return;
    if (!mStarted) {
        mStarted = true;
        InitializeAudioRateParams(*params);
        // Starting at the target avoids a fade-in from the processor's initial gain of 0.
        dsp->SetGain(static_cast<double>(params->GetTargetGain()));
        dsp->Reset();
    }
    ComputeAudioRateParams(*params);
    dsp->Process(frames);
    if (dsp->IsGainEnabled() || dsp->IsMasterVolumeEnabled()) {
        const double target = static_cast<double>(params->GetTargetGain());
        double gain = dsp->GetGain();
        for (int frame = 0; frame < AudioBlock::kFrames; ++frame) {
            // Closes 1/256 of the remaining gap per frame: from 0 towards 1 the first frame gets
            // 0.0039 and the 64th about 0.22.
            gain += (target - gain) / kSmoothingDivisor;
            frames[2 * frame] = static_cast<float>(frames[2 * frame] * gain);
            frames[2 * frame + 1] = static_cast<float>(frames[2 * frame + 1] * gain);
        }
        // Carries the ramp into the next block, which would otherwise jump back to the old gain.
        dsp->SetGain(gain);
    }
    if (TestTone* tone = mTestTone.load(std::memory_order_acquire))
        tone->Render(frames, AudioBlock::kFrames);
}

} // namespace Quorvane
