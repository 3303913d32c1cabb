#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationSourceDataReads.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

// The per-channel sources, ids 4 to 255: one object per process whose
// sources read the channel values of the data they are given (a voice
// vector reads its channel's). Created on first use (the control side: every
// ModulationContext creates it when built) and registered with the shutdown
// registry; its destruction clears the global pointer.
//
// Held in this order: 119 unipolar controller sources (CC 1..119, ids
// 5..123), 119 bipolar ones (ids 124..242), pitch bend, aftertouch, poly
// aftertouch, gate, gate + damper, note-on trigger, note-on trigger +
// damper, note number, velocity, release velocity, exp. velocity, program
// note count and program voice count.
//
// Values (c(x) = x / 128 for x <= 64, else 1 + (x - 127) / 126):
// unipolar CC n: not received, the controller table's unipolar default,
// else c(value) (CC 1, 16, 17: c(high-resolution value)); bipolar CC n: not
// received, the table's bipolar default, else -1 below 1 and (v - 64) / 63;
// pitch bend as stored; aftertouch c(pressure); poly aftertouch c(pressure
// of the lane's note); gate and trigger flags 1 or 0; note number
// (note - 60) / 60; velocity c(v); release velocity 2 c(v); exp. velocity
// the velocity gain table at v; the counts 0.01 × max(count - 1, 0) of the
// channel's held notes and sounding voices. Data without channel values
// reads the defaults (controllers) or zeros.
class ChannelModulationSources final : public DeletedAtShutdown {
public:
    static constexpr int kControllerSourceCount = 119;

    static ChannelModulationSources& GetInstance();
    // Null when not created (audio side: never creates).
    static ChannelModulationSources* Find() { return sInstance.load(std::memory_order_acquire); }

    // The source of a channel id 5..255; null for 4 and for other ids.
    ModulationSource* GetSource(int id) const;

    // The curve c(x) of the table above.
    static float UnipolarCurve(float x) { return x <= 64.0f ? x * (1.0f / 128.0f) : 1.0f + (x - 127.0f) / 126.0f; }

    // Whether `source` is one of this set's sources (none of them is ever of
    // category Off). Audio side.
    bool Owns(const ModulationSource* source) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(source);
        return address >= mBegin && address < mEnd;
    }
    // source.GetValue(data, 0) for one of this set's sources (they have one
    // output; their kind is one of the channel kinds), the controllers and
    // the note and velocity sources inline. `Data` is ModulationSourceData
    // or SoundingVoiceVector (a vector known as one). Audio side.
    template <class Data>
    static Float4 ReadValue(const ModulationSource& source, const Data& data);

    // UnipolarCurve and the velocity curve (Curve) at the whole values
    // 0..127, computed by those formulas, so that a look-up gives the same
    // value.
    static constexpr int kCurveTableSize = 128;
    static const std::array<float, kCurveTableSize> sUnipolarCurveTable;
    static const std::array<float, kCurveTableSize> sVelocityCurveTable;
    // c(x) lane by lane, with four-lane arithmetic.
    static Float4 Curve(Float4 x)
    {
        return Select(CompareGreater(x, Float4(64.0f)), Float4(1.0f) + (x - Float4(127.0f)) / Float4(126.0f),
                      x / Float4(128.0f));
    }
    // The velocity curve of four lanes: looked up when all four are in
    // 0..127.
    static Float4 VelocityCurve(const std::int32_t* lanes)
    {
        const auto* v = reinterpret_cast<const std::uint32_t*>(lanes);
        if ((v[0] | v[1] | v[2] | v[3]) >= static_cast<std::uint32_t>(kCurveTableSize))
            return ComputedVelocityCurve(lanes);
        const float* table = sVelocityCurveTable.data();
        return Float4(table[v[0]], table[v[1]], table[v[2]], table[v[3]]);
    }
    // Curve of the four lanes, computed (any values).
    static Float4 ComputedVelocityCurve(const std::int32_t* lanes);
    // A vector's velocity lanes through the velocity curve (value 0) and
    // the exp. velocity table (value 1), derived again only when its lanes
    // changed. Audio side.
    static const SoundingVoiceVector::VelocityDerivedLanes& VelocityDerivedLanesOf(const SoundingVoiceVector& vector)
    {
        SoundingVoiceVector::VelocityDerivedLanes& derived = vector.GetVelocityDerivedLanes();
        const Int4 lanes = Int4::Load(vector.GetVelocityLanes());
        if (CompareEqual(lanes, Int4::Load(derived.velocities)).SignBits() != 0xFu) [[unlikely]]
            DeriveVelocityLanes(vector);
        return derived;
    }
    // The two derived values, in the order of their kinds.
    static constexpr int kDerivedVelocityCurve = 0;
    static constexpr int kDerivedExpVelocity = 1;
    // Whether `kind` is kVelocity or kExpVelocity (adjacent kinds).
    static bool IsVelocityKind(ModulationSource::Kind kind)
    {
        return static_cast<unsigned>(kind) - static_cast<unsigned>(ModulationSource::Kind::kVelocity) < 2u;
    }
    // ReadValue of a source of either velocity kind: for a vector its
    // derived lanes, with no test of the kind between the two.
    template <class Data>
    static Float4 ReadVelocityKind(const ModulationSource& source, const Data& data);

    template <bool kBipolar>
    class Controller;
    class NoteNumber;
    class Velocity;
    class ReleaseVelocity;
    class ExpVelocity;
    class NoteCount;
    class VoiceCount;

    // Deleted by the shutdown registry (or directly); clears the global
    // pointer, so the next GetInstance builds a new set.
    ~ChannelModulationSources() override;

