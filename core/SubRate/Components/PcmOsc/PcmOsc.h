#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "Database/MultiSampleSet.h"
#include "Engine/Context/Float4.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/PoolObject.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZoneBase.h"
#include "SubRate/Components/PcmOsc/PcmOsc.pb.h"
#include "SubRate/Components/PcmOsc/PcmOscAudioRateParams.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/PcmOsc/PcmOscSubRateParams.h"

namespace Quorvane {

class MultiSampleBase;
class MultiSampleKeyZoneBase;
class MultiSampleSetVelocityZoneBase;
class PcmOscDsp;
class SoundingVoiceVector;
class StreamingManager;
class Voice;

// The sample-playback oscillator of a program patch. Children, in order:
// "MultiSample Set" (the velocity zones it plays), "Frequency Offset" (tenths
// of a hertz, -100 .. 100, modulatable; stored in hertz) and "Use Alternate
// Offset" (modulatable switch: zones start at their alternate start offset).
// Stored as message PcmOsc; a stored `alternate_multi_sample_set` is kept as
// read and written back unchanged (this oscillator does not play it).
//
// As a voice component it starts a lane (StartVoice, StartWithOverrides):
// the lane's velocity zone and the key zone of the note give the sample, its
// start point, loop and tuning; the start cache gives the frames in memory,
// and a streaming ring of the context's StreamingManager the rest when the
// sample does not fit. It writes everything the audio side plays into the
// lane of the vector's PcmOscAudioRateParams, and what it needs itself into
// PcmOscSubRateParams. Once per block (ProcessSubRate) it refreshes the
// target increment from the voice pitch and the frequency offset and tells
// the streaming side how much each streamed lane consumed.
//
// Increments: the pitch part is 2^(pitch / 12) with 26 fractional bits,
// capped at PcmOscDsp::kMaxPitchIncrement; the frequency offset adds a fixed
// number of hertz on every key. The sum is kept within 0 .. the cap.
//
// Start caches. A lane of a zone whose caches are loaded on demand holds the
// cache of its start frame from its start to Free: both the hold and the
// release are posted to the context's sub-rate task queue (from an audio
// thread through its own lock-free ring), where they run on the edit side;
// the hold also asks for the cache to be loaded (priority 2) when it is not.
// A start whose cache is not loaded yet succeeds silently: the lane holds
// the cache (so that it loads) and plays nothing. When the queue refuses the
// hold (ring full) nothing is printed, the refusal is counted
// (GetRefusedCacheTaskCount) and the lane holds nothing and stays silent.
// Reverse playback holds no caches and does not start.
//
// Threads. The tree object (parameters, storage, cache acquisition of the
// zones) on the control side under the object-tree lock. StartVoice,
// StartWithOverrides, UpdateGains, InitializeCommon, ComputeIncrement, Free
// and ProcessSubRate on the sub-rate pass: they allocate nothing, take no
// lock and make no system call (the posts included, on an audio thread; on
// another thread a post takes the queue's path for control threads).
class PcmOsc : public TypedStorableObjectBase<ZarnProtocolMessage::PcmOsc, ServerObject> {
public:
    // Priority of the cache loads a lane's hold asks for: queued for the
    // background loader, never run at once on the edit thread.
    static constexpr int kCacheLoadPriority = 2;
    // 2^26 / 4400: the increment of 0.1 Hz for a sample whose base pitch
    // plays 440 Hz at note 69.
    static constexpr float kTenthHertzIncrement = 15252.015f;
    // ln 2 / 12 in 2^-30 units, for the pitch jump.
    static constexpr std::int64_t kJumpScale = 62021759;

    explicit PcmOsc(const char* name = "Oscillator");
    ~PcmOsc() override;

    // ----- Object tree (control side). -----

    virtual void WriteToMessage(ZarnProtocolMessage::PcmOsc& message);
    // An absent field or sub-message reads as its stored zero (an empty set,
    // 0 Hz, off); an absent `alternate_multi_sample_set` is not written back.
    virtual void ReadFromMessage(const ZarnProtocolMessage::PcmOsc& message);
    // When `reload` is set or the set is in use: every zone whose caches are
    // loaded on demand (every zone when reloading) takes its caches.
    virtual void AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload);
    // When the set is in use: every zone whose caches are loaded on demand
    // gives them back.
    virtual void ReleaseStartCaches();
    // The zone whose index the lane holds; null for a negative index or one
    // past the zones. Lock-free.
    virtual MultiSampleSetVelocityZoneBase* GetVelocityZoneForLane(const PcmOscSubRateParams& subRate, int lane);

