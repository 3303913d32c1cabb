/*
 * Glides a voice from the newest voice's last pitch to its own key, one step per block. StartGlide
 * plans the glide at note-on, UpdateGlide re-aims it when the key moves, and ProcessBlock takes
 * the step, runs ComputePitch and writes the output; a lane has steps left while glideDone is
 * below glideCount. UpdateLanes has to run before ProcessBlock, which uses the deltas and clears
 * the pending jumps. UpdateAndProcessBlock does both, with a shortcut for blocks without a planned
 * glide or extra pitch terms that has to leave the same record. mLastPitch is shared by the
 * object's voices.
 */
#include "SubRate/Components/PitchMod/VoicePortamentoPitchMod.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Engine/Context/Float4.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceTrackView.h"
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

constexpr std::int32_t kConstantRate = 0;
constexpr std::int32_t kConstantTime = 1;
// One octave in 16.16 semitones.
constexpr std::int32_t kOctave = 12 * PitchRange::kSemitone;

template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

} // namespace

VoicePortamentoPitchMod::VoicePortamentoPitchMod(const char* name, int blocksPerStep, std::int32_t upperLimit,
                                                 ModulationContext* context)
    : VoicePitchMod(name, upperLimit, true, context), mTimeDescriptor(blocksPerStep)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    AddParameter(&mPortamento, "Portamento", Writable(shared.boolModulatable), Int(0));
    AddParameter(&mFingered, "Portamento Fingered", Writable(shared.boolNonModulatable), Int(0), 0);
    AddParameter(&mType, "Portamento Type", Writable(GetOscillatorPitchDescriptors().portamentoType),
                 Int(kConstantRate), 0);
    // The descriptor is this object's own, since its unit text follows mType. At one block per
    // step there are 750 blocks a second, so the default of half a second is 375.
    AddParameter(&mTime, "Portamento Time", &mTimeDescriptor, Int(mTimeDescriptor.GetDefaultBlocks()), 0);
}

VoicePortamentoPitchMod::~VoicePortamentoPitchMod() = default;

void VoicePortamentoPitchMod::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    VoicePitchMod::HandleChildValueChanged(child, changeType);
    if (child == &mPortamento) {
        // Enabling follows the parameter's own value; IsPortamentoOn goes by the modulated one
        // when it has a vector, and that can differ per lane.
        const bool on = mPortamento.IsOn();
        mFingered.SetEnabled(on);
        mType.SetEnabled(on);
        mTime.SetEnabled(on);
    } else if (child == &mType) {
        mTimeDescriptor.SetConstantTime(mType.GetIntValue() == kConstantTime);
    }
}

bool VoicePortamentoPitchMod::IsPortamentoOn(const SoundingVoiceVector* vector, int lane) const
{
    if (vector == nullptr)
        return mPortamento.IsOn();
    return mPortamento.GetRoundedModulatedValue(vector).GetLane(lane & 3) != 0;
}

std::int32_t VoicePortamentoPitchMod::GetLaneTime(const SoundingVoiceVector* vector, int lane) const
{
    if (vector == nullptr)
        return mTime.GetIntValue();
    return mTimeDescriptor.GetModulatedTime(mTime, vector, lane & 3);
}

bool VoicePortamentoPitchMod::IsGlideAllowed(const Voice& voice) const
{
    // Fingered portamento lets a voice glide if it has a linked note. Failing that, the track
    // view's two note counters have to differ by more than 1: 7 and 5 allow the glide, 7 and 6 do
    // not.
    if (!mFingered.IsOn() || voice.GetLinkedNote() >= 0)
        return true;
    const SoundingVoiceVector* vector = voice.GetVector();
    const VoiceTrackView* track = vector != nullptr ? vector->GetTrackView() : nullptr;
    if (track == nullptr)
        return false;
    const std::int64_t difference = std::llabs(static_cast<std::int64_t>(track->noteCounters[0]) -
                                               static_cast<std::int64_t>(track->noteCounters[1]));
    return difference > 1;
}

