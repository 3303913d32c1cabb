#pragma once

#include "MIDI/MidiDevice.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Quorvane {

// A named set of MIDI ports, such as the engine's "External MIDI": messages
// from any member reach the group's MIDI listeners (with the member as the
// context's source), SendMessage goes out of every member with an output,
// and members joining and leaving (hot-plug) are reported to the group's
// device listeners.
//
// Thread-safe. Listener callbacks run on the thread that delivered the
// message or changed the membership, without the member list locked: a
// listener may send through the group and add or remove listeners. It must
// not add or remove members from inside a callback. After a Remove...
// call returns, the removed listener is not being called any more (unless
// it removed itself from inside its own callback).
class MidiDeviceGroup : private MidiInputDevice::Listener {
public:
    static constexpr const char* kExternalMidiName = "External MIDI";

    class DeviceListener {
    public:
        virtual ~DeviceListener() = default;
        virtual void MidiDeviceAdded(MidiDeviceGroup& group, MidiDevice& device) = 0;
        virtual void MidiDeviceRemoved(MidiDeviceGroup& group, MidiDevice& device) = 0;
    };

    explicit MidiDeviceGroup(std::string name);
    ~MidiDeviceGroup() override;

    MidiDeviceGroup(const MidiDeviceGroup&) = delete;
    MidiDeviceGroup& operator=(const MidiDeviceGroup&) = delete;

    const std::string& GetName() const { return mName; }

    // Adds a member. False (nothing reported) for null or when a member with
    // the same port id is already there.
    bool AddDevice(std::shared_ptr<MidiDevice> device);
    // Removes the member with `portId`; false when there is none. When it
    // returns, the group sends nothing more to that device.
    bool RemoveDevice(const std::string& portId);
    // Removes every member (each one reported).
    void RemoveAllDevices();

    std::shared_ptr<MidiDevice> FindDevice(const std::string& portId) const;
    std::vector<std::shared_ptr<MidiDevice>> GetDevices() const;
    std::size_t GetDeviceCount() const;

    // Sends `message` out of every member that has an output. Not for the
    // audio threads. Returns the number of members that took it. The member
    // list is not locked while a port waits for room, so other senders,
    // lookups and additions go on meanwhile; a removal waits for the sends
    // in progress.
    int SendMessage(const MidiMessage& message);

    // Receivers of the members' messages.
    void AddMidiListener(MidiInputDevice::Listener* listener);
    void RemoveMidiListener(MidiInputDevice::Listener* listener);

    void AddDeviceListener(DeviceListener* listener);
    void RemoveDeviceListener(DeviceListener* listener);

private:
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override;
    void ReportAdded(MidiDevice& device);
    void ReportRemoved(MidiDevice& device);
    void CompactListeners();

    const std::string mName;

    mutable std::mutex mDevicesMutex;   // members
    std::vector<std::shared_ptr<MidiDevice>> mDevices;
    // Shared by the sends in progress; a removal takes it alone once, so
    // that no send to the removed member is still under way when it returns.
    std::shared_mutex mSendMutex;

    std::mutex mMembershipMutex;        // orders additions, removals and their reports
    std::recursive_mutex mListenersMutex;  // held during callbacks
    std::vector<MidiInputDevice::Listener*> mMidiListeners;  // null: removed during a callback
    std::vector<DeviceListener*> mDeviceListeners;           // likewise
    int mCallbackDepth = 0;
};

} // namespace Quorvane