    void Store(ZarnProtocolMessage::PcmOsc& message) const override;
    void Recall(const ZarnProtocolMessage::PcmOsc& message) override;

    // Whether the set is in use (its patch is active); set by the patch.
    void SetMultiSampleSetInUse(bool inUse) { mSetInUse.store(inUse, std::memory_order_release); }
    bool IsMultiSampleSetInUse() const { return mSetInUse.load(std::memory_order_acquire); }

    MultiSampleSet& GetMultiSampleSet() { return mMultiSampleSet; }
    IntParameter& GetFrequencyOffset() { return mFrequencyOffset; }
    BoolParameter& GetUseAlternateOffset() { return mUseAlternateOffset; }
    // Whether the last message read carried `alternate_multi_sample_set`.
    bool HasAlternateMultiSampleSet() const { return mHasAlternateSet; }

    // ----- Sub-rate pass. -----

    // Starts the voice's lane from the lane's velocity zone with amp[0] as
    // the start gain. A wave-sequence zone attaches the voice to its note
    // (the zone content's AttachVoice) and starts the lane with the
    // sequence's current step instead: the step's pitch shift, gain and
    // overrides, the voice kept at the end of a one-shot step. A lane that
    // will not sound (no zone, a failed start) is left without sample, data
    // and streaming ring; a wave-sequence voice that cannot join its note,
    // or whose sequence has no sample step, also gives the note's state back
    // (ReleaseNoteState). True when the lane sounds (or waits silently for
    // its start cache).
    bool StartVoice(Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                    std::int32_t keyPitch, Float4 amp);
    // StartVoice for each of `voices` (1 .. 4, lanes of one vector) in
    // turn, lane l from keyPitches[l]: the same result, but what the lanes
    // share (the key zone of a key, its sample and data source, the start
    // point and its cache, the alternate-offset switch's lanes) is read once,
    // and the lanes that hold the same start cache post one task for their
    // holds once every lane has started.
    void StartVoices(Voice* const* voices, int count, PcmOscSubRateParams& subRate,
                     PcmOscAudioRateParams& audioRate, const std::int32_t* keyPitches, Float4 amp);
    // A wave-sequence step: frees the lane, then starts it with the
    // overrides' multisample and gain on the lane's velocity zone. False (the
    // lane cleared) when it does not sound.
    bool StartWithOverrides(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                            std::int32_t keyPitch, const PcmOscInitOverrides& overrides);
    // Recomputes a playing lane's gains for another multisample or key; the
    // position and everything else stay. Nothing when no key zone holds the
    // key or the lane has no velocity zone.
    void UpdateGains(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                     std::int32_t keyPitch, const MultiSampleBase* multiSample, float amp);
    // The common start of one lane; true when the lane will sound (see the
    // class comment for a cache that is not loaded yet). `overrides` may be
    // null. On false the lane may be left half set: the callers clear it.
    bool InitializeCommon(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                          std::int32_t keyPitch, float amp, const MultiSampleBase* multiSample,
                          const MultiSampleSetVelocityZoneBase* velocityZone, const PcmOscInitOverrides* overrides);
    // Gives back the lane's cache hold (posted) and streaming ring and
    // leaves it without sample and data. A lane must be freed (or detached)
    // before another voice starts in it.
    void Free(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane);
    // After both blocks' CopyLane moved the lane elsewhere: the old lane
    // forgets its sample, cache hold and ring without giving them back (the
    // new lane owns them now).
    static void DetachLane(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane);
    // Once per block for the lanes of `laneBits` (bit i: lane i) that are
    // active in the vector and have a sample: the target increment, then
    // the streaming consumption.
    void ProcessSubRate(const SoundingVoiceVector& vector, PcmOscSubRateParams& subRate,
                        PcmOscAudioRateParams& audioRate, const PcmOscDsp& oscDsp, std::uint32_t laneBits);
    // A one-shot lane with data that has played past its last frame and
    // does not keep its voice at the end.
    static bool IsFinished(const PcmOscAudioRateParams& audioRate, const PcmOscDsp& oscDsp, int lane);
    // IsFinished for the lanes of `laneBits` (bit l for lane l): the bits of
    // the finished ones.
    static std::uint32_t GetFinishedLanes(const PcmOscAudioRateParams& audioRate, const PcmOscDsp& oscDsp,
                                          std::uint32_t laneBits);
    // The voice's lane's target increment and snap mask (and, when
    // `initial`, the remembered pitch and increment).
    void ComputeIncrement(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                          bool initial);

