#pragma once

#include <atomic>

#include "Bank/Arpeggiator.pb.h"
#include "Bank/ArpeggiatorSlotBase.h"
#include "Bank/ArpeggiatorTarget.h"
#include "Parameter/DynamicTypedObject.h"
#include "Storage/TypeChangeAction.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

class ArpeggiatorSlot;

// The kinds of arpeggiator a track's slot can hold ("Arpeggiator Type").
enum class DynamicArpeggiatorType : int {
    Off = 0,
    Standard = 1,
};

using DynamicArpeggiatorSlot = DynamicTypedObject<ArpeggiatorSlotBase, DynamicArpeggiatorType, TypeChangeAction>;

// The arpeggiator slot of an instrument track, named "Arpeggiator": "Type"
// ("Off" or "Standard") selects the content "Object", a bare
// ArpeggiatorSlotBase that lets everything through for "Off" and an
// ArpeggiatorSlot for "Standard". The track implements ArpeggiatorTarget
// (its concrete class derives from this one); a type change replaces the
// content while the sub-rate pass is paused, and a new "Standard" content
// starts active when the track's performance is active.
//
// Stored as the message `DynamicArpeggiator`: "Off" writes nothing,
// "Standard" writes the slot into `arpeggiator_standard`. Read: the case of
// the oneof sets "Type" (`arpeggiator_note_repeat` and no case read as
// "Off"); for "Standard" the slot reads `arpeggiator_standard`.
//
// Threads: control side under the object-tree lock; IsArpeggiatorEnabled is
// a lock-free read for the sub-rate pass.
class DynamicArpeggiator
    : public TypedStorableObjectBase<ZarnProtocolMessage::DynamicArpeggiator, DynamicArpeggiatorSlot>,
      public ArpeggiatorTarget {
public:
    using Message = ZarnProtocolMessage::DynamicArpeggiator;

    explicit DynamicArpeggiator(const char* name = "Arpeggiator");
    ~DynamicArpeggiator() override;

    // A bare slot for "Off", an ArpeggiatorSlot bound to this target for
    // "Standard"; null for any other kind.
    ArpeggiatorSlotBase* CreateObject(int type) override;

    void Store(Message& message) const override;
    void Recall(const Message& message) override;

    // True when the type is "Standard" and its "Enable" is on (the
    // vector-envelope pool asks when it chooses what a new voice follows).
    bool IsArpeggiatorEnabled();

    // The content's ReleaseAllNotes (sub-rate pass; the performance's
    // release of every note).
    void ReleaseAllNotes(bool forgetHeldKeys);

    // The content as the sub-rate pass drives it; never null once built.
    ArpeggiatorSlotBase* GetSlot() const { return GetObject(); }
    // The content when it is a "Standard" one; null otherwise.
    ArpeggiatorSlot* GetStandardSlot() const;

    // The track's sounding-performance slot (0 or 1), handed to the current
    // and every later "Standard" content.
    void SetSoundingSlot(int slot);

protected:
    void AttachObject(ArpeggiatorSlotBase* newObject) override;

private:
    std::atomic<int> mSoundingSlot{0};
};

} // namespace Quorvane