void VoicePortamentoPitchMod::PlanGlide(PitchOutputRecord& record, int lane, std::int32_t target,
                                        std::int32_t time) const
{
    const std::int32_t type = mType.GetIntValue();
    record.glideType = type;
    record.glideTime[lane] = time;
    // Starting again from 0 means that a re-aimed constant-time glide gets its full time once
    // more, from wherever it is.
    record.glideDone[lane] = 0;
    const std::int64_t distance = static_cast<std::int64_t>(target) - record.glidePitch[lane];
    // A count of 0 means that no step is planned. glidePitch is not moved here, so ProcessBlock
    // has to put it on the target.
    if (time <= 0 || distance == 0) {
        record.glideCount[lane] = 0;
        record.glideStep[lane] = 0;
        return;
    }
    if (type == kConstantTime) {
        record.glideCount[lane] = time;
        // Twelve semitones, 786432, over 100 blocks give a step of 7864. The 100 steps fall 32
        // short, which ProcessBlock makes up by landing the last one on the target.
        record.glideStep[lane] = static_cast<std::int32_t>(distance / time);
        // A distance shorter than the time divides to 0. In a downward glide ProcessBlock would
        // take a step of 0 as upward and land at once; with -1, a distance of -50 over 100 blocks
        // arrives after 50.
        if (record.glideStep[lane] == 0)
            record.glideStep[lane] = distance > 0 ? 1 : -1;
        return;
    }
    // For a constant rate the time is the number of blocks per octave. A time of 375 gives 786432
    // / 375 = 2097 per block, and two octaves then take 1572864 / 2097 = 750 blocks. The minimum
    // of 1 keeps the rate from being 0, which would be a division by zero below.
    const std::int32_t rate = std::max<std::int32_t>(kOctave / time, 1);
    record.glideStep[lane] = distance > 0 ? rate : -rate;
    record.glideCount[lane] = static_cast<std::int32_t>(std::max<std::int64_t>(std::llabs(distance) / rate, 1));
}

void VoicePortamentoPitchMod::StartGlide(const Voice& voice, PitchOutputRecord& record, int lane)
{
    const SoundingVoiceVector* vector = voice.GetVector();
    const std::int32_t target = record.keyPitch[lane] + record.keyPitchDelta[lane];
    record.glidePitch[lane] = target;
    record.glideCount[lane] = 0;
    record.glideDone[lane] = 0;
    if (!IsPortamentoOn(vector, lane))
        return;
    // The first voice with portamento on has nothing to glide from, so its own key becomes the
    // last pitch and the distance is 0. This runs before the test for fingered playing, so a voice
    // refused there uses up the first time too.
    if (mFirstUse) {
        mLastPitch = target;
        mFirstUse = false;
    }
    if (!IsGlideAllowed(voice))
        return;
    record.glidePitch[lane] = mLastPitch;
    PlanGlide(record, lane, target, GetLaneTime(vector, lane));
    // When the glide starts above the key, the transposed key pitch is raised by the same amount:
    // from 3 semitones above, by 196608. It then covers the start of a falling glide; a rising one
    // ends at its highest point and leaves it alone.
    if (record.glidePitch[lane] > record.keyPitch[lane]) {
        record.transposedKeyPitch[lane] = ClampPitch(static_cast<std::int64_t>(record.transposedKeyPitch[lane]) +
                                                     record.glidePitch[lane] - record.keyPitch[lane]);
    }
}

void VoicePortamentoPitchMod::UpdateGlide(const Voice& voice, PitchOutputRecord& record, int lane)
{
    // A key pitch that moves during a glide re-aims the glide from where it
    // is; a lane that is not gliding follows its key directly.
    if (record.pendingJump[lane] == 0 || record.glideDone[lane] >= record.glideCount[lane])
        return;
    const SoundingVoiceVector* vector = voice.GetVector();
    if (!IsPortamentoOn(vector, lane))
        return;
    // UpdateLane and UpdateLanes store the new delta before they call this, so the target is
    // already the moved key.
    PlanGlide(record, lane, record.keyPitch[lane] + record.keyPitchDelta[lane], GetLaneTime(vector, lane));
}