    // Cache holds refused because the task ring was full, and cache
    // releases lost that way (the cache then keeps that user), since
    // construction.
    std::uint64_t GetRefusedCacheTaskCount() const { return mRefusedHolds.load(std::memory_order_relaxed); }
    std::uint64_t GetLostCacheReleaseCount() const { return mLostReleases.load(std::memory_order_relaxed); }

    // ----- The arithmetic, for the tests and the benchmarks. -----

    // 2^(pitch / 12) (16.16 semitones, clamped to -128 .. 69) with 26
    // fractional bits; kMaxPitchIncrement above 0x0FFFFFFF in 8.24.
    static std::uint32_t PitchToIncrement(std::int32_t pitch);
    // The jump value of a pitch jump at an 8.24 ratio.
    static std::int32_t JumpValue(std::int32_t pitchJump, std::uint32_t ratio);
    // trunc(tenthsHz x kTenthHertzIncrement x 2^(zoneBasePitch / 12)).
    static std::int64_t FrequencyOffsetIncrement(float tenthsHz, std::int32_t zoneBasePitch);
    // pitch increment + offset, kept within 0 .. kMaxPitchIncrement.
    static std::uint32_t AddFrequencyOffset(std::uint32_t pitchIncrement, std::int64_t offset);

private:
    struct Gains {
        float left;
        float right;
    };
    // What a start reads from a velocity zone's key zone for a key, its
    // sample and data source and the start point (defined with the start).
    struct KeyZoneStart;
    // The answers the lanes of one StartVoices share (a lane started on its
    // own takes one of its own).
    struct SharedStart;

    bool StartVoice(Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                    std::int32_t keyPitch, Float4 amp, SharedStart& shared);
    bool InitializeCommon(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                          std::int32_t keyPitch, float amp, const MultiSampleBase* multiSample,
                          const MultiSampleSetVelocityZoneBase* velocityZone, const PcmOscInitOverrides* overrides,
                          SharedStart& shared);

    // One lane of ComputeIncrement; `note` is the voice's note.
    void ComputeLaneIncrement(const SoundingVoiceVector* vector, int lane, int note, PcmOscSubRateParams& subRate,
                              PcmOscAudioRateParams& audioRate, bool initial);
    // The same with the lane's frequency offset (tenths of a hertz) already
    // read.
    void ComputeLaneIncrement(int lane, int note, float offsetTenths, PcmOscSubRateParams& subRate,
                              PcmOscAudioRateParams& audioRate, bool initial);
    // The frequency offset of the lane in tenths of a hertz.
    float GetFrequencyOffsetTenths(const SoundingVoiceVector* vector, int lane) const;
    // The frequency offsets of the vector's four lanes from one reading of
    // the parameter (and of its modulation).
    void GetFrequencyOffsetTenths(const SoundingVoiceVector& vector, float tenths[4]) const;
    // What the gains of a lane read from its data source and key zone.
    struct GainSource {
        bool mono;
        bool encoded;
        bool gainBoost;
        int keyZoneChannel;
        float channelGain[2];
        std::pair<float, float> levelOffsets;

        void Read(const SampleDataSourceBase& source, const MultiSampleKeyZoneBase& keyZone);
    };

    // Steps 12 and 14 of a start: the gains and channel of the lane.
    void SetGains(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane,
                  const MultiSampleKeyZoneBase& keyZone, const MultiSampleSetVelocityZoneBase& velocityZone,
                  const PcmOscInitOverrides* overrides, float amp, bool setChannel);
    // The same from the answers of the lane's data source and key zone and
    // the zone's gain at the lane's velocity.
    static void SetGains(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane,
                         const GainSource& gains, const MultiSampleSetVelocityZoneBase::ZoneGain& levels,
                         int zoneChannel, const PcmOscInitOverrides* overrides, float amp, bool setChannel);
    // Leaves the lane without sample, data and ring (the ring given back).
    void ClearLane(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane);
    StreamingManager* FindStreamingManager() const;
    // `count` holds (1 .. 4) of one start cache, in one task.
    bool PostCacheHold(SampleDataSourceBase* source, std::int64_t frame, int count);
    bool PostCacheRelease(SampleDataSourceBase* source, std::int64_t frame);

    MultiSampleSet mMultiSampleSet;
    IntParameter mFrequencyOffset;
    BoolParameter mUseAlternateOffset;

    float mFrequencyOffsetMaximum = 100.0f;
    std::atomic<bool> mSetInUse{false};
    bool mHasAlternateSet = false;
    ZarnProtocolMessage::MultiSampleSet mAlternateSet;

    std::atomic<std::uint64_t> mRefusedHolds{0};
    std::atomic<std::uint64_t> mLostReleases{0};
};

} // namespace Quorvane
