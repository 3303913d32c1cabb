#include "SubRate/Modulation/ChannelModulationSources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Engine/Preferences/ControlChangeDescriptorTable.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ChannelValues.h"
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
    std::memcpy(lanes.data(), &native, sizeof(lanes));
    return lanes;
}

Float4 Curve(Float4 x)
{
    return Select(CompareGreater(x, Float4(64.0f)), Float4(1.0f) + (x - Float4(127.0f)) / Float4(126.0f),
                  x / Float4(128.0f));
}

// Curve at the velocities 0..127, computed as Curve computes it, so that a
// look-up gives the same value.
struct VelocityCurveTable {
    static constexpr int kSize = 128;
    VelocityCurveTable()
    {
        for (int v = 0; v < kSize; ++v)
            entries[static_cast<std::size_t>(v)] = Curve(Float4(static_cast<float>(v))).GetLane(0);
    }
    std::array<float, kSize> entries{};
};

const VelocityCurveTable sVelocityCurve;

// UnipolarCurve at 0..127, computed by it, so that a look-up gives the same
// value.
struct UnipolarCurveTable {
    static constexpr int kSize = 128;
    UnipolarCurveTable()
    {
        for (int v = 0; v < kSize; ++v)
            entries[static_cast<std::size_t>(v)] = ChannelModulationSources::UnipolarCurve(static_cast<float>(v));
    }
    std::array<float, kSize> entries{};
};

const UnipolarCurveTable sUnipolarCurve;

// UnipolarCurve(x), looked up for whole x in 0..127.
float UnipolarCurveOf(float x)
{
    if (x >= 0.0f && x < static_cast<float>(UnipolarCurveTable::kSize)) {
        const auto whole = static_cast<std::size_t>(x);
        if (static_cast<float>(whole) == x)
            return sUnipolarCurve.entries[whole];
    }
    return ChannelModulationSources::UnipolarCurve(x);
}

// Curve of four velocities: looked up when all four are in 0..127.
Float4 VelocityCurve(Int4 velocities)
{
    const Lanes v = ToLanes(velocities);
    constexpr auto kSize = static_cast<std::uint32_t>(VelocityCurveTable::kSize);
    if ((static_cast<std::uint32_t>(v[0]) | static_cast<std::uint32_t>(v[1]) | static_cast<std::uint32_t>(v[2]) |
         static_cast<std::uint32_t>(v[3])) >= kSize)
        return Curve(velocities.ToFloat());
    const float* table = sVelocityCurve.entries.data();
    return Float4(table[v[0]], table[v[1]], table[v[2]], table[v[3]]);
}

Float4 CountValue(int count)
{
    return Float4(0.01f * static_cast<float>(std::max(count - 1, 0)));
}

// Unipolar or bipolar controller n (1..119).
class ControllerSource final : public ModulationSource {
public:
    ControllerSource() : ModulationSource(mText) {}

    void Set(int controller, bool bipolar)
    {
        mController = static_cast<std::int8_t>(controller);
        mBipolar = bipolar;
        mHighResolution = static_cast<std::int8_t>(ChannelValues::GetHighResolutionIndex(controller));
        const char* own = OwnName(controller, bipolar);
        if (own != nullptr)
            std::snprintf(mText, sizeof(mText), "%s", own);
        else
            std::snprintf(mText, sizeof(mText), bipolar ? "CC %d (+/-)" : "CC %d (+)", controller);
    }

    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = data.GetChannelValues();
        if (channel == nullptr || channel->controllerReceived[static_cast<std::size_t>(mController)] == 0) {
            const ControlChangeDescriptor& entry = ControlChangeDescriptorTable::GetInstance().GetEntry(mController);
            return Float4(mBipolar ? entry.bipolarDefault : entry.unipolarDefault);
        }
        const int value = channel->controllerValues[static_cast<std::size_t>(mController)];
        if (mBipolar)
            return Float4(value < 1 ? -1.0f : static_cast<float>(value - 64) / 63.0f);
        if (mHighResolution < 0)
            return Float4(UnipolarCurveOf(static_cast<float>(value)));
        return Float4(
            UnipolarCurveOf(static_cast<float>(channel->highResolution[static_cast<std::size_t>(mHighResolution)])));
    }

    bool IsAvailable(const ModulationSourceData& data) const override
    {
        const ChannelValues* channel = data.GetChannelValues();
        return channel != nullptr && channel->controllerReceived[static_cast<std::size_t>(mController)] != 0;
    }

private:
    static const char* OwnName(int controller, bool bipolar)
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

    char mText[32] = {};
    std::int8_t mController = 0;
    // Index into ChannelValues::highResolution; -1 for none.
    std::int8_t mHighResolution = -1;
    bool mBipolar = false;
};

class ModulationSourceMidiPitchBend final : public ModulationSource {
public:
    ModulationSourceMidiPitchBend() : ModulationSource("JS X/Pitch Bend") {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = data.GetChannelValues();
        return channel != nullptr ? Float4(channel->pitchBend) : Float4();
    }
};

class ModulationSourceMidiAftertouch final : public ModulationSource {
public:
    ModulationSourceMidiAftertouch() : ModulationSource("Aftertouch") {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = data.GetChannelValues();
        return channel != nullptr ? Float4(ChannelModulationSources::UnipolarCurve(channel->aftertouch)) : Float4();
    }
};

class ModulationSourceMidiPolyAftertouch final : public ModulationSource {
public:
    ModulationSourceMidiPolyAftertouch() : ModulationSource("Poly Aftertouch") {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = data.GetChannelValues();
        if (channel == nullptr)
            return Float4();
        const Lanes notes = ToLanes(data.GetNoteNumbers());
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
    FlagSource(const char* name, Field field) : ModulationSource(name), mField(field) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = data.GetChannelValues();
        return channel != nullptr && channel->*mField != 0 ? Float4(1.0f) : Float4();
    }

private:
    Field mField;
};

