/*
 * Registers the four limits of a scan zone as child parameters and moves them to and from their
 * protobuf message. The constructor binds each one to a shared value descriptor and a default,
 * after which Store and Recall pair the same four parameters with the same four message fields, so
 * a limit added here needs a line in all three places.
 */
#include "Bank/ArpeggiatorScanZoneParams.h"

#include "Parameter/Catalogue/ArpeggiatorDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    // The catalogue's descriptors are constant after static initialisation;
    // parameters hold them through non-const pointers.
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

} // namespace

ArpeggiatorScanZoneParams::ArpeggiatorScanZoneParams() : TypedStorableObjectBase("Scan Zone")
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const ArpeggiatorDescriptors& arp = GetArpeggiatorDescriptors();
    // The defaults are the two ends of the 7-bit MIDI range, so a new zone is as wide as it can
    // be.
    AddParameter(&mKeyBottom, "Key Bottom", Use(shared.standardMidiKey), Int(0));
    AddParameter(&mKeyTop, "Key Top", Use(shared.standardMidiKey), Int(127));
    AddParameter(&mVelocityBottom, "Velocity Bottom", Use(arp.velocity), Int(0));
    AddParameter(&mVelocityTop, "Velocity Top", Use(arp.velocity), Int(127));
}

ArpeggiatorScanZoneParams::~ArpeggiatorScanZoneParams() = default;

void ArpeggiatorScanZoneParams::Store(Message& message) const
{
    // StoreValue changes nothing; it is not const only by its signature.
    auto& self = const_cast<ArpeggiatorScanZoneParams&>(*this);
    self.mKeyBottom.StoreValue(*message.mutable_scan_zone_key_bottom());
    self.mKeyTop.StoreValue(*message.mutable_scan_zone_key_top());
    self.mVelocityBottom.StoreValue(*message.mutable_scan_zone_velocity_bottom());
    self.mVelocityTop.StoreValue(*message.mutable_scan_zone_velocity_top());
}

void ArpeggiatorScanZoneParams::Recall(const Message& message)
{
    // A message without scan_zone_key_top gives the field's default instance, so the limit becomes
    // 0 rather than the 127 set by the constructor.
    mKeyBottom.RecallValue(message.scan_zone_key_bottom());
    mKeyTop.RecallValue(message.scan_zone_key_top());
    mVelocityBottom.RecallValue(message.scan_zone_velocity_bottom());
    mVelocityTop.RecallValue(message.scan_zone_velocity_top());
}

} // namespace Quorvane
