/*
 * Gives voice modulators just enough of a patch and an object tree to run in a benchmark. Starting
 * a voice first makes sure that its vector has a block of records, then hands the voice to the
 * modulators. The other voice events do nothing, so the records keep whatever the modulators last
 * left in them.
 */
#pragma once

#include <cstddef>
#include <vector>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoicePatch.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"

namespace Bench {

// A tree object that gives its children a modulation context.
class ContextObject : public Quorvane::ServerObject {
public:
    ContextObject(const char* name, Quorvane::ModulationContext* context) : ServerObject(name), mContext(context) {}
    Quorvane::ModulationContext* GetModulationContext() override { return mContext; }

private:
    // Borrowed, so the context has to outlive this object's use.
    Quorvane::ModulationContext* mContext;
};

// One list for all vectors; a vector's sub-rate block is its voice
// modulators' records; voices start their voice modulators.
class VoiceModulatorBenchPatch : public Quorvane::VoicePatch {
public:
    // `vectors` must exceed the highest vector index, since StartVoice indexes the records
    // unchecked. They are sized once here and never resized, because voice vectors hold pointers
    // to them.
    VoiceModulatorBenchPatch(Quorvane::VoiceModulators& modulators, std::size_t vectors)
        : mModulators(modulators), mRecords(vectors)
    {
    }
    Quorvane::VoiceVectorList& GetVoiceList(int) override { return mList; }
    void StartVoice(Quorvane::Voice& voice) override
    {
        Quorvane::SoundingVoiceVector& vector = *voice.GetVector();
        // Only the first voice started in a vector attaches the block; voices joining its other
        // lanes find it in place.
        if (vector.GetSubRateBlock() == nullptr)
            vector.SetBlocks(&mRecords[static_cast<std::size_t>(vector.GetIndex())], nullptr, -1);
        mModulators.StartVoiceModulators(voice);
    }
    void RestartVoice(Quorvane::Voice&, const Quorvane::MidiMessage&) override {}
    void ReleaseVoice(Quorvane::Voice&) override {}
    void QuickReleaseVoice(Quorvane::Voice&) override {}
    void SilenceVoice(Quorvane::Voice&) override {}
    void FreeVoice(Quorvane::Voice&) override {}
    void CopyLane(Quorvane::SoundingVoiceVector&, int, Quorvane::SoundingVoiceVector&, int) override {}

private:
    Quorvane::VoiceModulators& mModulators;
    std::vector<Quorvane::VoiceModulatorRecords> mRecords;
    Quorvane::VoiceVectorList mList;
};

} // namespace Bench