private:
    ChannelModulationSources();

    // Derives a vector's VelocityDerivedLanes from its velocity lanes.
    static void DeriveVelocityLanes(const SoundingVoiceVector& vector);

    struct Sources;
    std::unique_ptr<Sources> mSources;
    std::array<ModulationSource*, 256> mById{};
    // The address range of *mSources.
    std::uintptr_t mBegin = 0;
    std::uintptr_t mEnd = 0;

    static std::atomic<ChannelModulationSources*> sInstance;
};

// Unipolar or bipolar controller n (1..119).
template <bool kBipolar>
class ChannelModulationSources::Controller final : public ModulationSource {
public:
    Controller() : ModulationSource(mText, kBipolar ? Kind::kBipolarController : Kind::kUnipolarController) {}

    // Controller n (display name included); control side, before any read.
    void Set(int controller);

    Float4 GetValue(const ModulationSourceData& data, int) const override { return Read(data); }
    bool IsAvailable(const ModulationSourceData& data) const override
    {
        const ChannelValues* channel = SourceDataReads::ChannelValuesOf(data);
        return channel != nullptr && channel->controllerReceived[static_cast<std::size_t>(mController)] != 0;
    }

    template <class Data>
    [[gnu::always_inline]] Float4 Read(const Data& data) const
    {
        const ChannelValues* channel = SourceDataReads::ChannelValuesOf(data);
        const auto controller = static_cast<std::size_t>(mController);
        if (channel == nullptr || channel->controllerReceived[controller] == 0)
            return GetDefault();
        const int value = channel->controllerValues[controller];
        if (kBipolar)
            return Float4(value < 1 ? -1.0f : static_cast<float>(value - 64) / 63.0f);
        if (mHighResolution < 0)
            return Float4(value < kCurveTableSize ? sUnipolarCurveTable[static_cast<std::size_t>(value)]
                                                  : UnipolarCurve(static_cast<float>(value)));
        // A whole high-resolution value (a 7-bit controller) is looked up.
        const double high = channel->highResolution[static_cast<std::size_t>(mHighResolution)];
        const auto whole = static_cast<std::uint32_t>(value);
        if (high == static_cast<double>(whole))
            return Float4(sUnipolarCurveTable[whole]);
        return Float4(UnipolarCurve(static_cast<float>(high)));
    }

private:
    // The controller table's default of the controller (not received).
    Float4 GetDefault() const;

    char mText[32] = {};
    std::int8_t mController = 0;
    // Index into ChannelValues::highResolution; -1 for none.
    std::int8_t mHighResolution = -1;
};

// Id 245 "Note Number": (note - 60) / 60.
class ChannelModulationSources::NoteNumber final : public ModulationSource {
public:
    NoteNumber() : ModulationSource("Note Number", Kind::kNoteNumber) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override { return Read(data); }
    template <class Data>
    static Float4 Read(const Data& data)
    {
        return (SourceDataReads::NoteNumbersOf(data).ToFloat() - Float4(60.0f)) / Float4(60.0f);
    }
};

