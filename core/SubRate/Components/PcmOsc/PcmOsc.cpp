/*
 * Starts, retunes and frees the sample playback of single voice lanes, writing its results into
 * two parameter blocks whose arrays are indexed by lane. A start picks the lane's velocity zone,
 * resolves key zone, sample, start point and start cache through a SharedStart, and lets
 * InitializeCommon fill both blocks. ProcessSubRate then renews the pitch increments and tells the
 * streaming manager how many frames were used, while GetFinishedLanes reports one-shots that ran
 * out. Velocity zone index, lane velocity and pitch source must be set before a start. Cache holds
 * and releases are posted as tasks, and cacheHeld records which lanes owe a release.
 */
#include "SubRate/Components/PcmOsc/PcmOsc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/SampleStartCache.h"
#include "Bank/PCM/SampleWordMask.h"
#include "Bank/PCM/StreamingManager.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/Context/SubrateTaskQueue.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZoneBase.h"
#include "SubRate/Components/PcmOsc/PcmOscChannelSelectType.h"
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"
#include "SubRate/Components/PcmOsc/WaveSequenceZoneContent.h"
#include "SubRate/Components/PitchMod/PitchOutputRecord.h"
#include "System/MusicMath.h"

namespace Quorvane {

namespace {

template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

// Ratios up to this limit are multiplied by 4 to become increments: 0x0FFFFFFF x 4 = 0x3FFFFFFC
// still fits 32 bits. Larger ones are replaced by the maximum increment.
constexpr std::uint32_t kLargestRatio = 0x0FFFFFFF;
// Pitches here are semitones times 65536, so these limits are -128 and +69 semitones.
constexpr std::int64_t kLowestPitch = -128LL * 65536;
constexpr std::int64_t kHighestPitch = 69LL * 65536;

// Takes 64 bits so that a sum of several 32-bit pitches can be formed without overflow before it
// is limited.
std::int32_t ClampPitch(std::int64_t pitch)
{
    return static_cast<std::int32_t>(std::clamp(pitch, kLowestPitch, kHighestPitch));
}

std::int32_t SaturateToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The channel a lane of a stereo source plays: the key zone's choice, else
// the step's, else the velocity zone's; anything but 1 and 2 plays both.
int ChooseChannel(int keyZone, int overrides, int velocityZone)
{
    // The first choice that is not 0 wins: key zone 0, step 2, velocity zone 1 gives 2. An odd
    // value such as 3 in the key zone does not fall through to the others; it ends the search and
    // plays both channels.
    int channel = keyZone;
    if (channel == 0)
        channel = overrides;
    if (channel == 0)
        channel = velocityZone;
    return channel == 1 || channel == 2 ? channel : 0;
}

} // namespace

PcmOsc::PcmOsc(const char* name) : TypedStorableObjectBase(name), mMultiSampleSet("MultiSample Set")
{
    AddChildObject(&mMultiSampleSet);
    AddParameter(&mFrequencyOffset, "Frequency Offset", Writable(GetOscillatorPitchDescriptors().freqOffset), Int(0));
    AddParameter(&mUseAlternateOffset, "Use Alternate Offset", Writable(GetSharedValueDescriptors().boolModulatable),
                 Int(0));
    // Kept because the modulated value is a fraction of the range, which the
    // GetFrequencyOffsetTenths overloads multiply by this maximum.
    mFrequencyOffsetMaximum = static_cast<float>(GetOscillatorPitchDescriptors().freqOffset.GetMaximumInt());
}

PcmOsc::~PcmOsc() = default;

// ----- Object tree. -----

void PcmOsc::WriteToMessage(ZarnProtocolMessage::PcmOsc& message)
{
    mMultiSampleSet.Store(*message.mutable_multi_sample_set());
    mFrequencyOffset.StoreValue(*message.mutable_frequency_offset_hz());
    mUseAlternateOffset.StoreValue(*message.mutable_use_alternate_offset());
    // The alternate set is kept as a plain message and passed through as it was read. Clearing the
    // field in the other case keeps a reused message from carrying an old set along.
    if (mHasAlternateSet)
        *message.mutable_alternate_multi_sample_set() = mAlternateSet;
    else
        message.clear_alternate_multi_sample_set();
}

void PcmOsc::ReadFromMessage(const ZarnProtocolMessage::PcmOsc& message)
{
    mMultiSampleSet.Recall(message.multi_sample_set());
    mFrequencyOffset.RecallValue(message.frequency_offset_hz());
    mUseAlternateOffset.RecallValue(message.use_alternate_offset());
    mHasAlternateSet = message.has_alternate_multi_sample_set();
    // Without an alternate set the kept copy is emptied too, so nothing from an earlier recall
    // stays behind.
    if (mHasAlternateSet)
        mAlternateSet.CopyFrom(message.alternate_multi_sample_set());
    else
        mAlternateSet.Clear();
}

void PcmOsc::Store(ZarnProtocolMessage::PcmOsc& message) const
{
    // Store is const but shares WriteToMessage, which is not, hence the cast.
    const_cast<PcmOsc*>(this)->WriteToMessage(message);
}

void PcmOsc::Recall(const ZarnProtocolMessage::PcmOsc& message)
{
    ReadFromMessage(message);
}

void PcmOsc::AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload)
{
    // A reload goes to the zones even when the set is not in use, because each has to find its
    // multisample again. A plain request stops here, and further down it skips zones whose caches
    // are not loaded on demand.
    if (!reload && !IsMultiSampleSetInUse())
        return;
    MultiSampleSet::VelocityLayers& layers = mMultiSampleSet.GetVelocityLayers();
    const int count = layers.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        DynamicMultiSampleSetVelocityZone* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(layers, i);
        MultiSampleSetVelocityZoneBase* zone = slot != nullptr ? slot->GetZone() : nullptr;
        if (zone != nullptr && (reload || zone->UsesLoadableCaches()))
            zone->AcquireStartCaches(listener, reload);
    }
}

void PcmOsc::ReleaseStartCaches()
{
    // The set must still count as in use when this is called; otherwise no zone is asked to
    // release.
    if (!IsMultiSampleSetInUse())
        return;
    MultiSampleSet::VelocityLayers& layers = mMultiSampleSet.GetVelocityLayers();
    const int count = layers.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        DynamicMultiSampleSetVelocityZone* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(layers, i);
        // A zone gives back exactly what it holds, so asking every zone also
        // covers one whose bank stopped loading on demand meanwhile.
        if (MultiSampleSetVelocityZoneBase* zone = slot != nullptr ? slot->GetZone() : nullptr)
            zone->ReleaseStartCaches();
    }
}

// Returns null for a negative zone index, for an index without a slot and for a slot without a
// zone, so callers have one case to test. The index must have been written to the lane beforehand.
MultiSampleSetVelocityZoneBase* PcmOsc::GetVelocityZoneForLane(const PcmOscSubRateParams& subRate, int lane)
{
    const int index = subRate.velocityZoneIndex[lane & 3];
    if (index < 0)
        return nullptr;
    DynamicMultiSampleSetVelocityZone* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(mMultiSampleSet, index);
    return slot != nullptr ? slot->GetZone() : nullptr;
}

