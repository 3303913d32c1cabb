#pragma once

#include "Parameter/LinkedValueGroup.h"
#include "Parameter/LinkedValueObject.h"

namespace ZarnProtocolMessage {
class DiscreteRange;
class FloatDiscreteRange;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class ParameterDescriptor;

// A minimum and a maximum of one descriptor, kept in order while linking is
// on: raising the minimum above the maximum stops at the maximum, lowering
// the maximum below the minimum stops at the minimum. A value that is not an
// int counts as 0 in that comparison. The owner names the two values
// ("Bottom Key"/"Top Key" and the like) through AddValueParameters; until
// then the range has no children.
class DiscreteRange : public LinkedValueGroup {
public:
    explicit DiscreteRange(const char* name = "") : LinkedValueGroup(name) {}

    void ConstrainLinkedValue(Object* child, ParameterValue& newValue) override;
    void LinkedValueChanged(Object* child) override {}

    // Minimum := the descriptor's GetMinimumInt and maximum := its
    // GetMaximumInt (DIRECT), each losing its modulations; not linked.
    virtual void ResetToDescriptorRange();
    // Reads both values (and their modulations) with linking off. A value
    // missing from the message, or a message that is the default instance,
    // gives that end the descriptor's limit without modulations.
    virtual void Recall(const ZarnProtocolMessage::DiscreteRange& message);
    virtual void Recall(const ZarnProtocolMessage::FloatDiscreteRange& message);

    // Appends the two values with `descriptor` (the dummy for null), the
    // minimum at the descriptor's minimum, the maximum at its maximum, both
    // enabled. The names are not copied.
    void AddValueParameters(const char* minName, const char* maxName, ParameterDescriptor* descriptor);
    // Writes both values (created in the message).
    void Store(ZarnProtocolMessage::DiscreteRange& message);

    LinkedValueObject& GetMinimum() { return mMinimum; }
    LinkedValueObject& GetMaximum() { return mMaximum; }

protected:
    // v := the descriptor's GetMinimumInt (or GetMaximumInt) with DIRECT, then
    // its modulations are deleted.
    static void ResetToLimit(LinkedValueObject& value, bool maximum);

    LinkedValueObject mMinimum;
    LinkedValueObject mMaximum;

private:
    template <class Message>
    void RecallEnds(const Message& message);
};

} // namespace Quorvane
