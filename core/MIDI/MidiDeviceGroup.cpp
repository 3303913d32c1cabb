/*
 * Fans messages out to the member ports and passes what they receive, and changes of membership,
 * on to listeners. The group listens to each member itself, so an incoming message goes from the
 * device through HandleMidiMessage to the MIDI listeners. Separate locks cover the member list,
 * sends in progress, membership changes and listeners, so that neither a slow send nor a callback
 * keeps the member list locked.
 */
#include "MIDI/MidiDeviceGroup.h"

#include <algorithm>

namespace Quorvane {

MidiDeviceGroup::MidiDeviceGroup(std::string name)
    : mName(std::move(name))
{
}

MidiDeviceGroup::~MidiDeviceGroup()
{
    // Moving the members out first leaves mDevicesMutex free while they drop their listener, so a
    // callback that asks for the list meanwhile does not wait on it. No removals are reported
    // here.
    std::vector<std::shared_ptr<MidiDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(mDevicesMutex);
        devices.swap(mDevices);
    }
    for (auto& device : devices)
        device->RemoveListener(this);
}

bool MidiDeviceGroup::AddDevice(std::shared_ptr<MidiDevice> device)
{
    if (!device)
        return false;
    // Held until the report is done, so a removal on another thread cannot be reported before this
    // addition. The mutex is not recursive, which is why a callback must not change the
    // membership.
    std::lock_guard<std::mutex> membership(mMembershipMutex);
    {
        std::lock_guard<std::mutex> lock(mDevicesMutex);
        const auto same = std::find_if(mDevices.begin(), mDevices.end(), [&](const auto& member) {
            return member == device || member->GetPortId() == device->GetPortId();
        });
        if (same != mDevices.end())
            return false;
        mDevices.push_back(device);
    }
    device->AddListener(this);
    ReportAdded(*device);
    return true;
}

bool MidiDeviceGroup::RemoveDevice(const std::string& portId)
{
    std::lock_guard<std::mutex> membership(mMembershipMutex);
    std::shared_ptr<MidiDevice> device;
    {
        std::lock_guard<std::mutex> lock(mDevicesMutex);
        const auto it = std::find_if(mDevices.begin(), mDevices.end(),
                                     [&](const auto& member) { return member->GetPortId() == portId; });
        if (it == mDevices.end())
            return false;
        // Keeps the device alive until the report below is done, even if the list held the last
        // reference.
        device = *it;
        // The device leaves the list first: a send that starts later copies a list without it, so
        // waiting once for the sends already running is enough.
        mDevices.erase(it);
    }
    // Sends that took the member list before the removal end first.
    { std::unique_lock<std::shared_mutex> sendsDone(mSendMutex); }
    device->RemoveListener(this);
    ReportRemoved(*device);
    return true;
}

void MidiDeviceGroup::RemoveAllDevices()
{
    // Loops over a copy, since RemoveDevice changes the list. A device added meanwhile may stay a
    // member.
    for (const auto& device : GetDevices())
        RemoveDevice(device->GetPortId());
}

std::shared_ptr<MidiDevice> MidiDeviceGroup::FindDevice(const std::string& portId) const
{
    std::lock_guard<std::mutex> lock(mDevicesMutex);
    const auto it = std::find_if(mDevices.begin(), mDevices.end(),
                                 [&](const auto& member) { return member->GetPortId() == portId; });
    return it == mDevices.end() ? nullptr : *it;
}

std::vector<std::shared_ptr<MidiDevice>> MidiDeviceGroup::GetDevices() const
{
    std::lock_guard<std::mutex> lock(mDevicesMutex);
    return mDevices;
}

std::size_t MidiDeviceGroup::GetDeviceCount() const
{
    std::lock_guard<std::mutex> lock(mDevicesMutex);
    return mDevices.size();
}

int MidiDeviceGroup::SendMessage(const MidiMessage& message)
{
    if (message.IsEmpty())
        return 0;
    int sent = 0;
    // Taken before the list is copied. The other way round, a removal could run between the two
    // steps and return while this send still had the device in its copy.
    std::shared_lock<std::shared_mutex> sending(mSendMutex);
    for (const auto& device : GetDevices()) {
        if (device->HasOutput() && device->SendMessage(message))
            ++sent;
    }
    return sent;
}

void MidiDeviceGroup::AddMidiListener(MidiInputDevice::Listener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mListenersMutex);
    if (std::find(mMidiListeners.begin(), mMidiListeners.end(), listener) == mMidiListeners.end())
        mMidiListeners.push_back(listener);
}

void MidiDeviceGroup::RemoveMidiListener(MidiInputDevice::Listener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(mListenersMutex);
    const auto it = std::find(mMidiListeners.begin(), mMidiListeners.end(), listener);
    if (it == mMidiListeners.end())
        return;
    // A nonzero depth means this thread is inside a callback, as other threads wait for the mutex.
    // The loop further up goes by index, so erasing entry 0 of three would move entry 1 to its
    // place and the loop would skip it; the slot is nulled instead.
    if (mCallbackDepth > 0)
        *it = nullptr;
    else
        mMidiListeners.erase(it);
}

void MidiDeviceGroup::AddDeviceListener(DeviceListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mListenersMutex);
    if (std::find(mDeviceListeners.begin(), mDeviceListeners.end(), listener) == mDeviceListeners.end())
        mDeviceListeners.push_back(listener);
}

void MidiDeviceGroup::RemoveDeviceListener(DeviceListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(mListenersMutex);
    const auto it = std::find(mDeviceListeners.begin(), mDeviceListeners.end(), listener);
    if (it == mDeviceListeners.end())
        return;
    // Nulled during a callback for the same reason as in RemoveMidiListener.
    if (mCallbackDepth > 0)
        *it = nullptr;
    else
        mDeviceListeners.erase(it);
}

void MidiDeviceGroup::CompactListeners()
{
    // Callbacks can nest, for instance when a listener causes another message; only the outermost
    // one brings the depth back to 0 and may move entries.
    if (mCallbackDepth == 0) {
        std::erase(mMidiListeners, nullptr);
        std::erase(mDeviceListeners, nullptr);
    }
}

void MidiDeviceGroup::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    std::lock_guard<std::recursive_mutex> lock(mListenersMutex);
    ++mCallbackDepth;
    // A listener added by a callback is appended beyond this count and hears the next message, not
    // this one. The loop uses indices because an append may reallocate the vector and invalidate
    // iterators.
    const std::size_t count = mMidiListeners.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (MidiInputDevice::Listener* listener = mMidiListeners[i])
            listener->HandleMidiMessage(context, message);
    }
    --mCallbackDepth;
    CompactListeners();
}

void MidiDeviceGroup::ReportAdded(MidiDevice& device)
{
    // The same mutex and depth as in HandleMidiMessage, so reports and message deliveries from
    // different threads do not overlap.
    std::lock_guard<std::recursive_mutex> lock(mListenersMutex);
    ++mCallbackDepth;
    const std::size_t count = mDeviceListeners.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (DeviceListener* listener = mDeviceListeners[i])
            listener->MidiDeviceAdded(*this, device);
    }
    --mCallbackDepth;
    CompactListeners();
}

void MidiDeviceGroup::ReportRemoved(MidiDevice& device)
{
    std::lock_guard<std::recursive_mutex> lock(mListenersMutex);
    ++mCallbackDepth;
    const std::size_t count = mDeviceListeners.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (DeviceListener* listener = mDeviceListeners[i])
            listener->MidiDeviceRemoved(*this, device);
    }
    --mCallbackDepth;
    CompactListeners();
}

} // namespace Quorvane