// ----- Arithmetic. -----

std::uint32_t PcmOsc::PitchToIncrement(std::int32_t pitch)
{
    const std::uint32_t ratio = PitchToRatio(pitch);
    // A ratio of 16777216 becomes an increment of 67108864. The comparison comes first, so that
    // the multiplication cannot wrap around.
    return ratio > kLargestRatio ? PcmOscDsp::kMaxPitchIncrement : ratio * 4u;
}

// ComputeLaneIncrement asks only whether the result is 0. Truncation decides that for tiny jumps:
// a jump of 1 at ratio 32768 gives 0.5 after the first division, which becomes 0 and therefore
// causes no snap.
std::int32_t PcmOsc::JumpValue(std::int32_t pitchJump, std::uint32_t ratio)
{
    // jump x ratio / 2^16 x kJumpScale / 2^30, truncated, then x 4 with
    // saturation. Doubles hold the product exactly enough: only its sign
    // and whether it is 0 matter below 2^31.
    const double scaled = std::trunc(static_cast<double>(pitchJump) * static_cast<double>(ratio) / 65536.0);
    const double value = std::trunc(scaled * static_cast<double>(kJumpScale) / 1073741824.0) * 4.0;
    return static_cast<std::int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

std::int64_t PcmOsc::FrequencyOffsetIncrement(float tenthsHz, std::int32_t zoneBasePitch)
{
    // The offset follows the zone's base pitch: a base pitch of 786432 (12 semitones) gives a
    // scale of 2, so the same offset in hertz adds twice the increment.
    const double scale = std::exp2(static_cast<double>(zoneBasePitch) / (65536.0 * 12.0));
    const double offset = static_cast<double>(tenthsHz) * static_cast<double>(kTenthHertzIncrement) * scale;
    // Limiting to 2^32 either way keeps the conversion to an integer defined and leaves
    // AddFrequencyOffset ample room in its 64-bit sum.
    return static_cast<std::int64_t>(std::clamp(offset, -4294967296.0, 4294967296.0));
}

std::uint32_t PcmOsc::AddFrequencyOffset(std::uint32_t pitchIncrement, std::int64_t offset)
{
    // The sum is signed and 64 bits wide so that a large negative offset stops at 0 instead of
    // wrapping to a huge increment: 1000 with an offset of -1500 gives 0.
    const std::int64_t sum = static_cast<std::int64_t>(pitchIncrement) + offset;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(sum, 0, PcmOscDsp::kMaxPitchIncrement));
}

float PcmOsc::GetFrequencyOffsetTenths(const SoundingVoiceVector* vector, int lane) const
{
    const ChildList* modulations = mFrequencyOffset.GetChildList();
    // Without modulations, or without a vector to evaluate them for, the plain integer value is
    // already in tenths and needs no scaling.
    if (vector == nullptr || modulations == nullptr || modulations->empty())
        return static_cast<float>(mFrequencyOffset.GetIntValue());
    return mFrequencyOffsetMaximum * mFrequencyOffset.GetClampedModulatedValue(vector).GetLane(lane & 3);
}

// The form for a whole vector evaluates the modulation once for all four lanes. It must give each
// lane the same value as the single-lane form above, since starts use that one and ProcessSubRate
// uses this one.
void PcmOsc::GetFrequencyOffsetTenths(const SoundingVoiceVector& vector, float tenths[4]) const
{
    const ChildList* modulations = mFrequencyOffset.GetChildList();
    if (modulations == nullptr || modulations->empty()) {
        const auto value = static_cast<float>(mFrequencyOffset.GetIntValue());
        for (int lane = 0; lane < 4; ++lane)
            tenths[lane] = value;
        return;
    }
    const Float4 modulated = mFrequencyOffset.GetClampedModulatedValue(&vector);
    for (int lane = 0; lane < 4; ++lane)
        tenths[lane] = mFrequencyOffsetMaximum * modulated.GetLane(lane);
}

void PcmOsc::ComputeLaneIncrement(const SoundingVoiceVector* vector, int lane, int note,
                                  PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, bool initial)
{
    ComputeLaneIncrement(lane, note, GetFrequencyOffsetTenths(vector, lane), subRate, audioRate, initial);
}

// Works out a lane's target increment and whether the oscillator should snap to it. The pitch
// conversion runs only at a start or when the voice pitch has changed; otherwise the cached
// increment is used again. The frequency offset is added afterwards on every call, so its
// modulation works even while the pitch is held.
void PcmOsc::ComputeLaneIncrement(int lane, int note, float offsetTenths, PcmOscSubRateParams& subRate,
                                  PcmOscAudioRateParams& audioRate, bool initial)
{
    const PitchOutputRecord* pitch = subRate.pitchSource;
    // Without a pitch source the voice pitch counts as 0, and the lane plays at its zone, tune and
    // step pitches alone.
    const std::int32_t voicePitch = pitch != nullptr ? pitch->voicePitch[lane] : 0;
    std::uint32_t target = subRate.cachedIncrement[lane];
    std::uint32_t snap = 0;
    if (initial || voicePitch != subRate.lastVoicePitch[lane]) {
        std::int64_t total = static_cast<std::int64_t>(voicePitch) + subRate.zoneBasePitch[lane] +
                             subRate.zoneTune[lane] + subRate.stepPitch[lane];
        // For a fixed pitch the note's distance from the root key is taken out again. Root key 60
        // and note 72 add -12 x 65536 = -786432, which cancels the 12 semitones of a voice pitch
        // that follows the note.
        if (subRate.fixedPitch[lane] != 0)
            total += (static_cast<std::int64_t>(subRate.rootKey[lane]) - note) * 65536;
        const std::uint32_t ratio = PitchToRatio(ClampPitch(total));
        target = ratio > kLargestRatio ? PcmOscDsp::kMaxPitchIncrement : ratio * 4u;
        subRate.lastVoicePitch[lane] = voicePitch;
        // Cached before the frequency offset is added. Caching the final target would add the
        // offset again on each later call.
        subRate.cachedIncrement[lane] = target;
        // A start needs no snap, since InitializeCommon copies the target to the initial
        // increment. Later a nonzero jump sets all bits of the mask, but only in a call where the
        // voice pitch has changed too.
        const std::int32_t jump = pitch != nullptr ? pitch->pitchJump[lane] : 0;
        if (!initial && JumpValue(jump, ratio) != 0)
            snap = 0xFFFFFFFFu;
    }
    if (offsetTenths != 0.0f)
        target = AddFrequencyOffset(target, FrequencyOffsetIncrement(offsetTenths, subRate.zoneBasePitch[lane]));
    audioRate.targetIncrement[lane] = target;
    audioRate.snapMask[lane] = snap;
}

void PcmOsc::ComputeIncrement(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                              bool initial)
{
    // A negative lane means that the voice has no place in a vector, so there is no entry to
    // write.
    const int lane = voice.GetVectorLane();
    if (lane < 0)
        return;
    ComputeLaneIncrement(voice.GetVector(), lane & 3, voice.GetNote(), subRate, audioRate, initial);
}

// ----- Lane starts. -----

