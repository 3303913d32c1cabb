#pragma once

#include <atomic>
#include <cstdint>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/LFO/IntParameterExcludingVoiceModulation.h"
#include "SubRate/Components/Modulator/LFO/LFO.pb.h"
#include "SubRate/Components/Modulator/LFO/LfoSubRateParams.h"
#include "SubRate/Components/Modulator/LFO/LfoWaveforms.h"
#include "SubRate/Components/Modulator/LFO/MidiSync.h"
#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"
#include "SubRate/Modulation/Descriptors/SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"

namespace Quorvane {

// The low-frequency oscillator model: 19 waveforms with a shape bend, an
// offset, a start phase (fixed or random), a delay and a fade-in, running
// free from 0.001 Hz to 32 Hz or at a tempo-synced cycle length (MIDI Sync).
// One output, output 0: the value, and as its companion the size of the
// value's jump in the current step. Also the model behind a voice's
// built-in pitch LFO, whose rate then follows the program's "Pitch LFO
// Frequency" macro modifier.
//
// Children: "Trigger" (with the at-note-on option in voice LFOs),
// "Waveform", "Frequency" (mHz 1 .. 32000, 2000), "Shape" and "Offset"
// (percent -100 .. 100, 0), "Fade" ("LFO Fade Time", 0 .. 9.9 s) and
// "Delay" ("LFO Delay Time", 0 .. 22 s), both counted in steps and built
// per LFO for its step interval, "Start Phase Random", "Start Phase"
// (degrees -180 .. 180), "Sync Notes" (voice LFOs only) and "MIDI Sync".
// Start Phase Random is enabled for the non-random waveforms, Start Phase
// only while Start Phase Random is off as well.
//
// A lane starts at note-on when its trigger holds, or when its trigger
// fires later; it then waits out its delay (outputs 0), fades in and runs.
// A new voice takes over the state of a sounding voice of its note (with
// Sync Notes, or when its note is linked to an earlier note) through the
// slot; a lane start without such a state copies from the voice its note is
// linked to, when that voice's vector holds this slot's LFO block; a
// restart by the trigger (on the synthesis thread of the vector's list)
// copies only from a vector of the same list, and a restart of a block the
// slot rebuilt (on that thread too) starts afresh.
//
// Threads: parameters on the control side under the object-tree lock; lane
// starts and steps in the sub-rate pass or on the synthesis thread that owns
// the vector, reading parameter values only: no allocation, lock or system
// call. The used-as-built-in count changes on the sub-rate side only (the
// callers wait through the sub-rate transaction fifo).
class LFO : public TypedStorableObjectBase<ZarnProtocolMessage::LFO, ModulatorWithTriggerBase<LfoSubRateParams>> {
public:
    // `voice`: a voice LFO (Sync Notes and the trigger's at-note-on option).
    LFO(ModulationContext* context, int stepInterval, bool voice);
    ~LFO() override;

    // ----- The model operations -----
    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override;
    const char* GetTypeName() const override { return "LFO"; }
    int GetSourceCategory() const override { return kSourceCategoryLFO; }
    void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) override;
    // Sync Notes on, or the voice's note is linked to an earlier note.
    bool IsRunning(Voice& voice) override;
    std::uint32_t GetFixedCost() const override { return 600; }
    void IncrementUsedAsBuiltInModulation() override;
    void DecrementUsedAsBuiltInModulation() override;
    void StartLane(const ModulationSourceData& data, LfoSubRateParams& params, int lane) override;
    void ContinueLaneFrom(const ModulationSourceData& data, LfoSubRateParams& params, int lane, LfoSubRateParams& other,
                          int otherLane) override;

    void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) override;
    void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) override;

    // ----- Stored form -----
    // Every field; `sync_notes` only for a voice LFO.
    void WriteToMessage(ZarnProtocolMessage::LFO& message);
    // Every field (absent ones as their empty wrapper or message);
    // `sync_notes` only for a voice LFO.
    void ReadFromMessage(const ZarnProtocolMessage::LFO& message);
    void Store(ZarnProtocolMessage::LFO& message) const override;
    void Recall(const ZarnProtocolMessage::LFO& message) override;

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // ----- Parts -----
    IntParameter& GetWaveform() { return mWaveform; }
    IntParameter& GetFrequency() { return mFrequency; }
    IntParameter& GetShape() { return mShape; }
    IntParameter& GetOffset() { return mOffset; }
    IntParameter& GetFade() { return mFade; }
    IntParameter& GetDelay() { return mDelay; }
    BoolParameter& GetStartPhaseRandom() { return mStartPhaseRandom; }
    IntParameter& GetStartPhase() { return mStartPhase; }
    BoolParameter& GetSyncNotes() { return mSyncNotes; }
    MidiSync& GetMidiSync() { return mMidiSync; }
    const SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& GetDelayDescriptor() const
    {
        return mDelayDescriptor;
    }
    const SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& GetFadeDescriptor() const
    {
        return mFadeDescriptor;
    }
    bool IsVoiceLfo() const { return mVoice; }
    int GetUsedAsBuiltInModulationCount() const { return mUsedAsBuiltIn.load(std::memory_order_relaxed); }
    // The track channel of the data of the last lane start.
    int GetTrackChannel() const { return mTrackChannel.load(std::memory_order_relaxed); }

    // The waveform as the steps read it: lane 0's rounded modulated value,
    // 0 outside 0 .. 18.
    int ReadWaveform(const ModulationSourceData& data) const;

protected:
    // The lane's trigger state, fade level and fade increment := 0.
    void ClearLaneState(LfoSubRateParams& params, int lane) override;

private:
    // Where a lane start may look for the voice its note is linked to.
    enum class LinkedLaneSearch {
        kAnyList,       // a voice start in the sub-rate pass
        kSameListOnly,  // a trigger restart on the vector's synthesis thread
        kNone,          // a restart of a block the slot rebuilt on that thread
    };

    // The lane start: copies from `other` when given, else from the voice
    // the lane's note is linked to (as `search` allows), else starts
    // afresh.
    void BeginLane(const ModulationSourceData& data, LfoSubRateParams& params, int lane, LfoSubRateParams* other,
                   int otherLane, LinkedLaneSearch search);
    // The block and lane of the voice the lane's note is linked to; false
    // when there is none to copy from.
    bool FindLinkedLane(const ModulationSourceData& data, int lane, bool sameListOnly, LfoSubRateParams*& other,
                        int& otherLane) const;
    // Phase increments and phase advance of the lanes of `processed`.
    void AdvancePhases(const ModulationSourceData& data, LfoSubRateParams& params, Int4 processed, int waveform);
    // Waveform, shape, offset and fade of the lanes of `processed` (zeros
    // elsewhere).
    void ComputeOutput(const ModulationSourceData& data, LfoSubRateParams& params, Int4 processed, int waveform,
                       Float4& value, Float4& companion);
    void UpdateAvailability();

    const bool mVoice;
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor mDelayDescriptor;
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor mFadeDescriptor;
    IntParameterExcludingVoiceModulation mWaveform;
    IntParameter mFrequency;
    IntParameter mShape;
    IntParameter mOffset;
    IntParameter mFade;
    IntParameter mDelay;
    BoolParameter mStartPhaseRandom;
    IntParameter mStartPhase;
    BoolParameter mSyncNotes;
    MidiSync mMidiSync;
    std::atomic<int> mUsedAsBuiltIn{0};
    std::atomic<int> mTrackChannel{0};
};

} // namespace Quorvane
