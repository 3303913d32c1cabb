#pragma once

#include "Bank/Arpeggiator.pb.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// "Scan Zone" of an arpeggiator: the keys and velocities it takes into the
// arpeggio; keys outside it sound directly. Children in order: "Key Bottom"
// (0), "Key Top" (127), "Velocity Bottom" (0), "Velocity Top" (127).
//
// Stored as the message `ArpeggiatorScanZoneParams`: every field written;
// an absent field reads as its wrapper's default instance (value 0).
//
// Threads: control side under the object-tree lock; the values are
// lock-free reads for the sub-rate pass.
class ArpeggiatorScanZoneParams
    : public TypedStorableObjectBase<ZarnProtocolMessage::ArpeggiatorScanZoneParams, ServerObject> {
public:
    using Message = ZarnProtocolMessage::ArpeggiatorScanZoneParams;

    ArpeggiatorScanZoneParams();
    ~ArpeggiatorScanZoneParams() override;

    void Store(Message& message) const override;
    void Recall(const Message& message) override;

    IntParameter& GetKeyBottom() { return mKeyBottom; }
    IntParameter& GetKeyTop() { return mKeyTop; }
    IntParameter& GetVelocityBottom() { return mVelocityBottom; }
    IntParameter& GetVelocityTop() { return mVelocityTop; }

private:
    IntParameter mKeyBottom;
    IntParameter mKeyTop;
    IntParameter mVelocityBottom;
    IntParameter mVelocityTop;
};

} // namespace Quorvane