StreamingManager* PcmOsc::FindStreamingManager() const
{
    return GetContext().GetComponent<StreamingManager>();
}

namespace {

// `Count` holds of one start cache in one task. Captures of 16 bytes: held
// inline by the audio ring and by a std::function alike.
template <int Count>
bool PostHolds(SubrateTaskQueue& queue, SampleDataSourceBase* source, std::int64_t frame)
{
    // The number of holds is a template argument rather than a capture: a source pointer and a
    // 64-bit frame already fill the 16 bytes that the assertion below allows.
    const auto hold = [source, frame] {
        for (int i = 0; i < Count; ++i)
            source->AcquireStartCache(frame, false, PcmOsc::kCacheLoadPriority, nullptr);
    };
    static_assert(sizeof(hold) <= 16, "a cache hold fits a std::function without allocating");
    return queue.PostFromAudio(kNoObjectId, hold);
}

} // namespace

// Posts `count` holds of one start cache as a single task, so they are accepted or refused
// together. A count of 0 or less is trivially done and returns true; more than 4, the lanes of a
// vector, is refused with false and not counted.
bool PcmOsc::PostCacheHold(SampleDataSourceBase* source, std::int64_t frame, int count)
{
    SubrateTaskQueue& queue = GetContext().GetSubrateTaskQueue();
    bool posted = false;
    switch (count) {
    case 1:
        posted = PostHolds<1>(queue, source, frame);
        break;
    case 2:
        posted = PostHolds<2>(queue, source, frame);
        break;
    case 3:
        posted = PostHolds<3>(queue, source, frame);
        break;
    case 4:
        posted = PostHolds<4>(queue, source, frame);
        break;
    default:
        return count <= 0;
    }
    if (posted)
        return true;
    // Counts holds, not tasks: a refused post for three lanes adds 3. Relaxed order is enough for
    // a counter that orders no other data.
    mRefusedHolds.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
    return false;
}

