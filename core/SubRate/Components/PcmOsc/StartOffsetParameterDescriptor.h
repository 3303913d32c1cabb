#pragma once

#include <string>

#include "Parameter/Descriptors/IntParameterDescriptor.h"

namespace Quorvane {

class MultiSampleBase;

// The start-offset choice of a velocity zone ("Start Offset", "Alternate
// Start Offset"): 0 the normal start, 1 to 6 the additional start points, 7
// legato, 8 loop only (the choices of SampleBase::GetStartOffset). Which
// choices exist depends on the zone's multisample (UpdateFromMultiSample):
// with n = its start-offset count, 8 exists from n >= 1, 7 from n >= 2 and
// 1 .. min(6, n - 2) from n >= 3. Before any multisample has been applied
// (and after null) every choice counts as valid, so that a zone whose bank is
// not loaded keeps the offsets it read. Texts are ordinals in playing order ("Off",
// "1st", "2nd", ...).
//
// Stored as MultiSampleSet.VelocityZone.StartOffset: 0 <-> 0, 7 <-> 1
// (legato), 8 <-> 2 (loop only), k <-> 9 + k for 1 to 6; reading also takes
// 16 as 7, and any other stored number as 0.
//
// One descriptor per zone. UpdateFromMultiSample runs on the control side
// under the object-tree write lock; the queries read two ints and are safe
// from any thread.
class StartOffsetParameterDescriptor : public IntParameterDescriptor {
public:
    static constexpr int kLegato = 7;
    static constexpr int kLoopOnly = 8;

    StartOffsetParameterDescriptor();

    // Which choices exist, from the multisample's start-offset count (null:
    // no multisample to check against). Does not tell listeners: the zone does that after
    // fixing its values.
    void UpdateFromMultiSample(const MultiSampleBase* multiSample);
    // The start-offset count the choices were last made from.
    int GetStartOffsetCount() const { return mCount; }
    // min(6, n - 2) for n >= 3, else 0.
    int GetAdditionalChoiceCount() const;
    bool HasLegato() const { return mCount >= 2; }
    bool HasLoopOnly() const { return mCount >= 1; }

    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return kLoopOnly; }
    // An INT that is 0, or a choice that exists; without a multisample any
    // INT 0 .. 8.
    bool IsValidValue(const ParameterValue& value) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;

    // The stored number of a choice and back (see the class comment); plain
    // functions for the zone's messages.
    static int ToStored(int choice);
    static int FromStored(int stored);

private:
    int mCount = 0;
    bool mHasMultiSample = false;
};

} // namespace Quorvane
