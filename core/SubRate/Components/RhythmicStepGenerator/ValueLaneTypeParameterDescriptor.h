#pragma once

#include <array>
#include <cstdint>

#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Quorvane {

// The kinds of a value-lane slot, in list order.
enum RhythmicStepGeneratorLaneType : std::int32_t {
    kLaneTypeOff = 0,
    kLaneTypeRV3 = 1,
    kLaneTypeRB7 = 2,
    kLaneTypeSample = 3,
    kLaneTypePitch = 4,
    kLaneTypeStepSequencer = 5,
    kLaneTypeVectorEG = 6,
    kLaneTypeVolume = 7,
    kLaneTypeGate = 8,
    kLaneTypeShape = 9,
    kLaneTypeFixedModPitch = 10,
    kLaneTypeFixedModStepSequencer = 11,
};
inline constexpr int kLaneTypeCount = 12;

// The "Type" descriptor of one value-lane slot ("Lane Types", the twelve
// kind texts), carrying the slot's allowed-kind flags: a value is accepted
// when it is not an integer, when it is 0 (Off), or when it is a kind 1 ..
// 11 whose flag is set. Only Off is allowed when the descriptor is built;
// the lane list sets the flags (RhythmicStepGeneratorLaneList::
// UpdateAllowedLaneTypes). Stored through StorageConverter: kind i is the
// lane oneof case of the table, and a case outside the table reads as Off.
//
// Every slot owns its instance. The flags are written on the control side
// only.
class ValueLaneTypeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    using LaneCase = ZarnProtocolMessage::RhythmicStepGeneratorLane::LaneCase;
    using StorageConverter = TableMappingStorageConverter<LaneCase, RhythmicStepGeneratorLaneType, kLaneTypeCount, 0>;

    ValueLaneTypeParameterDescriptor();

    bool IsValidValue(const ParameterValue& value) const override;

    bool IsTypeAllowed(int type) const;
    void SetTypeAllowed(int type, bool allowed);
    // Every flag at once (flag 0 is always kept set), then the descriptor's
    // listeners hear that its choices changed.
    void SetAllowedTypes(const std::array<bool, kLaneTypeCount>& allowed);

    // The shared converter; its table maps kind i to the oneof case number.
    static const StorageConverter& GetStorageConverter();
    // The kind text of `type` ("Off", "Sample", ...); "" outside 0 .. 11.
    static const char* GetKindText(int type);
    // The oneof case of `type`, and the kind of a stored case (0 for a case
    // outside the table).
    static LaneCase GetCaseOfType(int type);
    static int GetTypeOfCase(int laneCase);

private:
    std::array<bool, kLaneTypeCount> mAllowed{};
};

} // namespace Quorvane
