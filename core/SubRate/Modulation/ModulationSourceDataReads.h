#pragma once

#include <cstdint>
#include <cstring>

#include "Engine/Context/Float4.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane {

// The ModulationSourceData reads that the modulation sources make on every
// modulated value, answered without a virtual call for the two engine
// implementations (a voice vector and a channel's values; by their Layout)
// and through the virtual accessors for any other. Each answers exactly what
// the accessor of the same name answers. Each read also takes a
// SoundingVoiceVector as such, with no layout test: the readers templated
// on the data's type (ModulationSourceData or SoundingVoiceVector) read a
// vector that way once its layout is known.
//
// Audio side: plain reads, no lock, no allocation, no system call.
namespace SourceDataReads {

inline Int4 LoadLanes(const std::int32_t* lanes)
{
    Int4Native value;
    static_assert(sizeof(value) == 4 * sizeof(std::int32_t));
    std::memcpy(&value, lanes, sizeof(value));
    return Int4(value);
}

inline const SoundingVoiceVector& AsVector(const ModulationSourceData& data)
{
    return static_cast<const SoundingVoiceVector&>(data);
}

inline const ChannelValues& AsChannel(const ModulationSourceData& data)
{
    return static_cast<const ChannelValues&>(data);
}

// GetChannelValues.
inline const ChannelValues* ChannelValuesOf(const SoundingVoiceVector& vector)
{
    const VoiceVectorOwner* owner = vector.GetOwner();
    if (owner == nullptr || owner->channelValues == nullptr) [[unlikely]]
        return nullptr;
    const ModulationSourceData& channel = *owner->channelValues;
    if (channel.GetLayout() != ModulationSourceData::Layout::kChannelValues) [[unlikely]]
        return channel.GetChannelValues();
    return &AsChannel(channel);
}

inline const ChannelValues* ChannelValuesOf(const ModulationSourceData& data)
{
    switch (data.GetLayout()) {
    case ModulationSourceData::Layout::kChannelValues:
        return &AsChannel(data);
    case ModulationSourceData::Layout::kVoiceVector:
        return ChannelValuesOf(AsVector(data));
    default:
        return data.GetChannelValues();
    }
}

// GetVelocities.
inline Int4 VelocitiesOf(const SoundingVoiceVector& vector)
{
    return LoadLanes(vector.GetVelocityLanes());
}

inline Int4 VelocitiesOf(const ModulationSourceData& data)
{
    switch (data.GetLayout()) {
    case ModulationSourceData::Layout::kVoiceVector:
        return LoadLanes(AsVector(data).GetVelocityLanes());
    case ModulationSourceData::Layout::kChannelValues:
        return Int4(AsChannel(data).lastVelocity);
    default:
        return data.GetVelocities();
    }
}

// GetReleaseVelocities.
inline Int4 ReleaseVelocitiesOf(const SoundingVoiceVector& vector)
{
    return LoadLanes(vector.GetReleaseVelocityLanes());
}

inline Int4 ReleaseVelocitiesOf(const ModulationSourceData& data)
{
    switch (data.GetLayout()) {
    case ModulationSourceData::Layout::kVoiceVector:
        return LoadLanes(AsVector(data).GetReleaseVelocityLanes());
    case ModulationSourceData::Layout::kChannelValues:
        return Int4(AsChannel(data).lastReleaseVelocity);
    default:
        return data.GetReleaseVelocities();
    }
}

// The four lanes of GetVelocities (`release` false) or of
// GetReleaseVelocities (true): the vector's own lane copies, else the
// lanes written into `scratch`.
inline const std::int32_t* VelocityLanesOf(const SoundingVoiceVector& vector, bool release, std::int32_t (&)[4])
{
    return release ? vector.GetReleaseVelocityLanes() : vector.GetVelocityLanes();
}

inline const std::int32_t* VelocityLanesOf(const ModulationSourceData& data, bool release,
                                           std::int32_t (&scratch)[4])
{
    if (data.GetLayout() == ModulationSourceData::Layout::kVoiceVector)
        return release ? AsVector(data).GetReleaseVelocityLanes() : AsVector(data).GetVelocityLanes();
    const Int4Native lanes = (release ? ReleaseVelocitiesOf(data) : VelocitiesOf(data)).GetNative();
    std::memcpy(scratch, &lanes, sizeof(scratch));
    return scratch;
}

// GetNoteNumbers.
inline Int4 NoteNumbersOf(const SoundingVoiceVector& vector)
{
    return LoadLanes(vector.GetNotes());
}

inline Int4 NoteNumbersOf(const ModulationSourceData& data)
{
    switch (data.GetLayout()) {
    case ModulationSourceData::Layout::kVoiceVector:
        return LoadLanes(AsVector(data).GetNotes());
    case ModulationSourceData::Layout::kChannelValues:
        return Int4(AsChannel(data).lastNote);
    default:
        return data.GetNoteNumbers();
    }
}

// GetPerChannelFlag.
inline bool PerChannelFlagOf(const SoundingVoiceVector&)
{
    return false;
}

inline bool PerChannelFlagOf(const ModulationSourceData& data)
{
    switch (data.GetLayout()) {
    case ModulationSourceData::Layout::kVoiceVector:
        return false;
    case ModulationSourceData::Layout::kChannelValues:
        return AsChannel(data).perChannelFlag;
    default:
        return data.GetPerChannelFlag();
    }
}

// GetVoiceVector.
inline SoundingVoiceVector* VoiceVectorOf(const SoundingVoiceVector& vector)
{
    return const_cast<SoundingVoiceVector*>(&vector);
}

inline SoundingVoiceVector* VoiceVectorOf(const ModulationSourceData& data)
{
    switch (data.GetLayout()) {
    case ModulationSourceData::Layout::kVoiceVector:
        return const_cast<SoundingVoiceVector*>(&AsVector(data));
    case ModulationSourceData::Layout::kChannelValues:
        return nullptr;
    default:
        return data.GetVoiceVector();
    }
}

// The data itself (a vector as its base), for the virtual calls.
inline const ModulationSourceData& AsData(const ModulationSourceData& data)
{
    return data;
}

} // namespace SourceDataReads

} // namespace Quorvane