bool PcmOsc::PostCacheRelease(SampleDataSourceBase* source, std::int64_t frame)
{
    // The frame must be the start frame the hold was taken with, as it picks the cache within the
    // source. One call gives back one hold, so each lane of a shared hold posts its own.
    const auto release = [source, frame] { source->ReleaseStartCache(frame, false); };
    static_assert(sizeof(release) <= 16, "a cache release fits a std::function without allocating");
    if (GetContext().GetSubrateTaskQueue().PostFromAudio(kNoObjectId, release))
        return true;
    mLostReleases.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// Makes a lane silent after a failed start. It returns the streaming buffer but posts no cache
// release, because it is meant for lanes whose hold was not accepted; dropping cacheHeld keeps a
// later Free from releasing what was not taken. A lane that does hold a cache must go through Free
// instead.
void PcmOsc::ClearLane(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane)
{
    if (const StreamingBuffer* buffer = audioRate.streamingBuffer[lane]) {
        if (StreamingManager* streaming = FindStreamingManager())
            streaming->ReleaseBuffer(const_cast<StreamingBuffer*>(buffer));
        audioRate.streamingBuffer[lane] = nullptr;
    }
    subRate.sampleSource[lane] = nullptr;
    subRate.cacheHeld[lane] = 0;
    subRate.cacheReverse[lane] = 0;
    subRate.stereo[lane] = 0;
    audioRate.sampleData[lane] = nullptr;
    audioRate.framesInMemory[lane] = 0;
    audioRate.gainLeft[lane] = 0.0f;
    audioRate.gainRight[lane] = 0.0f;
    audioRate.stereo[lane] = 0;
    audioRate.channelSelect[lane] = 0;
    audioRate.oneShot[lane] = 0;
}

// Collects what the gains need from the source and the key zone, so lanes that share a key zone
// start can reuse it. Fewer than two channels counts as mono, and a key zone without a sample has
// no boost.
void PcmOsc::GainSource::Read(const SampleDataSourceBase& source, const MultiSampleKeyZoneBase& keyZone)
{
    mono = source.GetChannelCount() < 2;
    encoded = source.IsEncoded();
    const SampleBase* sample = keyZone.GetSample();
    gainBoost = sample != nullptr && sample->HasGainBoost();
    keyZoneChannel = keyZone.GetChannelSelect();
    channelGain[0] = source.GetChannelGain(0);
    channelGain[1] = source.GetChannelGain(1);
    levelOffsets = keyZone.GetLevelOffsets();
}

void PcmOsc::SetGains(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane,
                      const MultiSampleKeyZoneBase& keyZone, const MultiSampleSetVelocityZoneBase& velocityZone,
                      const PcmOscInitOverrides* overrides, float amp, bool setChannel)
{
    const SampleDataSourceBase* source = subRate.sampleSource[lane];
    // A lane that did not start, or was freed, has no source, and its gains stay as they are.
    if (source == nullptr)
        return;
    GainSource gains;
    gains.Read(*source, keyZone);
    SetGains(subRate, audioRate, lane, gains, velocityZone.GetZoneGain(subRate.laneVelocity[lane], gains.levelOffsets),
             velocityZone.GetChannelSelect(), overrides, amp, setChannel);
}

// Computes both channel gains from the zone levels, the amplitude and the source's own gains. With
// setChannel the channel choice is made and stored; without it the stored choice stays, so a gain
// update cannot switch a sounding lane between stereo and one channel. Levels 0.3 and 0.4 at amp
// 0.5 give 0.15 and 0.2 for a stereo lane, and 0.6 and 0.8 with the boost.
void PcmOsc::SetGains(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane,
                      const GainSource& gains, const MultiSampleSetVelocityZoneBase::ZoneGain& levels,
                      int zoneChannel, const PcmOscInitOverrides* overrides, float amp, bool setChannel)
{
    const bool mono = gains.mono;
    float left = levels.channel[0] * amp;
    float right = 0.0f;
    if (setChannel) {
        int channel = 0;
        // A mono source ignores all three choices and keeps channel 0.
        if (!mono)
            channel = ChooseChannel(gains.keyZoneChannel, overrides != nullptr ? overrides->channel : 0, zoneChannel);
        const bool stereo = !mono && channel == 0;
        audioRate.channelSelect[lane] = channel;
        audioRate.stereo[lane] = stereo ? 1 : 0;
        subRate.stereo[lane] = stereo ? 1u : 0u;
    }
    // Read back from the lane, so that a start and a later update follow the same path from here
    // on.
    const int channel = audioRate.channelSelect[lane];
    const bool stereo = audioRate.stereo[lane] != 0;
    // One channel of a two-channel source gives both sides the left gain. A mono lane starts with
    // a right gain of 0, and an update carries over the stored one.
    if (stereo)
        right = levels.channel[1] * amp;
    else if (!mono)
        right = left;
    else if (!setChannel)
        right = audioRate.gainRight[lane];

    // The boost takes precedence: a boosted sample is multiplied by 4 and its channel gains are
    // not applied, even if it is encoded.
    if (gains.gainBoost) {
        left *= 4.0f;
        right *= 4.0f;
    } else if (gains.encoded) {
        if (stereo) {
            left *= gains.channelGain[0];
            right *= gains.channelGain[1];
        } else {
            // Only the channel that plays counts here: choice 2 uses the second gain, while choice
            // 1 and mono sources use the first.
            const float gain = gains.channelGain[channel == 2 ? 1 : 0];
            left *= gain;
            right *= gain;
        }
    }
    audioRate.gainLeft[lane] = left;
    audioRate.gainRight[lane] = right;
}

// What a start reads from the key zone of `key` in a velocity zone's
// multisample, its sample and data source (the answers of steps 1 to 6),
// and from the sample at one start point (steps 7 to 11). Every read is a
// lookup in data that does not change within one pass, so lanes that start
// the same key of the same zone at the same point take the same values.
struct PcmOsc::KeyZoneStart {
    // A start point of the sample and its start cache.
    struct Point {
        int choice = 0;
        std::int64_t startFrame = 0;
        std::int64_t lastFrame = 0;
        std::int64_t loopStart = 0;
        bool oneShot = false;
        const SampleStartCache* cache = nullptr;
        bool loadable = false;
        bool loaded = false;
        // Set when the cache is loaded.
        const std::uint8_t* data = nullptr;
        // Frames the cache data offers counted from startFrame. Streaming, if needed, begins at
        // startFrame + available.
        std::int64_t available = 0;
        float loopTune = 1.0f;
    };

    const MultiSampleBase* multiSample = nullptr;
    const MultiSampleSetVelocityZoneBase* velocityZone = nullptr;
    int key = 0;
    const MultiSampleKeyZoneBase* keyZone = nullptr;
    SampleBase* sample = nullptr;
    SampleDataSourceBase* source = nullptr;
    // False when the key has no key zone, no sample that is available or no
    // data source; the fields below are set only when true.
    bool playable = false;
    bool encoded = false;
    int bytesPerSample = 0;
    bool factoryBank = false;
    std::int32_t zoneBasePitch = 0;
    std::int8_t rootKey = 0;
    bool zoneSwitch = false;
    std::int32_t zoneTune = 0;
    // The sample or the zone plays backwards.
    bool backwards = false;
    // The first start point asked for.
    bool hasPoint = false;
    Point point;
    // The gains' answers, read for the first lane that plays; the zone's
    // gain at the last velocity asked for.
    bool hasGains = false;
    GainSource gains;
    int zoneChannel = 0;
    // Velocities are 1 to 127, so -1 matches none and the first request always computes the gain.
    int gainVelocity = -1;
    MultiSampleSetVelocityZoneBase::ZoneGain zoneGain = {};

    // Needs a playable entry, since it uses source and key zone without testing them. It also
    // fills zoneChannel, which is therefore valid only after the first call.
    const GainSource& GetGains()
    {
        if (!hasGains) {
            gains.Read(*source, *keyZone);
            zoneChannel = velocityZone->GetChannelSelect();
            hasGains = true;
        }
        return gains;
    }
    const MultiSampleSetVelocityZoneBase::ZoneGain& GetZoneGain(int velocity)
    {
        // Lanes of one velocity share a single evaluation of the fade curve. Just the last
        // velocity is remembered, so mixed velocities are computed again as they alternate.
        if (velocity != gainVelocity) {
            zoneGain = velocityZone->GetZoneGain(velocity, GetGains().levelOffsets);
            gainVelocity = velocity;
        }
        return zoneGain;
    }

    void Read(const MultiSampleBase* from, const MultiSampleSetVelocityZoneBase* zone, int atKey)
    {
        Read(from, zone, atKey, from->FindKeyZone(atKey));
    }
    // The same for the key zone `found` that holds `atKey`.
    void Read(const MultiSampleBase* from, const MultiSampleSetVelocityZoneBase* zone, int atKey,
              const MultiSampleKeyZoneBase* found)
    {
        multiSample = from;
        velocityZone = zone;
        key = atKey;
        keyZone = found;
        sample = keyZone != nullptr ? keyZone->GetSample() : nullptr;
        // A sample that exists but is not available is treated like a missing one: the source
        // stays null and the key does not play.
        source = sample != nullptr && sample->IsAvailable() ? sample->GetDataSource() : nullptr;
        playable = source != nullptr;
        if (!playable)
            return;
        encoded = source->IsEncoded();
        bytesPerSample = source->GetBytesPerSample();
        factoryBank = from->IsFactoryBank();
        zoneBasePitch = keyZone->GetPitchOffset16();
        // The root key is kept in 8 bits, so it is limited first rather than cut off by the cast.
        rootKey = static_cast<std::int8_t>(std::clamp(keyZone->GetRootKey(), -128, 127));
        zoneSwitch = keyZone->GetZoneSwitch();
        // Cents become semitones times 65536: 50 cents give 50 x 65536 / 100 = 32768, half a
        // semitone. The multiplication is done in 64 bits and comes before the division to keep
        // the fraction.
        zoneTune = SaturateToInt32(static_cast<std::int64_t>(zone->GetDetuneCents()) * 65536 / 100);
        backwards = sample->IsReversed() || zone->IsReverseOneShot();
    }

    void ReadPoint(int choice, Point& out) const
    {
        out = Point{};
        out.choice = choice;
        out.startFrame = sample->GetStartOffset(choice);
        out.lastFrame = sample->GetLastFrame();
        out.loopStart = sample->GetLoopStart();
        out.oneShot = sample->IsLoopOff();
        out.cache = source->FindStartCache(out.startFrame, false);
        // Without a cache object the later fields keep their defaults, and InitializeCommon tests
        // the cache pointer before it reads them.
        if (out.cache == nullptr)
            return;
        out.loadable = velocityZone->UsesLoadableCaches();
        // Asked once and kept, so all lanes that share this point take the same path through
        // InitializeCommon.
        out.loaded = out.cache->IsLoaded();
        if (!out.loaded)
            return;
        out.data = source->GetStartCacheData(out.cache, out.startFrame, out.available);
        out.loopTune = 1.0f;
        if (!out.oneShot) {
            // 1000 tenths of a cent are one semitone: a loop tune of 500 becomes 32768. The ratio
            // is then divided by 2^24 to give a plain factor. One-shots have no loop and keep 1.0.
            const std::int64_t pitch = static_cast<std::int64_t>(sample->GetLoopTuneTenthCents()) * 65536 / 1000;
            out.loopTune = static_cast<float>(PitchToRatio(ClampPitch(pitch))) * (1.0f / 16777216.0f);
        }
    }

    // The start point `choice`: kept from the last start that asked for it,
    // else read again.
    const Point& GetPoint(int choice)
    {
        // One point is kept at a time. The returned reference is to that member, so a call with
        // another choice overwrites what an earlier caller still refers to.
        if (!hasPoint || point.choice != choice) {
            ReadPoint(choice, point);
            hasPoint = true;
        }
        return point;
    }
};

// The key zones the lanes of one StartVoices started (the first few), and
// the alternate-offset switch's lanes of their vector.
struct PcmOsc::SharedStart {
    static constexpr int kKeyZones = SoundingVoiceVector::kLaneCount;

    // The key zone start of `key` in the zone's multisample: one read
    // before for the same key or for another key of the same key zone (the
    // lanes of a chord or a spread of keys within one zone), else a new
    // entry.
    KeyZoneStart& Find(const MultiSampleBase* multiSample, const MultiSampleSetVelocityZoneBase* zone, int key)
    {
        // The exact key is tried first because a match saves the key zone lookup.
        for (int i = 0; i < count; ++i) {
            KeyZoneStart& entry = KeyZoneAt(i);
            if (entry.multiSample == multiSample && entry.velocityZone == zone && entry.key == key)
                return entry;
        }
        // Everything an entry holds comes from its key zone, not its key.
        const MultiSampleKeyZoneBase* keyZone = multiSample->FindKeyZone(key);
        // An entry keeps the key it was first read for, so other keys of its zone come through the
        // lookup and match here. Keys without a key zone match as well: they share one entry whose
        // key zone is null and which is not playable.
        for (int i = 0; i < count; ++i) {
            KeyZoneStart& entry = KeyZoneAt(i);
            if (entry.multiSample == multiSample && entry.velocityZone == zone && entry.keyZone == keyZone)
                return entry;
        }
        // One start has at most one key zone per lane; past that the last
        // entry is read again.
        KeyZoneStart& entry = *new (keyZones[count < kKeyZones ? count++ : kKeyZones - 1]) KeyZoneStart();
        entry.Read(multiSample, zone, key, keyZone);
        return entry;
    }

    // The velocity zone of the lane's zone index: the oscillator's answer
    // for the first lane that holds the index.
    MultiSampleSetVelocityZoneBase* FindVelocityZone(PcmOsc& oscillator, const PcmOscSubRateParams& subRate, int lane)
    {
        // A missing zone is remembered like any other answer, so lanes with the same index do not
        // ask again. If the list is full the zone is still returned, just not remembered.
        const int index = subRate.velocityZoneIndex[lane & 3];
        for (int i = 0; i < zoneCount; ++i)
            if (zoneIndices[i] == index)
                return zones[i];
        MultiSampleSetVelocityZoneBase* zone = oscillator.GetVelocityZoneForLane(subRate, lane);
        if (zoneCount < kKeyZones) {
            zoneIndices[zoneCount] = index;
            zones[zoneCount++] = zone;
        }
        return zone;
    }

    // One hold task for every lane that holds the same start cache at the
    // same start point (the lanes of a chord or a unison in one key zone).
    struct Hold {
        SampleDataSourceBase* source;
        std::int64_t frame;
        std::uint32_t lanes;
    };
    // Lanes with the same source and frame become bits of one mask; lanes 0 and 2 give 0b101.
    // There is no bounds check: the array has one place per lane, so each lane may add at most one
    // hold.
    void AddHold(SampleDataSourceBase* source, std::int64_t frame, int lane)
    {
        for (int i = 0; i < holdCount; ++i) {
            if (holds[i].source == source && holds[i].frame == frame) {
                holds[i].lanes |= 1u << lane;
                return;
            }
        }
        holds[holdCount++] = Hold{source, frame, 1u << lane};
    }

    // Built as lanes need them: the first `count`.
    // Raw storage, not std::optional: the compiler clears optionals' storage
    // as a whole when a start makes its SharedStart, most of it never read.
    // An entry is trivially destroyed, so the last one is simply made again.
    static_assert(std::is_trivially_destructible_v<KeyZoneStart>);
    alignas(KeyZoneStart) unsigned char keyZones[kKeyZones][sizeof(KeyZoneStart)];
    // Valid only for i below count, as the storage beyond holds no object yet. std::launder is
    // needed to reach an object that was built in raw bytes.
    KeyZoneStart& KeyZoneAt(int i) { return *std::launder(reinterpret_cast<KeyZoneStart*>(keyZones[i])); }
    int count = 0;
    // Left uninitialised on purpose of cost: only the first zoneCount entries of the two arrays
    // are ever read.
    int zoneIndices[kKeyZones];
    MultiSampleSetVelocityZoneBase* zones[kKeyZones];
    int zoneCount = 0;
    const SoundingVoiceVector* alternateVector = nullptr;
    bool hasAlternate = false;
    Float4 alternate;
    // Set by StartVoices: the lanes' holds are gathered (at most one per
    // lane) and posted once every lane has started; otherwise each lane
    // posts its own.
    bool gathersHolds = false;
    Hold holds[kKeyZones];
    int holdCount = 0;
};

bool PcmOsc::InitializeCommon(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                              std::int32_t keyPitch, float amp, const MultiSampleBase* multiSample,
                              const MultiSampleSetVelocityZoneBase* velocityZone,
                              const PcmOscInitOverrides* overrides)
{
    // A fresh SharedStart does not gather holds, so this form posts the lane's hold before it
    // returns.
    SharedStart own;
    return InitializeCommon(voice, subRate, audioRate, keyPitch, amp, multiSample, velocityZone, overrides, own);
}

// Fills one lane in numbered steps and returns whether it started. A false result can leave the
// lane half filled, possibly with a streaming buffer already taken, so the caller must follow it
// with ClearLane, as the StartVoice and StartWithOverrides paths do. Lane velocity and step pitch
// must be set before the call.
bool PcmOsc::InitializeCommon(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                              std::int32_t keyPitch, float amp, const MultiSampleBase* multiSample,
                              const MultiSampleSetVelocityZoneBase* velocityZone,
                              const PcmOscInitOverrides* overrides, SharedStart& shared)
{
    if (voice.GetVectorLane() < 0)
        return false;
    const int lane = voice.GetVectorLane() & 3;
    const SoundingVoiceVector* vector = voice.GetVector();
    // Cleared before the first early return that follows, so a failed start does not leave a flag
    // that makes Free release a hold of an earlier sample.
    subRate.cacheHeld[lane] = 0;
    subRate.cacheReverse[lane] = 0;

    // 1-2: the key and its key zone.
    int key = (keyPitch >> 16) + 69;
    // The shifts are added as floats and the sum is cut towards zero, so key 60 with shifts
    // totalling 0.75 stays in key 60, and a total of 1.25 moves to 61.
    if (overrides != nullptr)
        key = static_cast<int>(std::trunc(static_cast<float>(key) + overrides->keyShift + overrides->pitchLaneOffset +
                                          overrides->GetPitchShift()));
    if (multiSample == nullptr || velocityZone == nullptr || key < 0)
        return false;
    KeyZoneStart& start = shared.Find(multiSample, velocityZone, key);
    if (!start.playable)
        return false;
    SampleBase* sample = start.sample;
    SampleDataSourceBase* source = start.source;

    // 3: the data's layout.
    subRate.sampleSource[lane] = source;
    const bool encoded = start.encoded;
    audioRate.bytesPerSample[lane] = start.bytesPerSample;
    audioRate.encoded[lane] = encoded ? 1 : 0;
    audioRate.sampleWordMask[lane] = start.factoryBank && !encoded ? kFactorySampleWordMask : 0;
    // The lane is quiet from here until a start point with data is found. The buffer pointer is
    // overwritten, not returned, so a lane that was playing must be freed or detached before it is
    // started again.
    audioRate.sampleData[lane] = nullptr;
    audioRate.streamingBuffer[lane] = nullptr;
    audioRate.stereo[lane] = 0;
    audioRate.channelSelect[lane] = 0;
    audioRate.oneShot[lane] = 0;
    audioRate.gainLeft[lane] = 0.0f;
    audioRate.gainRight[lane] = 0.0f;
    subRate.stereo[lane] = 0;

    // 4-5: pitch.
    subRate.zoneBasePitch[lane] = start.zoneBasePitch;
    subRate.rootKey[lane] = start.rootKey;
    const std::int32_t fixedChoice =
        overrides != nullptr ? overrides->fixedPitch : PcmOscInitOverrides::kFixedPitchAsKeyZone;
    // The key zone's switch holds unless the overrides force it off or on; the two "on" values act
    // alike here.
    bool fixedPitch = start.zoneSwitch;
    if (fixedChoice == PcmOscInitOverrides::kFixedPitchOff)
        fixedPitch = false;
    else if (fixedChoice == PcmOscInitOverrides::kFixedPitchOn ||
             fixedChoice == PcmOscInitOverrides::kFixedPitchOnAlso)
        fixedPitch = true;
    subRate.fixedPitch[lane] = fixedPitch ? 1 : 0;
    subRate.zoneTune[lane] = start.zoneTune;
    // Reads the base pitch, root key, fixed flag, tune and step pitch of the lane, so those must
    // be stored first. Copying the target to the initial increment afterwards makes the voice
    // begin at its pitch instead of gliding to it.
    ComputeLaneIncrement(vector, lane, voice.GetNote(), subRate, audioRate, true);
    audioRate.initialIncrement[lane] = audioRate.targetIncrement[lane];
    audioRate.snapMask[lane] = 0;

    // 6: what does not play forwards.
    if (start.backwards || (overrides != nullptr && (overrides->skip != 0 || overrides->reverse != 0)))
        return false;

    // 7-8: the start point and its cache.
    int choice = 0;
    // Overrides bring their own start offset; only a start without them asks the alternate-offset
    // switch.
    if (overrides != nullptr) {
        choice = overrides->startOffset;
    } else {
        Float4 alternate;
        // One evaluation of the switch answers for all lanes of a vector, so it is kept together
        // with the vector it was made for and repeated only for another one.
        if (shared.hasAlternate && shared.alternateVector == vector) {
            alternate = shared.alternate;
        } else {
            alternate = mUseAlternateOffset.GetClampedModulatedValue(vector);
            shared.alternate = alternate;
            shared.alternateVector = vector;
            shared.hasAlternate = true;
        }
        choice = alternate.GetLane(lane) != 0.0f ? velocityZone->GetAlternateStartOffset()
                                                 : velocityZone->GetStartOffset();
    }
    const KeyZoneStart::Point& point = start.GetPoint(choice);
    const std::int64_t startFrame = point.startFrame;
    const std::int64_t lastFrame = point.lastFrame;
    const std::int64_t loopStart = point.loopStart;
    const bool oneShot = point.oneShot;
    subRate.startFrame[lane] = SaturateToInt32(startFrame);
    if (point.cache == nullptr)
        return false;
    const bool loadable = point.loadable;

    if (point.loaded) {
        // 9-10: geometry and where the frames come from.
        const std::int64_t available = point.available;
        const std::uint8_t* data = point.data;
        if (data == nullptr)
            return false;
        // Positions become relative to the start frame. With start 1000, loop start 5000 and last
        // frame 8999 the lane gets loop start 4000, last frame 7999 and loop length 8999 - 5000 +
        // 1 = 4000.
        audioRate.loopStart[lane] = SaturateToInt32(loopStart - startFrame);
        audioRate.lastFrame[lane] = SaturateToInt32(lastFrame - startFrame);
        audioRate.loopLength[lane] = oneShot ? 0 : SaturateToInt32(lastFrame - loopStart + 1);
        audioRate.oneShot[lane] = oneShot ? 1 : 0;
        audioRate.framesInMemory[lane] = SaturateToInt32(available);
        // Streaming is needed when the last relative frame lies beyond the cache. If that frame is
        // 7999, then 8000 available frames hold it all and 7999 do not. Without a buffer the start
        // fails as a whole rather than playing just the cached part.
        if (lastFrame - startFrame >= available) {
            StreamingManager* streaming = FindStreamingManager();
            StreamingBuffer* buffer =
                streaming != nullptr
                    ? streaming->AcquireBuffer(source, startFrame + available, lastFrame, !oneShot, loopStart)
                    : nullptr;
            if (buffer == nullptr)
                return false;
            audioRate.streamingBuffer[lane] = buffer;
        }
        // Written after the buffer has been secured, because a non-null data pointer is what marks
        // the lane as playing for ProcessSubRate and the end tests.
        audioRate.sampleData[lane] = data;
        subRate.consumedAtLastRequest[lane] = 0;
        subRate.startBlock[lane] = GetContext().GetBlockCount();

        // 11: the loop's own tuning.
        audioRate.loopTuneFactor[lane] = point.loopTune;

        // 12, 14: channels and gains.
        const GainSource& gains = start.GetGains();
        SetGains(subRate, audioRate, lane, gains, start.GetZoneGain(subRate.laneVelocity[lane]), start.zoneChannel,
                 overrides, amp, true);

        // 13: the decoder of encoded data.
        if (encoded) {
            // Relies on the stereo flag and channel choice that SetGains has just stored. Picking
            // one channel of a two-channel source still sets up both decoders; a mono source sets
            // up one, and the unused decoder gets zeros.
            const int channels = audioRate.stereo[lane] != 0 || audioRate.channelSelect[lane] != 0 ? 2 : 1;
            for (int channel = 0; channel < PcmOscAudioRateParams::kChannels; ++channel) {
                int a = 0;
                int b = 0;
                int previous1 = 0;
                int previous2 = 0;
                if (channel < channels) {
                    source->GetChannelDecoderState(channel, a, b);
                    sample->GetStartDecoderState(choice, channel, previous1, previous2);
                }
                audioRate.decoderCoefficientA[channel][lane] = static_cast<std::int16_t>(a);
                audioRate.decoderCoefficientB[channel][lane] = static_cast<std::int16_t>(b);
                audioRate.decoderInitialPrevious1[channel][lane] = static_cast<std::int16_t>(previous1);
                audioRate.decoderInitialPrevious2[channel][lane] = static_cast<std::int16_t>(previous2);
            }
        }
    } else if (!loadable) {
        // Nothing will load it for this lane.
        return false;
    }

    // 15: a cache loaded on demand is held by the lane; the hold also asks
    // for it to be loaded. A lane whose cache is not loaded yet stays silent.
    if (loadable) {
        // When holds are gathered the flag below is set before the task is posted. StartVoices
        // takes it back through ClearLane if the post is refused.
        if (shared.gathersHolds)
            shared.AddHold(source, startFrame, lane);
        else if (!PostCacheHold(source, startFrame, 1))
            return false;
        subRate.cacheHeld[lane] = 1;
    }
    // Also true for a lane whose cache is not loaded yet. Its data pointer is null, so it is
    // silent, holds its cache and is not reported as finished.
    return true;
}

bool PcmOsc::StartVoice(Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                        std::int32_t keyPitch, Float4 amp)
{
    SharedStart own;
    return StartVoice(voice, subRate, audioRate, keyPitch, amp, own);
}

// Starts the voices of one vector together, sharing lookups and cache holds. The voices must sit
// in different lanes, since the hold list has room for one hold per lane. Results of single starts
// are not passed on; a lane that failed has been cleared.
void PcmOsc::StartVoices(Voice* const* voices, int count, PcmOscSubRateParams& subRate,
                         PcmOscAudioRateParams& audioRate, const std::int32_t* keyPitches, Float4 amp)
{
    SharedStart shared;
    shared.gathersHolds = true;
    for (int i = 0; i < count; ++i) {
        Voice& voice = *voices[i];
        // A lane of -1 picks entry 3 through the mask, and StartVoice then ignores the voice. The
        // pitch array therefore needs all four entries.
        StartVoice(voice, subRate, audioRate, keyPitches[voice.GetVectorLane() & 3], amp, shared);
    }
    // The lanes that share a start cache hold it through one task; without
    // the hold they stay silent, as a lane started on its own does.
    for (int i = 0; i < shared.holdCount; ++i) {
        const SharedStart::Hold& hold = shared.holds[i];
        int lanes = 0;
        for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane)
            lanes += static_cast<int>((hold.lanes >> lane) & 1u);
        // The task takes one hold per lane: mask 0b1011 takes three. Each of these lanes later
        // gives back its own through Free, so the number has to match the lanes.
        if (PostCacheHold(hold.source, hold.frame, lanes))
            continue;
        for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane)
            if (((hold.lanes >> lane) & 1u) != 0)
                ClearLane(subRate, audioRate, lane);
    }
}

