/*
 * Provides the modulation sources that read a channel's MIDI state and the note data of its
 * voices, one shared object per source id. GetInstance creates the set on first use, and the
 * constructor enters a pointer to each source in mById, where GetSource looks it up. The sources
 * defined here keep no channel state: GetValue takes it from the ModulationSourceData passed in
 * and returns four lanes, so one set can serve several channels. The velocity and unipolar curve
 * tables are filled here too, and DeriveVelocityLanes prepares velocity results for a voice
 * vector.
 */
#include "SubRate/Modulation/ChannelModulationSources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Engine/Preferences/ControlChangeDescriptorTable.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/ModulationSourceDataReads.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/VelocityGainTable.h"

namespace Quorvane {

std::atomic<ChannelModulationSources*> ChannelModulationSources::sInstance{nullptr};

namespace {

using Lanes = std::array<std::int32_t, 4>;

Lanes ToLanes(Int4 value)
{
    Lanes lanes;
    const Int4Native native = value.GetNative();
    // Copying the bytes avoids reading the vector through an integer pointer; it relies on the
    // native type holding four 32-bit integers.
    std::memcpy(lanes.data(), &native, sizeof(lanes));
    return lanes;
}

Float4 Curve(Float4 x)
{
    return ChannelModulationSources::Curve(x);
}

// Curve at the velocities 0..127.
std::array<float, ChannelModulationSources::kCurveTableSize> BuildVelocityCurveTable()
{
    std::array<float, ChannelModulationSources::kCurveTableSize> entries{};
    for (int v = 0; v < ChannelModulationSources::kCurveTableSize; ++v)
        entries[static_cast<std::size_t>(v)] = Curve(Float4(static_cast<float>(v))).GetLane(0);
    return entries;
}

std::array<float, ChannelModulationSources::kCurveTableSize> BuildUnipolarCurveTable()
{
    std::array<float, ChannelModulationSources::kCurveTableSize> entries{};
    for (int v = 0; v < ChannelModulationSources::kCurveTableSize; ++v)
        entries[static_cast<std::size_t>(v)] = ChannelModulationSources::UnipolarCurve(static_cast<float>(v));
    return entries;
}

Float4 CountValue(int count)
{
    // The first note or voice adds nothing: counts 0 and 1 give 0, 2 gives 0.01 and 101 gives 1.
    // There is no upper limit here.
    return Float4(0.01f * static_cast<float>(std::max(count - 1, 0)));
}

// Null means the controller has no name of its own, and Set then formats a numbered one.
// Controller 16 is named in its bipolar form only.
const char* OwnControllerName(int controller, bool bipolar)
{
    if (bipolar)
        return controller == 16 ? "CC 16 (+/-): Ribbon" : nullptr;
    switch (controller) {
    case 1: return "CC 1: JS +Y";
    case 2: return "CC 2: JS -Y";
    case 4: return "CC 4: Pedal";
    case 11: return "CC 11: Expression";
    case 64: return "CC 64: Damper";
    case 65: return "CC 65: Portamento";
    case 66: return "CC 66: Sostenuto";
    case 67: return "CC 67: Soft Pedal";
    default: return nullptr;
    }
}


class ModulationSourceMidiPitchBend final : public ModulationSource {
public:
    ModulationSourceMidiPitchBend() : ModulationSource("JS X/Pitch Bend", Kind::kOtherChannel) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = SourceDataReads::ChannelValuesOf(data);
        return channel != nullptr ? Float4(channel->pitchBend) : Float4();
    }
};

class ModulationSourceMidiAftertouch final : public ModulationSource {
public:
    ModulationSourceMidiAftertouch() : ModulationSource("Aftertouch", Kind::kOtherChannel) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = SourceDataReads::ChannelValuesOf(data);
        return channel != nullptr ? Float4(ChannelModulationSources::UnipolarCurve(channel->aftertouch)) : Float4();
    }
};

class ModulationSourceMidiPolyAftertouch final : public ModulationSource {
public:
    ModulationSourceMidiPolyAftertouch() : ModulationSource("Poly Aftertouch", Kind::kOtherChannel) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = SourceDataReads::ChannelValuesOf(data);
        if (channel == nullptr)
            return Float4();
        // Lanes can play different notes, so each one looks up the pressure of its own. The mask
        // keeps the index in 0..127, turning a note of 130 into 2, and the curve then shapes the
        // four values in one call.
        const Lanes notes = ToLanes(SourceDataReads::NoteNumbersOf(data));
        float pressure[4];
        for (int i = 0; i < 4; ++i)
            pressure[i] = static_cast<float>(channel->polyPressure[static_cast<std::size_t>(notes[i] & 127)]);
        return Curve(Float4::Load(pressure));
    }
};