// "Velocity": c(v).
class ChannelModulationSources::Velocity final : public ModulationSource {
public:
    Velocity() : ModulationSource("Velocity", Kind::kVelocity) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override { return Read(data); }
    template <class Data>
    static Float4 Read(const Data& data)
    {
        std::int32_t scratch[4];
        return VelocityCurve(SourceDataReads::VelocityLanesOf(data, false, scratch));
    }
    static Float4 Read(const SoundingVoiceVector& vector)
    {
        return Float4::Load(VelocityDerivedLanesOf(vector).values[kDerivedVelocityCurve]);
    }
};

// "Release Velocity": 2 c(v).
class ChannelModulationSources::ReleaseVelocity final : public ModulationSource {
public:
    ReleaseVelocity() : ModulationSource("Release Velocity", Kind::kReleaseVelocity) {}
    Float4 GetValue(const ModulationSourceData& data, int) const override { return Read(data); }
    template <class Data>
    static Float4 Read(const Data& data)
    {
        std::int32_t scratch[4];
        return VelocityCurve(SourceDataReads::VelocityLanesOf(data, true, scratch)) * Float4(2.0f);
    }
};

// "Exp.Velocity": the velocity gain table at v (clamped to 0..127).
class ChannelModulationSources::ExpVelocity final : public ModulationSource {
public:
    ExpVelocity();
    Float4 GetValue(const ModulationSourceData& data, int) const override { return Read(data); }
    template <class Data>
    Float4 Read(const Data& data) const
    {
        std::int32_t scratch[4];
        return Lookup(mTable, SourceDataReads::VelocityLanesOf(data, false, scratch));
    }
    // `table` at the four velocities `v`, each clamped to 0..127.
    static Float4 Lookup(const float* table, const std::int32_t* v)
    {
        const auto* u = reinterpret_cast<const std::uint32_t*>(v);
        if ((u[0] | u[1] | u[2] | u[3]) < static_cast<std::uint32_t>(kCurveTableSize))
            return Float4(table[u[0]], table[u[1]], table[u[2]], table[u[3]]);
        return Float4(table[Clamp(v[0])], table[Clamp(v[1])], table[Clamp(v[2])], table[Clamp(v[3])]);
    }
    // The same read as derived for the vector (the same table).
    Float4 Read(const SoundingVoiceVector& vector) const
    {
        return Float4::Load(VelocityDerivedLanesOf(vector).values[kDerivedExpVelocity]);
    }

private:
    static std::size_t Clamp(std::int32_t v) { return static_cast<std::size_t>(v < 0 ? 0 : v > 127 ? 127 : v); }
    const float* mTable;
};

template <class Data>
[[gnu::always_inline]] inline Float4 ChannelModulationSources::ReadVelocityKind(const ModulationSource& source,
                                                                                 const Data& data)
{
    if constexpr (std::is_same_v<Data, SoundingVoiceVector>) {
        const unsigned index =
            static_cast<unsigned>(source.GetKind()) - static_cast<unsigned>(ModulationSource::Kind::kVelocity);
        return Float4::Load(VelocityDerivedLanesOf(data).values[index]);
    } else {
        if (source.GetKind() == ModulationSource::Kind::kVelocity)
            return Velocity::Read(data);
        return static_cast<const ExpVelocity&>(source).Read(data);
    }
}

// Conditional branches rather than a jump table: the modulations share
// their code, so one site reads different kinds in turn.
template <class Data>
[[gnu::always_inline]] inline Float4 ChannelModulationSources::ReadValue(const ModulationSource& source,
                                                                          const Data& data)
{
    using Kind = ModulationSource::Kind;
    const Kind kind = source.GetKind();
    if (kind == Kind::kUnipolarController)
        return static_cast<const Controller<false>&>(source).Read(data);
    if (kind == Kind::kVelocity)
        return Velocity::Read(data);
    if (kind == Kind::kNoteNumber)
        return NoteNumber::Read(data);
    if (kind == Kind::kExpVelocity)
        return static_cast<const ExpVelocity&>(source).Read(data);
    if (kind == Kind::kBipolarController)
        return static_cast<const Controller<true>&>(source).Read(data);
    if (kind == Kind::kReleaseVelocity)
        return ReleaseVelocity::Read(data);
    return source.GetValue(SourceDataReads::AsData(data), 0);
}

} // namespace Quorvane