void VoicePortamentoPitchMod::ProcessBlock(SoundingVoiceVector& vector, PitchOutputRecord& record,
                                           const Voice* newestVoice, std::uint32_t laneMask)
{
    // The limit is read once for the vector's lanes.
    const std::int32_t upperLimit = GetUpperLimit();
    const auto clamp = [upperLimit](std::int64_t pitch) { return PitchRange::Clamp(pitch, upperLimit); };
    std::int32_t target[4];
    bool gliding[4];
    bool any = false;
    for (int lane = 0; lane < 4; ++lane) {
        target[lane] = clamp(static_cast<std::int64_t>(record.keyPitch[lane]) + record.keyPitchDelta[lane]);
        // A lane outside the mask counts as not gliding and so loses its plan below, as does a
        // lane whose modulated portamento goes off in mid-glide: its pitch goes to the target at
        // once.
        gliding[lane] = ((laneMask >> lane) & 1u) != 0 && record.glideDone[lane] < record.glideCount[lane] &&
                        IsPortamentoOn(&vector, lane);
        if (!gliding[lane]) {
            record.glideDone[lane] = 0;
            record.glideCount[lane] = 0;
            record.glidePitch[lane] = target[lane];
        }
        any = any || gliding[lane];
    }

    if (any) {
        // Compared before the loop, because PlanGlide overwrites the record's one glideType and
        // the lanes after the first would no longer see the change.
        const bool typeChanged = record.glideType != mType.GetIntValue();
        for (int lane = 0; lane < 4; ++lane) {
            if (!gliding[lane])
                continue;
            const std::int32_t time = GetLaneTime(&vector, lane);
            // The time can be modulated and is read again for each gliding lane. A new time plans
            // the rest of the way from the present glide pitch.
            if (typeChanged || time != record.glideTime[lane]) {
                PlanGlide(record, lane, target[lane], time);
                if (record.glideCount[lane] == 0) {
                    record.glidePitch[lane] = target[lane];
                    continue;
                }
            }
            const std::int64_t next = static_cast<std::int64_t>(record.glidePitch[lane]) + record.glideStep[lane];
            // The last planned step lands on the target, whatever the
            // rounding of the steps left over.
            const bool reached = (record.glideStep[lane] >= 0 ? next >= target[lane] : next <= target[lane]) ||
                                 record.glideDone[lane] + 1 >= record.glideCount[lane];
            if (reached) {
                record.glidePitch[lane] = target[lane];
                // Done equal to count ends the glide; in the next block the lane takes the branch
                // for lanes that do not glide.
                record.glideDone[lane] = record.glideCount[lane];
            } else {
                record.glidePitch[lane] = clamp(next);
                record.glideDone[lane] += 1;
            }
        }
    }

    // The glide pitches just written, read back lane by lane (a four-lane
    // read of them would wait on the lane writes).
    PitchLanes in;
    for (int lane = 0; lane < 4; ++lane)
        in.pitch[lane] = gliding[lane] ? record.glidePitch[lane] : target[lane];
    const PitchLanes out = ComputePitch(vector, in);
    for (int lane = 0; lane < 4; ++lane) {
        record.voicePitch[lane] = clamp(static_cast<std::int64_t>(out.pitch[lane]) + record.extraOffset[lane]);
        record.pitchJump[lane] = out.jump[lane];
        record.pendingJump[lane] = 0;
        // The glide pitch is built on key pitches that contain the key track part; the part kept
        // at note-on is taken off for the start pitch.
        if (((laneMask >> lane) & 1u) != 0)
            vector.SetStartPitch(lane, clamp(static_cast<std::int64_t>(record.glidePitch[lane]) -
                                             record.keyTrackPart[lane]));
    }
    // The glide pitch is kept and not the target, so a note that arrives during a glide starts
    // from where the newest voice has got to.
    if (newestVoice != nullptr && newestVoice->GetVector() == &vector && newestVoice->GetVectorLane() >= 0)
        mLastPitch = record.glidePitch[newestVoice->GetVectorLane()];
}