// Gate, gate + damper, note-on trigger and note-on trigger + damper.
class FlagSource final : public ModulationSource {
public:
    using Field = std::uint8_t ChannelValues::*;
    // A pointer to member selects the flag, so the four sources in Sources differ only in name and
    // field.
    FlagSource(const char* name, Field field) : ModulationSource(name, Kind::kOtherChannel), mField(field) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = SourceDataReads::ChannelValuesOf(data);
        return channel != nullptr && channel->*mField != 0 ? Float4(1.0f) : Float4();
    }

private:
    Field mField;
};

} // namespace

const std::array<float, ChannelModulationSources::kCurveTableSize> ChannelModulationSources::sVelocityCurveTable =
    BuildVelocityCurveTable();
const std::array<float, ChannelModulationSources::kCurveTableSize> ChannelModulationSources::sUnipolarCurveTable =
    BuildUnipolarCurveTable();

Float4 ChannelModulationSources::ComputedVelocityCurve(const std::int32_t* lanes)
{
    return Curve(SourceDataReads::LoadLanes(lanes).ToFloat());
}

// Writes both derived values for the four voices into the vector's record, then the velocities
// they were computed from. The vector can be const because GetVelocityDerivedLanes hands out a
// writable reference.
void ChannelModulationSources::DeriveVelocityLanes(const SoundingVoiceVector& vector)
{
    SoundingVoiceVector::VelocityDerivedLanes& derived = vector.GetVelocityDerivedLanes();
    const std::int32_t* lanes = vector.GetVelocityLanes();
    VelocityCurve(lanes).Store(derived.values[kDerivedVelocityCurve]);
    ExpVelocity::Lookup(VelocityGainTable::GetEntries().data(), lanes).Store(derived.values[kDerivedExpVelocity]);
    Int4::Load(lanes).Store(derived.velocities);
}

template <bool kBipolar>
void ChannelModulationSources::Controller<kBipolar>::Set(int controller)
{
    mController = static_cast<std::int8_t>(controller);
    mHighResolution = static_cast<std::int8_t>(ChannelValues::GetHighResolutionIndex(controller));
    // An own name wins over the numbered form: controller 1 becomes "CC 1: JS +Y" as a unipolar
    // source but "CC 1 (+/-)" as a bipolar one. snprintf cuts a name too long for mText and still
    // terminates it.
    const char* own = OwnControllerName(controller, kBipolar);
    if (own != nullptr)
        std::snprintf(mText, sizeof(mText), "%s", own);
    else
        std::snprintf(mText, sizeof(mText), kBipolar ? "CC %d (+/-)" : "CC %d (+)", controller);
}

template <bool kBipolar>
Float4 ChannelModulationSources::Controller<kBipolar>::GetDefault() const
{
    // Looked up at each call instead of being kept by Set, so the current table entry is used.
    const ControlChangeDescriptor& entry = ControlChangeDescriptorTable::GetInstance().GetEntry(mController);
    return Float4(kBipolar ? entry.bipolarDefault : entry.unipolarDefault);
}

// The members above are defined in this .cpp, so both variants are instantiated here for other
// files to link against.
template class ChannelModulationSources::Controller<false>;
template class ChannelModulationSources::Controller<true>;

ChannelModulationSources::ExpVelocity::ExpVelocity()
    : ModulationSource("Exp.Velocity", Kind::kExpVelocity), mTable(VelocityGainTable::GetEntries().data())
{
}

// Id 250 "Program Note Count": the channel's held notes.
class ChannelModulationSources::NoteCount final : public ModulationSource {
public:
    NoteCount() : ModulationSource("Program Note Count", Kind::kOtherChannel) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = SourceDataReads::ChannelValuesOf(data);
        return channel != nullptr ? CountValue(channel->heldNoteCount) : Float4();
    }
};

// Id 251 "Program Voice Count": the channel's sounding voices.
class ChannelModulationSources::VoiceCount final : public ModulationSource {
public:
    VoiceCount() : ModulationSource("Program Voice Count", Kind::kOtherChannel) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        // The count comes from the data itself, so unlike NoteCount this needs no channel values
        // and no null check.
        return CountValue(data.GetChannelVoiceCount());
    }
};

