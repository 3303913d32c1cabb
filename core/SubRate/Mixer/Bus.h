#pragma once

#include "Bank/Performance.pb.h"
#include "Parameter/StringParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Mixer/MixerPerformance.h"

namespace Quorvane {

class BusList;

// One of a performance's buses, an internal sum that tracks can send to. The
// bus list creates it, named by its list position. It takes the lowest free
// bus number (0 to 3) from its list when it is built and gives it back when
// it is destroyed; the number names the bus's audio buffer in route codes
// and stays while the bus exists, wherever it moves in the list. Its "Name"
// is the user's text, empty at first.
//
// Stored as Performance.Bus: `name` holds "Name". Bus numbers are not
// stored: a performance that is read hands them out again in list order.
//
// Threads: control side under the object-tree lock; GetBusNumber also on the
// sub-rate side.
class Bus : public TypedStorableObjectBase<ZarnProtocolMessage::Performance_Bus, ServerObject> {
public:
    static constexpr int kNoBusNumber = -1;

    // `name` must outlive the bus; `owner` (null for a bus by itself, which
    // takes no number) hands out the number.
    Bus(const char* name, BusList* owner);
    // The selectors that select the bus forget it, then the number goes back
    // to the list.
    ~Bus() override;

    // The nested message's name within its package.
    const char* GetStorageTypeName() override { return "Performance.Bus"; }
    void Store(Message& message) const override;
    void Recall(const Message& message) override;

    // 0 to 3, or kNoBusNumber when all four numbers were taken.
    int GetBusNumber() const { return mBusNumber; }
    BusList* GetOwner() const { return mOwner; }
    StringParameter& GetNameParameter() { return mName; }
    const StringParameter& GetNameParameter() const { return mName; }
    // The selectors whose value selects this bus.
    MixerSignalUserList& GetUserList() { return mUserList; }

private:
    BusList* const mOwner;
    const int mBusNumber;
    StringParameter mName;
    MixerSignalUserList mUserList;
};

} // namespace Quorvane
