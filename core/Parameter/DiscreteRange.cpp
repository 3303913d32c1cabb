/*
 * Holds two linked ints in order by cutting an incoming end to the value its sibling holds at that
 * moment. Resets and recalls replace both ends one after the other, so they run under an
 * UnlinkedScope, which keeps the first end from being cut by the sibling's outdated value.
 * AddValueParameters comes first, since it gives the ends the descriptor that supplies their
 * limits.
 */
#include "Parameter/DiscreteRange.h"

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Parameter/DiscreteRange.pb.h"

namespace Quorvane {

namespace {

int IntOf(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

} // namespace

void DiscreteRange::ConstrainLinkedValue(Object* child, ParameterValue& newValue)
{
    const int x = IntOf(newValue);
    if (child == &mMinimum) {
        const int maximum = mMaximum.GetIntValue();
        // With a maximum of 72, a new minimum of 80 becomes 72, while 72 itself passes. A value
        // that is not an int passes unchanged unless 0 would exceed the maximum.
        if (x > maximum)
            newValue = ParameterValue(std::int32_t{maximum});
    } else if (child == &mMaximum) {
        const int minimum = mMinimum.GetIntValue();
        if (x < minimum)
            newValue = ParameterValue(std::int32_t{minimum});
    }
}

void DiscreteRange::ResetToLimit(LinkedValueObject& value, bool maximum)
{
    const ParameterDescriptor* descriptor = value.GetParameterDescriptor();
    value.SetValue(ParameterValue(std::int32_t{maximum ? descriptor->GetMaximumInt() : descriptor->GetMinimumInt()}),
                   DIRECT);
    if (value.GetNumChildren() > 0)
        value.DeleteChildObject(0, value.GetNumChildren(), DIRECT);
}

void DiscreteRange::ResetToDescriptorRange()
{
    UnlinkedScope unlinked(*this);
    ResetToLimit(mMinimum, false);
    ResetToLimit(mMaximum, true);
}

// Both range messages have optional min and max wrappers; an absent
// message (its default instance) or wrapper resets that end to its limit.
template <class Message>
void DiscreteRange::RecallEnds(const Message& message)
{
    // Recalling 20 to 30 over a held 0 to 10 with linking on would cut the new minimum to 10.
    UnlinkedScope unlinked(*this);
    // The address test singles out the shared default instance; a separate empty message gets the
    // same result through has_min and has_max.
    const bool present = &message != &Message::default_instance();
    if (present && message.has_min())
        mMinimum.RecallValue(message.min());
    else
        ResetToLimit(mMinimum, false);
    if (present && message.has_max())
        mMaximum.RecallValue(message.max());
    else
        ResetToLimit(mMaximum, true);
}

void DiscreteRange::Recall(const ZarnProtocolMessage::DiscreteRange& message)
{
    RecallEnds(message);
}

void DiscreteRange::Recall(const ZarnProtocolMessage::FloatDiscreteRange& message)
{
    RecallEnds(message);
}

void DiscreteRange::AddValueParameters(const char* minName, const char* maxName, ParameterDescriptor* descriptor)
{
    const ParameterValue minimum = descriptor ? descriptor->GetMinimumValue() : ParameterValue(std::int32_t{0});
    const ParameterValue maximum = descriptor ? descriptor->GetMaximumValue() : ParameterValue(std::int32_t{0});
    AddParameter(&mMinimum, minName, descriptor, minimum, 1);
    AddParameter(&mMaximum, maxName, descriptor, maximum, 1);
}

void DiscreteRange::Store(ZarnProtocolMessage::DiscreteRange& message)
{
    mMinimum.StoreValue(*message.mutable_min());
    mMaximum.StoreValue(*message.mutable_max());
}

} // namespace Quorvane