// The sources are members by value of one allocation, which gives them stable addresses for mById
// and one contiguous range for mBegin and mEnd.
struct ChannelModulationSources::Sources {
    std::array<Controller<false>, kControllerSourceCount> unipolar;
    std::array<Controller<true>, kControllerSourceCount> bipolar;
    ModulationSourceMidiPitchBend pitchBend;
    ModulationSourceMidiAftertouch aftertouch;
    ModulationSourceMidiPolyAftertouch polyAftertouch;
    FlagSource gate{"Gate", &ChannelValues::gate};
    FlagSource gatePlusDamper{"Gate + Damper", &ChannelValues::gatePlusDamper};
    FlagSource noteOnTrigger{"Note-On Trigger", &ChannelValues::noteOnTrigger};
    FlagSource noteOnTriggerPlusDamper{"Note-On Trigger + Damper", &ChannelValues::noteOnTriggerPlusDamper};
    NoteNumber noteNumber;
    Velocity velocity;
    ReleaseVelocity releaseVelocity;
    ExpVelocity expVelocity;
    NoteCount noteCount;
    VoiceCount voiceCount;
};

ChannelModulationSources::ChannelModulationSources() : mSources(std::make_unique<Sources>())
{
    namespace Id = ModulationSourceId;
    // Called for its effect alone: the table is there before GetDefault of a controller source
    // asks for it.
    ControlChangeDescriptorTable::GetInstance();
    Sources& s = *mSources;
    for (int i = 0; i < kControllerSourceCount; ++i) {
        // Slot i holds controller i + 1, so controller 0 gets no source and id
        // kFirstUnipolarController stands for controller 1.
        s.unipolar[static_cast<std::size_t>(i)].Set(i + 1);
        s.bipolar[static_cast<std::size_t>(i)].Set(i + 1);
        mById[static_cast<std::size_t>(Id::kFirstUnipolarController + i)] = &s.unipolar[static_cast<std::size_t>(i)];
        mById[static_cast<std::size_t>(Id::kFirstBipolarController + i)] = &s.bipolar[static_cast<std::size_t>(i)];
    }
    mById[Id::kPitchBend] = &s.pitchBend;
    mById[Id::kAftertouch] = &s.aftertouch;
    mById[Id::kPolyAftertouch] = &s.polyAftertouch;
    mById[Id::kGate] = &s.gate;
    mById[Id::kGatePlusDamper] = &s.gatePlusDamper;
    mById[Id::kNoteOnTrigger] = &s.noteOnTrigger;
    mById[Id::kNoteOnTriggerPlusDamper] = &s.noteOnTriggerPlusDamper;
    mById[Id::kProgramNoteCount] = &s.noteCount;
    mById[Id::kProgramVoiceCount] = &s.voiceCount;
    mById[Id::kNoteNumber] = &s.noteNumber;
    mById[Id::kVelocity] = &s.velocity;
    mById[Id::kExpVelocity] = &s.expVelocity;
    mById[Id::kReleaseVelocity] = &s.releaseVelocity;
    // The range covers the whole Sources object with mEnd exclusive, so the address of each source
    // above lies within it.
    mBegin = reinterpret_cast<std::uintptr_t>(&s);
    mEnd = mBegin + sizeof(Sources);
}

ChannelModulationSources::~ChannelModulationSources()
{
    // self is a copy because a failed exchange overwrites it. The pointer is cleared only if it
    // still names this object, and a later GetInstance then creates a new set.
    ChannelModulationSources* self = this;
    sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

ChannelModulationSources& ChannelModulationSources::GetInstance()
{
    // The usual path takes no lock. This acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the filled mById.
    if (ChannelModulationSources* instance = sInstance.load(std::memory_order_acquire))
        return *instance;
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    // Checked again under the lock, since another thread may have created the instance while this
    // one waited.
    ChannelModulationSources* instance = sInstance.load(std::memory_order_acquire);
    if (instance == nullptr) {
        instance = new ChannelModulationSources();
        sInstance.store(instance, std::memory_order_release);
    }
    return *instance;
}

ModulationSource* ChannelModulationSources::GetSource(int id) const
{
    // Negative ids are caught before the cast to size_t, which would turn them into huge indices.
    if (id < 0 || id >= static_cast<int>(mById.size()))
        return nullptr;
    return mById[static_cast<std::size_t>(id)];
}

} // namespace Quorvane