void VoicePortamentoPitchMod::UpdateAndProcessBlock(SoundingVoiceVector& vector, PitchOutputRecord& record,
                                                    const Voice* newestVoice, std::uint32_t laneMask)
{
    // A lane with planned steps left may glide (and its key updates may
    // re-aim it): those blocks take the two steps as they are.
    bool planned = false;
    for (int lane = 0; lane < 4; ++lane)
        planned = planned || record.glideDone[lane] < record.glideCount[lane];
    PlainTerms terms;
    if (planned || !GetPlainTerms(vector, terms)) {
        UpdateLanes(vector, record, laneMask);
        ProcessBlock(vector, record, newestVoice, laneMask);
        return;
    }
    const std::int32_t upperLimit = terms.upperLimit;
    const auto clamp = [upperLimit](std::int64_t pitch) { return PitchRange::Clamp(pitch, upperLimit); };
    std::uint32_t slopeBits;
    std::memcpy(&slopeBits, &terms.slope, sizeof slopeBits);
    // UpdateLanes: the key's move since the note-on, for the lanes with a
    // voice (their key track part kept while note and slope hold). The
    // jumps it gathers are not kept: with no glide to re-aim, ProcessBlock
    // hands out none and clears them.
    std::uint32_t updating = 0;
    for (int lane = 0; lane < 4; ++lane) {
        if (((laneMask >> lane) & 1u) == 0 || vector.GetVoice(lane) == nullptr)
            continue;
        updating |= 1u << lane;
        const int note = vector.GetNote(lane);
        if (record.trackedNote[lane] != note || record.trackedSlope[lane] != slopeBits) {
            record.trackedPart[lane] = GetKeyTrackPart(terms.slope, note);
            record.trackedNote[lane] = note;
            record.trackedSlope[lane] = slopeBits;
        }
    }
    // ProcessBlock: no lane glides, so each follows its key; the pitch is
    // ComputePitch's sum of the plain terms (the lane's pitch clamped, then
    // the transpose and the tune), and no jump.
    const std::int64_t terms64 = terms.transpose + terms.tune;
    const Int4 notes = Int4::Load(vector.GetNotes());
    const Int4 trackedPart = Int4::Load(record.trackedPart);
    const Int4 keyPitch = Int4::Load(record.keyPitch);
    const Int4 extraOffset = Int4::Load(record.extraOffset);
    const Int4 keyTrackPart = Int4::Load(record.keyTrackPart);
    // Within +-2^29 (notes within +-2^12) every sum below stays inside 32
    // bits, so four lanes at once give the 64-bit sums' results; other
    // values take the lane steps.
    constexpr std::int32_t kNarrow = 1 << 29;
    constexpr std::int32_t kNarrowNote = 1 << 12;
    const auto outside = [](Int4 value, std::int32_t bound) {
        return CompareLess(value, Int4(-bound)) | CompareGreater(value, Int4(bound));
    };
    const Int4 outsideLanes = outside(notes, kNarrowNote) | outside(trackedPart, kNarrow) |
                              outside(keyPitch, kNarrow) | outside(Int4::Load(record.keyPitchDelta), kNarrow) |
                              outside(extraOffset, kNarrow) | outside(keyTrackPart, kNarrow);
    // For the key, (4096 + 69) x 65536 is just above 2^28, and a tracked part of up to 2^29 keeps
    // the sum under 2^30. The test on the upper limit makes sure that clamp4's maximum is not
    // below its minimum.
    const bool narrow = upperLimit >= PitchRange::kMinimum && upperLimit <= kNarrow && terms64 >= -kNarrow &&
                        terms64 <= kNarrow && CompareEqual(outsideLanes, Int4(0)).SignBits() == 0xFu;
    if (narrow) {
        const Int4 minimum(PitchRange::kMinimum);
        const Int4 maximum(upperLimit);
        const auto clamp4 = [&](Int4 value) {
            return Select(CompareGreater(value, maximum), maximum,
                          Select(CompareLess(value, minimum), minimum, value));
        };
        const Int4 key = clamp4((notes - Int4(69)).ShiftLeft<16>() + trackedPart);
        // The updating lanes' mask, built in registers from their bits.
        const Int4 laneBits(1, 2, 4, 8);
        const Int4 updatingLanes =
            CompareEqual(Int4(static_cast<std::int32_t>(updating)) & laneBits, laneBits);
        const Int4 keyPitchDelta = Select(updatingLanes, clamp4(key - keyPitch), Int4::Load(record.keyPitchDelta));
        keyPitchDelta.Store(record.keyPitchDelta);
        const Int4 target = clamp4(keyPitch + keyPitchDelta);
        Int4(0).Store(record.glideDone);
        Int4(0).Store(record.glideCount);
        target.Store(record.glidePitch);
        // The order of the clamps is that of the two separate steps: transpose and tune first,
        // then the extra offset. Adding all three at once could give another result at the limits.
        const Int4 pitch = clamp4(target + Int4(static_cast<std::int32_t>(terms64)));
        clamp4(pitch + extraOffset).Store(record.voicePitch);
        Int4(0).Store(record.pitchJump);
        Int4(0).Store(record.pendingJump);
        std::int32_t start[4];
        clamp4(target - keyTrackPart).Store(start);
        for (int lane = 0; lane < 4; ++lane)
            if (((laneMask >> lane) & 1u) != 0)
                vector.SetStartPitch(lane, start[lane]);
    }
    // Takes the same steps with 64-bit sums when a value lies outside the narrow bounds; with
    // narrow set, the loop condition skips all four lanes.
    for (int lane = 0; !narrow && lane < 4; ++lane) {
        const bool inMask = ((laneMask >> lane) & 1u) != 0;
        if (((updating >> lane) & 1u) != 0) {
            const std::int32_t key =
                clamp(static_cast<std::int64_t>(vector.GetNote(lane) - 69) * PitchRange::kSemitone +
                      record.trackedPart[lane]);
            record.keyPitchDelta[lane] = clamp(static_cast<std::int64_t>(key) - record.keyPitch[lane]);
        }
        const std::int32_t target =
            clamp(static_cast<std::int64_t>(record.keyPitch[lane]) + record.keyPitchDelta[lane]);
        record.glideDone[lane] = 0;
        record.glideCount[lane] = 0;
        record.glidePitch[lane] = target;
        const std::int32_t pitch = clamp(static_cast<std::int64_t>(clamp(target)) + terms.transpose + terms.tune);
        record.voicePitch[lane] = clamp(static_cast<std::int64_t>(pitch) + record.extraOffset[lane]);
        record.pitchJump[lane] = 0;
        record.pendingJump[lane] = 0;
        if (inMask)
            vector.SetStartPitch(lane, clamp(static_cast<std::int64_t>(target) - record.keyTrackPart[lane]));
    }
    // mLastPitch has to follow the newest voice here as in ProcessBlock, or a later glide would
    // start from an outdated pitch.
    if (newestVoice != nullptr && newestVoice->GetVector() == &vector && newestVoice->GetVectorLane() >= 0)
        mLastPitch = record.glidePitch[newestVoice->GetVectorLane()];
}