bool PcmOsc::StartVoice(Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                        std::int32_t keyPitch, Float4 amp, SharedStart& shared)
{
    if (voice.GetVectorLane() < 0)
        return false;
    const int lane = voice.GetVectorLane() & 3;
    // Reset before anything else because the arrays still hold the values of the lane's previous
    // voice, and the first increment already includes the step pitch.
    subRate.stepPitch[lane] = 0;
    audioRate.keepVoiceAtEnd[lane] = 0;
    const MultiSampleSetVelocityZoneBase* zone = shared.FindVelocityZone(*this, subRate, lane);
    const WaveSequenceVelocityZone* waveZone = zone != nullptr ? zone->AsWaveSequenceZone() : nullptr;
    if (waveZone == nullptr) {
        // A plain zone takes its gain from lane 0 of `amp` whatever lane the voice is in, whereas
        // a wave-sequence zone further down uses the step's gain.
        const bool started = zone != nullptr && InitializeCommon(voice, subRate, audioRate, keyPitch, amp.GetLane(0),
                                                                 zone->GetMultiSample(), zone, nullptr, shared);
        if (!started)
            ClearLane(subRate, audioRate, lane);
        return started;
    }

    // A wave-sequence zone: the voice joins its note, then plays the
    // sequence's current step. A voice that cannot join (or a sequence
    // without samples) gives its note's state back to the pool; a step that
    // does not sound only leaves the lane silent, the note goes on.
    WaveSequenceZoneContent* content = waveZone->GetContent();
    PcmOscInitOverrides overrides;
    // The order matters: the voice has to be attached to its note before the current step can be
    // asked for, and the step fills `overrides`, which is used from here on.
    if (content == nullptr || !content->AttachVoice(voice) || !content->GetCurrentSampleStep(voice, overrides)) {
        ClearLane(subRate, audioRate, lane);
        if (content != nullptr)
            content->ReleaseNoteState(voice);
        return false;
    }
    // Semitones to 65536ths, cut towards zero: a shift of 0.5 gives 32768 and -1.25 gives -81920.
    const double stepPitch = std::trunc(static_cast<double>(overrides.GetPitchShift()) * 65536.0);
    subRate.stepPitch[lane] = SaturateToInt32(static_cast<std::int64_t>(stepPitch));
    // Keeps IsFinished and GetFinishedLanes from reporting the lane when a one-shot step runs out,
    // so the end of a sample does not end the voice.
    audioRate.keepVoiceAtEnd[lane] = 1;
    // Does not use `shared`, so a wave-sequence lane posts its own cache hold even when
    // StartVoices gathers those of the others.
    const bool started =
        InitializeCommon(voice, subRate, audioRate, keyPitch, overrides.gain, overrides.multiSample, zone, &overrides);
    if (!started)
        ClearLane(subRate, audioRate, lane);
    return started;
}

