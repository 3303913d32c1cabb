/*
 * Turns a voice's note into a 16.16 semitone pitch and adds up the terms that move it while it
 * sounds. At note-on BeginLane fixes the lane's key pitch in the PitchOutputRecord and FinishLanes
 * runs the sum. In later blocks UpdateLane or UpdateLanes stores how far the key has moved since
 * the note-on and gathers the move as a pending jump. ComputePitch adds the track, unison,
 * modulation and bend terms to four lanes at once and hands the clamped result to PitchModBase.
 * The record carries the per-lane state between these calls, so BeginLane has to run before the
 * others read a lane.
 */
#include "SubRate/Components/PitchMod/VoicePitchMod.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Context/Float4.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoiceScale.h"
#include "Engine/Voice/VoiceTrackView.h"
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"

namespace Quorvane {

namespace {

// The selectors' filtered source lists.
constexpr int kEgSources = 1;
constexpr int kLfoSources = 2;
// Unison detune rows hold 8192 for one detune amount.
constexpr double kUnisonCurveOne = 8192.0;

template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

// The lane's value in stored units: modulated when the parameter has
// modulations.
float LaneValue(const ModulatableIntParameterBase& parameter, const SoundingVoiceVector* vector, int lane)
{
    const ServerObject::ChildList* children = parameter.GetChildList();
    if (vector == nullptr || children == nullptr || children->empty())
        return static_cast<float>(parameter.GetIntValue());
    // The modulated value comes back normalised, so the magnitude takes it back to stored units.
    // The mask keeps the lane index within 0 to 3 for whatever the caller passes.
    return parameter.GetClampedModulatedValue(vector).GetLane(lane & 3) *
           static_cast<float>(parameter.GetModulationMagnitude());
}

// Semitones per unit of a tune modulation's normalised value, in 16.16: the
// intensity's magnitude (the tune's modulation bound, 7200 cents) undoes the
// normalisation, so an intensity of 100 at source 1 moves 100 cents.
double TuneModulationScale(const ModulationBase& modulation)
{
    // With a bound of 7200 the scale is 72 semitones, 4718592 in 16.16, so a normalised value of
    // 100 / 7200 moves 65536, one semitone. A missing descriptor gives a scale of 0, and the
    // modulation then moves nothing.
    const ModulationIntensityParameterDescriptor* descriptor = modulation.GetIntensityDescriptor();
    const double magnitude = descriptor != nullptr ? descriptor->GetMagnitude() : 0.0;
    return 0.01 * magnitude * PitchRange::kSemitone;
}

} // namespace

VoicePitchMod::VoicePitchMod(const char* name, std::int32_t upperLimit, bool withBend, ModulationContext* context)
    : PitchModBase(name, upperLimit), mContext(context), mWithBend(withBend)
{
    const OscillatorPitchDescriptors& pitch = GetOscillatorPitchDescriptors();
    AddParameter(&mSlope, "Slope", Writable(pitch.pitchSlope), Int(100));
    if (withBend) {
        AddParameter(&mBendRangeUp, "Pitch Bend Range Up", Writable(pitch.pitchBendRange), Int(2));
        AddParameter(&mBendRangeDown, "Pitch Bend Range Down", Writable(pitch.pitchBendRange), Int(-2));
        // The two modulations are made together or not at all, which lets the other methods test
        // one pointer for both. The unique_ptrs own them; the child list and the alias rows are
        // given raw pointers.
        mTuneLfoModulation =
            std::make_unique<BuiltInTuneLfoModulation>("Tune LFO Modulation", &GetTune(), context, kLfoSources);
        mTuneEgModulation = std::make_unique<BuiltInModulation>("Tune EG Modulation", &GetTune(), context, kEgSources);
        AddChildObject(mTuneLfoModulation.get());
        AddChildObject(mTuneEgModulation.get());
        if (context != nullptr && context->GetModulationMatrix() != nullptr) {
            ModulationMatrix::AddObjectAliasRow(context->GetModulationMatrix(), mTuneLfoModulation.get(), context);
            ModulationMatrix::AddObjectAliasRow(context->GetModulationMatrix(), mTuneEgModulation.get(), context);
        }
    } else {
        mBendRangeUp.Initialize("Pitch Bend Range Up (unused)", Writable(pitch.pitchBendRange), Int(0), 1);
        mBendRangeDown.Initialize("Pitch Bend Range Down (unused)", Writable(pitch.pitchBendRange), Int(0), 1);
    }
}

VoicePitchMod::~VoicePitchMod() = default;

ModulationContext* VoicePitchMod::GetModulationContext()
{
    return mContext != nullptr ? mContext : PitchModBase::GetModulationContext();
}

// Reads the curve at entries 0 to 9 with linear interpolation. At a curve position of 0.5, x is
// 4.5 and i is 4; entries of 4096 and 8192 then give 6144 / 8192 = 0.75, and with a detune of 20
// cents that is 0.15 semitones, 9830 after truncation.
std::int32_t VoicePitchMod::ComputeUnisonDetune(const SoundingVoiceVector& vector, int lane)
{
    const VoiceTrackView* track = vector.GetTrackView();
    const Voice* voice = vector.GetVoice(lane);
    const VoiceInitialState* state = voice != nullptr ? voice->GetInitialState() : nullptr;
    if (track == nullptr || state == nullptr || state->unisonDetuneCurve == nullptr)
        return 0;
    const UnisonDetuneRow& curve = *state->unisonDetuneCurve;
    const double x = std::clamp(static_cast<double>(track->unison.curvePosition), 0.0, 1.0) * 9.0;
    // The cap at 8 matters at position 1.0: x is 9 there, and i + 1 would run past entry 9. With i
    // at 8 the fraction x - i is 1, which yields entry 9 itself.
    const int i = std::min(static_cast<int>(x), 8);
    const double low = curve[static_cast<std::size_t>(i)];
    const double high = curve[static_cast<std::size_t>(i + 1)];
    const double value = (low + (high - low) * (x - i)) / kUnisonCurveOne;
    return static_cast<std::int32_t>(std::trunc(value * 0.01 * track->unison.detuneCents * PitchRange::kSemitone));
}

bool VoicePitchMod::HasTuneModulationSource() const
{
    return mTuneLfoModulation != nullptr &&
           (mTuneLfoModulation->GetSource().GetSourceId() != ModulationSourceId::kOff ||
            mTuneEgModulation->GetSource().GetSourceId() != ModulationSourceId::kOff);
}

bool VoicePitchMod::GetPlainTerms(const SoundingVoiceVector& vector, PlainTerms& terms)
{
    // The bend needs no test of its own, because ComputePitch takes it from the track view and has
    // none without one.
    if (vector.GetTrackView() != nullptr || HasTuneModulationSource())
        return false;
    const ServerObject::ChildList* slopeChildren = mSlope.GetChildList();
    const ServerObject::ChildList* tuneChildren = GetTune().GetChildList();
    if ((slopeChildren != nullptr && !slopeChildren->empty()) || (tuneChildren != nullptr && !tuneChildren->empty()))
        return false;
    terms.slope = static_cast<float>(mSlope.GetIntValue());
    terms.transpose = GetTransposePitch();
    const float cents = static_cast<float>(GetTune().GetIntValue());
    // Truncates towards zero: 50 cents become 32768, and -7 cents become -4587 rather than -4588.
    terms.tune = static_cast<std::int64_t>(cents * 0.01 * PitchRange::kSemitone);
    terms.upperLimit = GetUpperLimit();
    return true;
}

PitchLanes VoicePitchMod::ComputePitch(const SoundingVoiceVector& vector, const PitchLanes& in)
{
    const VoiceTrackView* track = vector.GetTrackView();
    if (track == nullptr && !HasTuneModulationSource()) {
        // No track terms, no bend, and both built-in modulations read zeros
        // without a source: each lane's own pitch, clamped, goes on to the
        // transpose and tune.
        const std::int32_t upperLimit = GetUpperLimit();
        PitchLanes moved;
        for (int lane = 0; lane < 4; ++lane) {
            moved.pitch[lane] = PitchRange::Clamp(in.pitch[lane], upperLimit);
            moved.jump[lane] = in.jump[lane];
        }
        return PitchModBase::ComputePitch(vector, moved);
    }
    std::int64_t global = 0;
    double bend = 0.0;
    if (track != nullptr) {
        // Multiplying before dividing keeps the fraction of a semitone: 50 cents give 3276800 /
        // 100 = 32768, where 50 / 100 first would give 0.
        global = static_cast<std::int64_t>(track->masterTuneCents) * PitchRange::kSemitone / 100;
        if (track->trackOn)
            global += track->pitchOffset;
        bend = std::clamp(track->pitchBend, -1.0, 1.0);
    }

    float lfoValue[4] = {};
    float lfoSecond[4] = {};
    float egValue[4] = {};
    float egSecond[4] = {};
    double lfoScale = 0.0;
    double egScale = 0.0;
    bool moving = false;
    if (mTuneLfoModulation != nullptr) {
        const ModulationValuePair lfo = mTuneLfoModulation->GetModulationValuePair(GetTune(), &vector);
        const ModulationValuePair eg = mTuneEgModulation->GetModulationValuePair(GetTune(), &vector);
        lfo.value.Store(lfoValue);
        lfo.second.Store(lfoSecond);
        eg.value.Store(egValue);
        eg.second.Store(egSecond);
        // Zero values move nothing at any (finite) scale: the scales are
        // looked up and applied only when a modulation moves the tune.
        const Int4 values = Int4::BitsOf(Abs(lfo.value)) | Int4::BitsOf(Abs(lfo.second)) |
                            Int4::BitsOf(Abs(eg.value)) | Int4::BitsOf(Abs(eg.second));
        // Abs clears the sign bit, so -0.0 has the same all-zero bits as 0.0 and counts as no
        // movement. SignBits gives one bit per lane, and 0xF means that all four lanes read zero
        // in all four values.
        moving = CompareEqual(values, Int4(0)).SignBits() != 0xFu;
        if (moving) {
            lfoScale = TuneModulationScale(*mTuneLfoModulation);
            egScale = TuneModulationScale(*mTuneEgModulation);
        }
    }
    std::int64_t bendPitch = 0;
    if (mWithBend) {
        // The down range is stored as a negative number, so it is negated here and the sign of the
        // bend gives the direction. With a range of -2, a bend of -0.5 gives -0.5 x 2 semitones,
        // -65536.
        const double range = bend >= 0.0 ? mBendRangeUp.GetIntValue() : -mBendRangeDown.GetIntValue();
        bendPitch = static_cast<std::int64_t>(std::trunc(bend * range * PitchRange::kSemitone));
    }

    const std::int32_t upperLimit = GetUpperLimit();
    PitchLanes moved;
    for (int lane = 0; lane < 4; ++lane) {
        std::int64_t pitch = static_cast<std::int64_t>(in.pitch[lane]) + global;
        if (track != nullptr)
            pitch += ComputeUnisonDetune(vector, lane);
        std::int64_t jump = in.jump[lane];
        const auto scaled = [](float value, double scale) {
            // The conversion truncates towards zero itself.
            return static_cast<std::int64_t>(static_cast<double>(value) * scale);
        };
        if (moving) {
            pitch += scaled(lfoValue[lane], lfoScale) + scaled(egValue[lane], egScale);
            jump += scaled(lfoSecond[lane], lfoScale) + scaled(egSecond[lane], egScale);
        }
        pitch += bendPitch;
        // The lane is clamped here, before PitchModBase adds the transpose and the tune.
        // UpdateAndProcessBlock in VoicePortamentoPitchMod.cpp repeats this order without calling
        // ComputePitch, so a change to one has to be made in both.
        moved.pitch[lane] = PitchRange::Clamp(pitch, upperLimit);
        moved.jump[lane] = static_cast<std::int32_t>(std::clamp<std::int64_t>(jump, INT32_MIN, INT32_MAX));
    }
    return PitchModBase::ComputePitch(vector, moved);
}

float VoicePitchMod::GetModulatedValue(Object* parameter, SoundingVoiceVector* voices, int lane)
{
    if (parameter != &GetTune() || voices == nullptr)
        return PitchModBase::GetModulatedValue(parameter, voices, lane);
    float cents[4];
    GetLaneTuneCents(voices, cents);
    double total = cents[lane & 3];
    if (mTuneLfoModulation != nullptr) {
        // The scale is in 16.16 semitones; dividing by the semitone and multiplying by 100 leaves
        // cents. A bound of 7200 gives a factor of 7200, so a value of 0.5 adds 3600 cents.
        const double toCents = TuneModulationScale(*mTuneLfoModulation) * 100.0 / PitchRange::kSemitone;
        total += mTuneLfoModulation->GetModulationValue(GetTune(), voices).GetLane(lane & 3) * toCents;
        total += mTuneEgModulation->GetModulationValue(GetTune(), voices).GetLane(lane & 3) * toCents;
    }
    return GetTune().GetParameterDescriptor()->ConvertValueToControlPosition(
        Int(static_cast<int>(std::lrint(total))));
}

std::int32_t VoicePitchMod::ComputeKeyTrackPart(const SoundingVoiceVector* vector, int lane, int note) const
{
    // The part is 0 at a slope of 100 and for note 60, the pivot. Note 72 at a slope of 50 gives
    // 12 x (0.5 - 1) = -6 semitones, -393216.
    return KeyTrackPart(LaneValue(mSlope, vector, lane), note);
}

void VoicePitchMod::GetLaneSlopes(const SoundingVoiceVector* vector, float slopes[4]) const
{
    // Has to give the values that LaneValue gives for one lane. BeginLane fixes the key pitch
    // through LaneValue and UpdateLanes compares it with a key made from the slopes read here, so
    // a difference between the two would show up as a key move on a note that holds still.
    const ServerObject::ChildList* children = mSlope.GetChildList();
    if (vector == nullptr || children == nullptr || children->empty()) {
        for (int lane = 0; lane < 4; ++lane)
            slopes[lane] = static_cast<float>(mSlope.GetIntValue());
        return;
    }
    const Float4 modulated = mSlope.GetClampedModulatedValue(vector);
    float lanes[4];
    modulated.Store(lanes);
    const auto magnitude = static_cast<float>(mSlope.GetModulationMagnitude());
    for (int lane = 0; lane < 4; ++lane)
        slopes[lane] = lanes[lane] * magnitude;
}

std::int32_t VoicePitchMod::ComputeKeyPitch(const Voice& voice) const
{
    return ComputeKeyPitch(voice, ComputeKeyTrackPart(voice.GetVector(), voice.GetVectorLane(), voice.GetNote()));
}

std::int32_t VoicePitchMod::ComputeKeyPitch(const Voice& voice, std::int32_t keyTrackPart) const
{
    const SoundingVoiceVector* vector = voice.GetVector();
    return KeyPitchOf(voice.GetNote(), keyTrackPart, vector, voice.GetVectorLane(),
                      vector != nullptr ? vector->GetTrackView() : nullptr, GetUpperLimit());
}

std::int32_t VoicePitchMod::KeyPitchOf(int note, std::int32_t keyTrackPart, const SoundingVoiceVector* vector,
                                       int lane, const VoiceTrackView* track, std::int32_t upperLimit)
{
    const auto clamp = [upperLimit](std::int64_t pitch) { return PitchRange::Clamp(pitch, upperLimit); };
    // Note 69 is pitch 0, so note 60 starts at -9 semitones, -589824. Summing in 64 bits lets the
    // clamp see the true total.
    std::int64_t e = static_cast<std::int64_t>(note - 69) * PitchRange::kSemitone;
    e = clamp(e + keyTrackPart);

    if (track == nullptr)
        return static_cast<std::int32_t>(e);
    // The shift rounds down to the semitone below, also for negative pitches. The key follows the
    // tracked pitch and not the note: note 72 at a slope of 50 has e at 3 - 6 = -3 semitones and
    // looks up key 66.
    int key = static_cast<int>(e >> 16) + 69;
    // The transposes come off the key used for the scale lookup only; e itself is left as it is.
    // An octave counts as 12 keys.
    if (track->removeGlobalTranspose)
        key -= track->globalOctave * 12 + track->globalTranspose;
    if (track->removeTrackTransposes)
        key -= track->performanceTranspose + track->trackTranspose;
    // The lookup needs the vector as well as the scale, and its key is held to 0 to 127 because
    // tracking and the removed transposes can carry it outside the note range.
    const std::int64_t scale = track->scale != nullptr && vector != nullptr
                                   ? track->scale->GetPitchOffset(*vector, lane & 3, std::clamp(key, 0, 127))
                                   : 0;
    // The voice's detune factor is 1.0 (16.16) for every voice.
    constexpr std::int64_t kDetuneFactor = PitchRange::kSemitone;
    // The detunes count thousandths of a semitone: a sum of 10 gives 655360 / 1000 = 655. The
    // multiplication by 1.0 and the shift by 16 bits then hand back the same 655.
    const std::int64_t detune =
        static_cast<std::int64_t>(track->trackDetune + track->performanceDetune) * PitchRange::kSemitone / 1000;
    return clamp(e + scale + ((kDetuneFactor * detune) >> 16));
}

void VoicePitchMod::StartLane(const Voice& voice, PitchOutputRecord& record)
{
    const SoundingVoiceVector* vector = voice.GetVector();
    const int lane = voice.GetVectorLane();
    if (vector == nullptr || lane < 0)
        return;
    BeginLane(voice, record);
    FinishLanes(*vector, record, 1u << (lane & 3));
}

void VoicePitchMod::BeginLane(const Voice& voice, PitchOutputRecord& record)
{
    const SoundingVoiceVector* vector = voice.GetVector();
    const int lane = voice.GetVectorLane();
    if (vector == nullptr || lane < 0)
        return;
    // The tracked note, slope and part are not reset. The part depends on nothing but the note and
    // the slope, so UpdateLanes can reuse it across note-ons.
    record.voicePitch[lane] = 0;
    record.pitchJump[lane] = 0;
    record.keyPitch[lane] = 0;
    record.transposedKeyPitch[lane] = 0;
    record.keyPitchDelta[lane] = 0;
    record.pendingJump[lane] = 0;
    record.extraOffset[lane] = 0;

    // The key pitch and the kept key track part share one reading of the
    // slope.
    const std::int32_t keyTrackPart = ComputeKeyTrackPart(vector, lane, voice.GetNote());
    const std::int32_t key = ComputeKeyPitch(voice, keyTrackPart);
    record.keyPitch[lane] = key;
    // Set before StartGlide, because the portamento's override may raise it from the value found
    // here.
    record.transposedKeyPitch[lane] = ClampPitch(static_cast<std::int64_t>(key) + GetTransposePitch());

    // The glide reads the key pitches only, not the lane's pitch.
    StartGlide(voice, record, lane);
    // ProcessBlock later takes this part off the glide pitch to get the start pitch, so it stays
    // at its note-on value while the slope moves.
    record.keyTrackPart[lane] = keyTrackPart;
}

void VoicePitchMod::FinishLanes(const SoundingVoiceVector& vector, PitchOutputRecord& record, std::uint32_t laneBits)
{
    // Each lane's pitch comes from its own lane only: one computation serves
    // every starting lane.
    PitchLanes in;
    for (int lane = 0; lane < 4; ++lane) {
        if (((laneBits >> lane) & 1u) == 0)
            continue;
        in.pitch[lane] = record.keyPitch[lane] + record.keyPitchDelta[lane];
        in.jump[lane] = record.pendingJump[lane];
    }
    const PitchLanes out = ComputePitch(vector, in);
    for (int lane = 0; lane < 4; ++lane) {
        if (((laneBits >> lane) & 1u) == 0)
            continue;
        record.voicePitch[lane] = ClampPitch(static_cast<std::int64_t>(out.pitch[lane]) + record.extraOffset[lane]);
        record.pitchJump[lane] = out.jump[lane];
        record.pendingJump[lane] = 0;
    }
}

void VoicePitchMod::UpdateLane(const Voice& voice, PitchOutputRecord& record)
{
    const int lane = voice.GetVectorLane();
    if (voice.GetVector() == nullptr || lane < 0)
        return;
    // The delta is the whole move since the note-on, not the move of one block. If it was 65536
    // last time and is 98304 now, the pending jump grows by 32768, so the old delta has to be read
    // before it is replaced.
    const std::int32_t delta =
        ClampPitch(static_cast<std::int64_t>(ComputeKeyPitch(voice)) - record.keyPitch[lane]);
    record.pendingJump[lane] += delta - record.keyPitchDelta[lane];
    record.keyPitchDelta[lane] = delta;
    if (record.pendingJump[lane] != 0)
        UpdateGlide(voice, record, lane);
}

void VoicePitchMod::UpdateLanes(const SoundingVoiceVector& vector, PitchOutputRecord& record, std::uint32_t laneBits)
{
    // The slope's lanes come from one reading of its modulation; the rest is
    // UpdateLane's work, lane by lane.
    float slopes[4];
    GetLaneSlopes(&vector, slopes);
    // The track view and the limit are the vector's, read once for its lanes.
    const VoiceTrackView* track = vector.GetTrackView();
    const std::int32_t upperLimit = GetUpperLimit();
    for (int lane = 0; lane < 4; ++lane) {
        if (((laneBits >> lane) & 1u) == 0)
            continue;
        const Voice* voice = vector.GetVoice(lane);
        if (voice == nullptr)
            continue;
        // The vector's copy of the lane's note (the voice's own), which
        // spares a read of the voice.
        const int note = vector.GetNote(lane);
        std::uint32_t slopeBits;
        // Copying the bits makes the test below an exact one on the stored float, without the
        // float rules for NaN and signed zero. UpdateAndProcessBlock shares these tracked fields
        // and stores the slope's bits in the same way, so either can use what the other left.
        std::memcpy(&slopeBits, &slopes[lane], sizeof slopeBits);
        if (record.trackedNote[lane] != note || record.trackedSlope[lane] != slopeBits) {
            record.trackedPart[lane] = KeyTrackPart(slopes[lane], note);
            record.trackedNote[lane] = note;
            record.trackedSlope[lane] = slopeBits;
        }
        // Without a track view the key is the note's own, tracked.
        const std::int32_t key =
            track == nullptr
                ? PitchRange::Clamp(static_cast<std::int64_t>(note - 69) * PitchRange::kSemitone +
                                        record.trackedPart[lane],
                                    upperLimit)
                : KeyPitchOf(note, record.trackedPart[lane], &vector, lane, track, upperLimit);
        const std::int32_t delta =
            PitchRange::Clamp(static_cast<std::int64_t>(key) - record.keyPitch[lane], upperLimit);
        record.pendingJump[lane] += delta - record.keyPitchDelta[lane];
        record.keyPitchDelta[lane] = delta;
        if (record.pendingJump[lane] != 0)
            UpdateGlide(*voice, record, lane);
    }
}

void VoicePitchMod::StartGlide(const Voice&, PitchOutputRecord& record, int lane)
{
    record.glidePitch[lane] = record.keyPitch[lane] + record.keyPitchDelta[lane];
    // Without a glide, done and count are both 0, which is how the block step recognises a lane
    // that is not gliding.
    record.glideCount[lane] = 0;
    record.glideDone[lane] = 0;
}

void VoicePitchMod::UpdateGlide(const Voice&, PitchOutputRecord&, int) {}

void VoicePitchMod::WriteToMessage(ZarnProtocolMessage::Pitch& message)
{
    PitchModBase::WriteToMessage(message);
    mSlope.StoreValue(*message.mutable_slope());
    if (mTuneLfoModulation != nullptr) {
        mTuneLfoModulation->WriteToMessage(*message.mutable_tune_lfo_modulation());
        mTuneEgModulation->WriteToMessage(*message.mutable_tune_eg_modulation());
    }
    if (mWithBend) {
        mBendRangeUp.StoreValue(*message.mutable_pitch_bend_range_up());
        mBendRangeDown.StoreValue(*message.mutable_pitch_bend_range_down());
    }
}

void VoicePitchMod::ReadFromMessage(const ZarnProtocolMessage::Pitch& message)
{
    PitchModBase::ReadFromMessage(message);
    if (message.has_slope()) {
        mSlope.RecallValue(message.slope());
    } else {
        // An absent slope is 1.0, not the stored zero.
        mSlope.RecallValue(ZarnProtocolMessage::FloatParameter());
        // The set has to follow the recall, which would otherwise put its own value over the 100.
        ParameterValue value = Int(100);
        mSlope.SetValueInternal(value, DIRECT);
    }
    if (mTuneLfoModulation != nullptr) {
        mTuneLfoModulation->ReadFromMessage(message.tune_lfo_modulation());
        mTuneEgModulation->ReadFromMessage(message.tune_eg_modulation());
    }
    // Without bend the message's ranges are passed over, so they cannot move the unused parameters
    // off 0.
    if (mWithBend) {
        mBendRangeUp.RecallValue(message.pitch_bend_range_up());
        mBendRangeDown.RecallValue(message.pitch_bend_range_down());
    }
}

} // namespace Quorvane
