/*
 * Translates a zone's start-offset choice, an int from 0 to 8, into its stored number and its
 * display text, and judges whether it is valid. UpdateFromMultiSample caches a count, and validity
 * and text are worked out from that cached count. The storage conversion is static and ignores the
 * count, so a choice survives saving and loading even when the current multisample does not offer
 * it.
 */
#include "SubRate/Components/PcmOsc/StartOffsetParameterDescriptor.h"

#include <algorithm>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Parameter/Descriptors/ParameterStorageConverter.h"

namespace Quorvane {

namespace {

using StoredOffset = ZarnProtocolMessage::MultiSampleSet::VelocityZone;

// Choices 7 and 8 belong to legato and loop only, so a larger number here would collide with them.
constexpr int kAdditionalChoices = 6;

class StartOffsetStorageConverter final : public ParameterStorageConverter {
public:
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override
    {
        return ParameterValue(std::int32_t{StartOffsetParameterDescriptor::ToStored(GetIntOrZero(value))});
    }
    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override
    {
        return ParameterValue(std::int32_t{StartOffsetParameterDescriptor::FromStored(GetIntOrZero(stored))});
    }
};

// The converter has no state, so one instance serves all descriptors; the local static is built on
// first use, before its address reaches the base constructor.
const StartOffsetStorageConverter& GetStartOffsetStorageConverter()
{
    static const StartOffsetStorageConverter converter;
    return converter;
}

// The largest number passed in is 8, from six additional choices plus 2, so the default suffix is
// enough.
std::string Ordinal(int n)
{
    switch (n) {
    case 1:
        return "1st";
    case 2:
        return "2nd";
    case 3:
        return "3rd";
    default:
        return std::to_string(n) + "th";
    }
}

} // namespace

StartOffsetParameterDescriptor::StartOffsetParameterDescriptor()
    : IntParameterDescriptor("MultiSample Set Velocity Zone Start Offset", nullptr, &GetStartOffsetStorageConverter())
{
}

void StartOffsetParameterDescriptor::UpdateFromMultiSample(const MultiSampleBase* multiSample)
{
    mHasMultiSample = multiSample != nullptr;
    // Null and an empty multisample both give 0; mHasMultiSample tells them apart, since
    // IsValidValue accepts 0 to 8 for the first but only 0 for the second.
    mCount = multiSample != nullptr ? std::max(0, multiSample->GetStartOffsetCount()) : 0;
}

int StartOffsetParameterDescriptor::GetAdditionalChoiceCount() const
{
    // Two of the count go to legato and loop only: a count of 5 leaves 3 additional choices, and a
    // count of 10 gives 6.
    return mCount >= 3 ? std::min(kAdditionalChoices, mCount - 2) : 0;
}

bool StartOffsetParameterDescriptor::IsValidValue(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT)
        return false;
    const int choice = value.GetAsInt();
    if (choice < 0 || choice > kLoopOnly)
        return false;
    // Nothing to check against: a zone whose bank is missing keeps what it
    // read, and its multisample decides once it is there.
    if (choice == 0 || !mHasMultiSample)
        return true;
    if (choice == kLegato)
        return HasLegato();
    if (choice == kLoopOnly)
        return HasLoopOnly();
    return choice >= 1 && choice <= GetAdditionalChoiceCount();
}

std::string StartOffsetParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    const int choice = std::clamp(GetIntOrZero(value), 0, kLoopOnly);
    const int additional = GetAdditionalChoiceCount();
    if (choice >= 1 && choice <= kAdditionalChoices)
        return Ordinal(choice);
    if (choice == kLegato) {
        // Legato and loop only are numbered after the additional choices: with a count of 5 they
        // read "4th" and "5th".
        if (additional > 0)
            return Ordinal(additional + 1);
        return HasLegato() ? "1st" : "Off";
    }
    if (choice == kLoopOnly) {
        if (additional > 0)
            return Ordinal(additional + 2);
        // With a count of 2 legato is "1st" and loop only "2nd"; with a count of 1 loop only moves
        // up to "1st".
        if (HasLegato())
            return "2nd";
        return HasLoopOnly() ? "1st" : "Off";
    }
    return "Off";
}

int StartOffsetParameterDescriptor::ToStored(int choice)
{
    if (choice == kLegato)
        return StoredOffset::START_OFFSET_LEGATO;
    if (choice == kLoopOnly)
        return StoredOffset::START_OFFSET_LOOP_ONLY;
    if (choice >= 1 && choice <= kAdditionalChoices)
        return StoredOffset::START_OFFSET_FIRST_ADDITIONAL + choice - 1;
    return StoredOffset::START_OFFSET_NORMAL;
}

int StartOffsetParameterDescriptor::FromStored(int stored)
{
    if (stored == StoredOffset::START_OFFSET_LEGATO)
        return kLegato;
    if (stored == StoredOffset::START_OFFSET_LOOP_ONLY)
        return kLoopOnly;
    // The additional block's seventh number reads as legato.
    const int first = StoredOffset::START_OFFSET_FIRST_ADDITIONAL;
    // The upper bound is inclusive to let that seventh number in: 16 - 10 + 1 gives 7, which is
    // kLegato. ToStored writes it back as 1, so the stored number changes on the next save.
    if (stored >= first && stored <= first + kAdditionalChoices)
        return stored - first + 1;
    return 0;
}

} // namespace Quorvane