// Starts a lane that may still be playing with a new sample, using the gain, multisample and
// shifts given in the overrides. Velocity zone index and lane velocity are taken as the earlier
// start left them, and keepVoiceAtEnd is not changed.
bool PcmOsc::StartWithOverrides(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                                std::int32_t keyPitch, const PcmOscInitOverrides& overrides)
{
    if (voice.GetVectorLane() < 0)
        return false;
    const int lane = voice.GetVectorLane() & 3;
    // Has to come first: Free needs the old source, start frame and buffer to give them back, and
    // InitializeCommon overwrites all three.
    Free(subRate, audioRate, lane);
    subRate.stepPitch[lane] = SaturateToInt32(static_cast<std::int64_t>(
        std::trunc(static_cast<double>(overrides.GetPitchShift()) * 65536.0)));
    const MultiSampleSetVelocityZoneBase* zone = GetVelocityZoneForLane(subRate, lane);
    const bool started =
        InitializeCommon(voice, subRate, audioRate, keyPitch, overrides.gain, overrides.multiSample, zone, &overrides);
    if (!started)
        ClearLane(subRate, audioRate, lane);
    return started;
}

void PcmOsc::UpdateGains(const Voice& voice, PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate,
                         std::int32_t keyPitch, const MultiSampleBase* multiSample, float amp)
{
    if (voice.GetVectorLane() < 0 || multiSample == nullptr)
        return;
    const int lane = voice.GetVectorLane() & 3;
    const MultiSampleSetVelocityZoneBase* zone = GetVelocityZoneForLane(subRate, lane);
    const MultiSampleKeyZoneBase* keyZone = multiSample->FindKeyZone((keyPitch >> 16) + 69);
    if (zone == nullptr || keyZone == nullptr)
        return;
    // Reads level, fade and key zone offsets afresh, but passes false so that the lane keeps the
    // channel choice of its start. No overrides are needed, as they matter only for that choice.
    SetGains(subRate, audioRate, lane, *keyZone, *zone, nullptr, amp, false);
}