std::int32_t VoicePortamentoPitchMod::GetStartPitch(const Voice& voice) const
{
    const std::int32_t own = (voice.GetNote() - 69) * PitchRange::kSemitone;
    const SoundingVoiceVector* vector = voice.GetVector();
    const int lane = voice.GetVectorLane();
    // These tests match the ones StartGlide makes before it starts a voice from the last pitch.
    // With a time of 0 no step is planned, so the note's own pitch is the start.
    if (mFirstUse || !IsPortamentoOn(vector, lane) || !IsGlideAllowed(voice) || GetLaneTime(vector, lane) == 0)
        return own;
    return mLastPitch;
}

void VoicePortamentoPitchMod::WriteToMessage(ZarnProtocolMessage::Pitch& message)
{
    VoicePitchMod::WriteToMessage(message);
    ZarnProtocolMessage::Portamento& portamento = *message.mutable_portamento();
    mPortamento.StoreValue(*portamento.mutable_enable());
    mFingered.StoreValue(*portamento.mutable_fingered());
    mType.StoreValue(*portamento.mutable_type());
    // The message holds seconds and the parameter holds blocks: 375 blocks at one block per step
    // are stored as 0.5.
    mTime.StoreValue(*portamento.mutable_time_secs());
}

void VoicePortamentoPitchMod::ReadFromMessage(const ZarnProtocolMessage::Pitch& message)
{
    VoicePitchMod::ReadFromMessage(message);
    const ZarnProtocolMessage::Portamento& portamento = message.portamento();
    mPortamento.RecallValue(portamento.enable());
    mFingered.RecallValue(portamento.fingered());
    mType.RecallValue(portamento.type());
    mTime.RecallValue(portamento.time_secs());
}

} // namespace Quorvane