class ModulationSourceNoteNumber final : public ModulationSource {
public:
    ModulationSourceNoteNumber() : ModulationSource("Note Number") {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        return (data.GetNoteNumbers().ToFloat() - Float4(60.0f)) / Float4(60.0f);
    }
};

class ModulationSourceVelocity final : public ModulationSource {
public:
    ModulationSourceVelocity() : ModulationSource("Velocity") {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        return VelocityCurve(data.GetVelocities());
    }
};

class ModulationSourceReleaseVelocity final : public ModulationSource {
public:
    ModulationSourceReleaseVelocity() : ModulationSource("Release Velocity") {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        return VelocityCurve(data.GetReleaseVelocities()) * Float4(2.0f);
    }
};

class ModulationSourceExpVelocity final : public ModulationSource {
public:
    ModulationSourceExpVelocity()
        : ModulationSource("Exp.Velocity"), mTable(VelocityGainTable::GetEntries().data())
    {
    }
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const Lanes velocities = ToLanes(data.GetVelocities());
        return Float4(mTable[std::clamp(velocities[0], 0, 127)], mTable[std::clamp(velocities[1], 0, 127)],
                      mTable[std::clamp(velocities[2], 0, 127)], mTable[std::clamp(velocities[3], 0, 127)]);
    }

private:
    const float* mTable;
};

} // namespace

// Id 250 "Program Note Count": the channel's held notes.
class ChannelModulationSources::NoteCount final : public ModulationSource {
public:
    NoteCount() : ModulationSource("Program Note Count") {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        const ChannelValues* channel = data.GetChannelValues();
        return channel != nullptr ? CountValue(channel->heldNoteCount) : Float4();
    }
};

// Id 251 "Program Voice Count": the channel's sounding voices.
class ChannelModulationSources::VoiceCount final : public ModulationSource {
public:
    VoiceCount() : ModulationSource("Program Voice Count") {}
    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        return CountValue(data.GetChannelVoiceCount());
    }
};

struct ChannelModulationSources::Sources {
    std::array<ControllerSource, kControllerSourceCount> unipolar;
    std::array<ControllerSource, kControllerSourceCount> bipolar;
    ModulationSourceMidiPitchBend pitchBend;
    ModulationSourceMidiAftertouch aftertouch;
    ModulationSourceMidiPolyAftertouch polyAftertouch;
    FlagSource gate{"Gate", &ChannelValues::gate};
    FlagSource gatePlusDamper{"Gate + Damper", &ChannelValues::gatePlusDamper};
    FlagSource noteOnTrigger{"Note-On Trigger", &ChannelValues::noteOnTrigger};
    FlagSource noteOnTriggerPlusDamper{"Note-On Trigger + Damper", &ChannelValues::noteOnTriggerPlusDamper};
    ModulationSourceNoteNumber noteNumber;
    ModulationSourceVelocity velocity;
    ModulationSourceReleaseVelocity releaseVelocity;
    ModulationSourceExpVelocity expVelocity;
    NoteCount noteCount;
    VoiceCount voiceCount;
};

ChannelModulationSources::ChannelModulationSources() : mSources(std::make_unique<Sources>())
{
    namespace Id = ModulationSourceId;
    ControlChangeDescriptorTable::GetInstance();
    Sources& s = *mSources;
    for (int i = 0; i < kControllerSourceCount; ++i) {
        s.unipolar[static_cast<std::size_t>(i)].Set(i + 1, false);
        s.bipolar[static_cast<std::size_t>(i)].Set(i + 1, true);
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
    mBegin = reinterpret_cast<std::uintptr_t>(&s);
    mEnd = mBegin + sizeof(Sources);
}

Float4 ChannelModulationSources::GetValue(const ModulationSource& source, const ModulationSourceData& data) const
{
    const Sources& s = *mSources;
    const ModulationSource* p = &source;
    if (p == &s.velocity)
        return s.velocity.GetValue(data, 0);
    if (p == &s.expVelocity)
        return s.expVelocity.GetValue(data, 0);
    if (p == &s.noteNumber)
        return s.noteNumber.GetValue(data, 0);
    if (p == &s.releaseVelocity)
        return s.releaseVelocity.GetValue(data, 0);
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto unipolar = reinterpret_cast<std::uintptr_t>(s.unipolar.data());
    const auto bipolar = reinterpret_cast<std::uintptr_t>(s.bipolar.data());
    constexpr std::uintptr_t kBytes = sizeof(ControllerSource) * kControllerSourceCount;
    if (address - unipolar < kBytes)
        return s.unipolar[(address - unipolar) / sizeof(ControllerSource)].GetValue(data, 0);
    if (address - bipolar < kBytes)
        return s.bipolar[(address - bipolar) / sizeof(ControllerSource)].GetValue(data, 0);
    return source.GetValue(data, 0);
}

ChannelModulationSources::~ChannelModulationSources()
{
    ChannelModulationSources* self = this;
    sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

ChannelModulationSources& ChannelModulationSources::GetInstance()
{
    if (ChannelModulationSources* instance = sInstance.load(std::memory_order_acquire))
        return *instance;
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    ChannelModulationSources* instance = sInstance.load(std::memory_order_acquire);
    if (instance == nullptr) {
        instance = new ChannelModulationSources();
        sInstance.store(instance, std::memory_order_release);
    }
    return *instance;
}

ModulationSource* ChannelModulationSources::GetSource(int id) const
{
    if (id < 0 || id >= static_cast<int>(mById.size()))
        return nullptr;
    return mById[static_cast<std::size_t>(id)];
}

} // namespace Quorvane