// Forgets the lane's buffer and cache hold without giving back either, unlike Free. The caller
// must see to both itself, for example after handing them to another owner; otherwise they stay
// taken.
void PcmOsc::DetachLane(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane)
{
    lane &= 3;
    subRate.sampleSource[lane] = nullptr;
    subRate.cacheHeld[lane] = 0;
    audioRate.sampleData[lane] = nullptr;
    audioRate.streamingBuffer[lane] = nullptr;
}

// Gives back the cache hold and the streaming buffer and makes the lane silent. Calling it again
// does nothing, because the flag and pointers it tests are cleared.
void PcmOsc::Free(PcmOscSubRateParams& subRate, PcmOscAudioRateParams& audioRate, int lane)
{
    lane &= 3;
    // The release is posted while source and start frame are still those of the hold. A lane that
    // only refers to a source, with cacheHeld at 0, releases nothing.
    if (SampleDataSourceBase* source = subRate.sampleSource[lane]; source != nullptr && subRate.cacheHeld[lane] != 0)
        PostCacheRelease(source, subRate.startFrame[lane]);
    subRate.cacheHeld[lane] = 0;
    subRate.sampleSource[lane] = nullptr;
    if (const StreamingBuffer* buffer = audioRate.streamingBuffer[lane]) {
        if (StreamingManager* streaming = FindStreamingManager())
            streaming->ReleaseBuffer(const_cast<StreamingBuffer*>(buffer));
        audioRate.streamingBuffer[lane] = nullptr;
    }
    audioRate.sampleData[lane] = nullptr;
}

// ----- Per block. -----

void PcmOsc::ProcessSubRate(const SoundingVoiceVector& vector, PcmOscSubRateParams& subRate,
                            PcmOscAudioRateParams& audioRate, const PcmOscDsp& oscDsp, std::uint32_t laneBits)
{
    const std::uint32_t lanes = laneBits & vector.GetActiveMask();
    if (lanes == 0)
        return;
    const std::uint32_t now = GetContext().GetBlockCount();
    // The offset is the parameter's (or its modulation's) for every lane:
    // read once for the vector.
    float offsets[PcmOscSubRateParams::kLanes];
    GetFrequencyOffsetTenths(vector, offsets);
    StreamingManager* streaming = nullptr;
    for (int lane = 0; lane < PcmOscSubRateParams::kLanes; ++lane) {
        if (((lanes >> lane) & 1u) == 0 || subRate.sampleSource[lane] == nullptr)
            continue;
        const PitchOutputRecord* pitch = subRate.pitchSource;
        // A shortcut that must give what ComputeLaneIncrement would: same pitch and no offset mean
        // the cached increment and no snap. Any offset takes the long way, because the cached
        // value does not include it.
        if (pitch != nullptr && pitch->voicePitch[lane] == subRate.lastVoicePitch[lane] && offsets[lane] == 0.0f) {
            // A held pitch without an offset keeps its increment, unsnapped.
            audioRate.targetIncrement[lane] = subRate.cachedIncrement[lane];
            audioRate.snapMask[lane] = 0;
        } else {
            ComputeLaneIncrement(lane, vector.GetNote(lane), offsets[lane], subRate, audioRate, false);
        }

        const StreamingBuffer* buffer = audioRate.streamingBuffer[lane];
        // Lanes played wholly from memory, lanes without data and lanes started in this very block
        // have nothing to report.
        if (buffer == nullptr || audioRate.sampleData[lane] == nullptr ||
            SubrateBlockCount::Difference(now, subRate.startBlock[lane]) <= 0)
            continue;
        const std::uint64_t consumed = oscDsp.GetFramesConsumed(lane);
        const std::uint64_t inMemory =
            static_cast<std::uint64_t>(std::max<std::int32_t>(audioRate.framesInMemory[lane], 0));
        if (consumed <= inMemory)
            continue;
        const std::uint64_t last = subRate.consumedAtLastRequest[lane];
        std::uint64_t frames = 0;
        // A value of 0 means that nothing has been reported since the start, so the frames served
        // from memory are left out. With 4096 in memory, consumed 4200 reports 104; if the next
        // block finds 4300, it reports the 100 since then.
        if (last == 0) {
            frames = consumed - inMemory;
        } else {
            // A one-shot that has run past its end reports nothing more: with last frame 7999 the
            // end is 8000, and a count of 8001 is skipped. The test against `last` also keeps the
            // unsigned difference from wrapping.
            const std::int64_t end = static_cast<std::int64_t>(audioRate.lastFrame[lane]) + 1;
            const bool pastEnd = audioRate.oneShot[lane] != 0 && static_cast<std::int64_t>(consumed) > end;
            if (!pastEnd && consumed > last)
                frames = consumed - last;
        }
        if (frames > 0) {
            // Looked up at most when a lane first needs it and then shared by the remaining lanes.
            if (streaming == nullptr)
                streaming = FindStreamingManager();
            if (streaming != nullptr)
                streaming->Consume(const_cast<StreamingBuffer*>(buffer),
                                   static_cast<std::size_t>(frames) *
                                       static_cast<std::size_t>(subRate.sampleSource[lane]->GetFrameSize()),
                                   audioRate.targetIncrement[lane]);
        }
        // Updated even if nothing was sent, so frames that were passed over are not reported in a
        // later block.
        subRate.consumedAtLastRequest[lane] = consumed;
    }
}

// True once a one-shot has used up its last frame, which is relative to the start. With last frame
// 7999 a count of 7999 is not finished and 8000 is. Looped lanes, lanes without data and lanes
// that keep their voice give false.
bool PcmOsc::IsFinished(const PcmOscAudioRateParams& audioRate, const PcmOscDsp& oscDsp, int lane)
{
    lane &= 3;
    if (audioRate.sampleData[lane] == nullptr || audioRate.oneShot[lane] == 0 || audioRate.keepVoiceAtEnd[lane] != 0)
        return false;
    return static_cast<std::int64_t>(oscDsp.GetFramesConsumed(lane)) > audioRate.lastFrame[lane];
}

std::uint32_t PcmOsc::GetFinishedLanes(const PcmOscAudioRateParams& audioRate, const PcmOscDsp& oscDsp,
                                       std::uint32_t laneBits)
{
    // Only a one-shot lane that does not keep its voice at the end can end;
    // looped lanes (most of them) need no read of the frames consumed.
    std::uint32_t oneShots;
    static_assert(sizeof oneShots == sizeof audioRate.oneShot);
    // Reads the four one-byte flags as one word, so a vector without one-shots returns after a
    // single comparison. The assertion above guards this should the array change its size.
    std::memcpy(&oneShots, audioRate.oneShot, sizeof oneShots);
    if (oneShots == 0)
        return 0;
    std::uint32_t candidates = 0;
    for (int lane = 0; lane < PcmOscAudioRateParams::kLanes; ++lane) {
        const bool candidate = audioRate.sampleData[lane] != nullptr && audioRate.oneShot[lane] != 0 &&
                               audioRate.keepVoiceAtEnd[lane] == 0;
        candidates |= static_cast<std::uint32_t>(candidate) << lane;
    }
    candidates &= laneBits;
    std::uint32_t finished = 0;
    // Each round handles the lowest set bit and then clears it: 0b1010 gives lane 1, then 0b1000
    // gives lane 3. The loop condition also keeps __builtin_ctz from being called with 0, for
    // which its result is undefined.
    for (; candidates != 0; candidates &= candidates - 1u) {
        const int lane = __builtin_ctz(candidates);
        // The same comparison as in IsFinished; the two must stay alike, or a lane would end in
        // one and not in the other.
        if (static_cast<std::int64_t>(oscDsp.GetFramesConsumed(lane)) > audioRate.lastFrame[lane])
            finished |= 1u << lane;
    }
    return finished;
}

} // namespace Quorvane
