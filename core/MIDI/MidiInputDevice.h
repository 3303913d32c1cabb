#pragma once

#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane {

// A source of MIDI messages: a port, the front panel, the event manager.
// Messages go to the device's listeners, in the order the listeners were
// added, on the thread that delivers them (a MIDI input thread, the "Event
// Manager" thread, a panel thread; never an audio thread). Listeners must
// return quickly and must not block on the audio side.
class MidiInputDevice {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) = 0;
    };

    // `type` is the kind of input the device's messages are marked with;
    // without one they are marked kMidiSourceLocal. `transposeMessages` is the
    // transposition flag of the contexts the device makes.
    MidiInputDevice(std::optional<MidiMessageSource> type, std::string name, bool transposeMessages);
    virtual ~MidiInputDevice();

    MidiInputDevice(const MidiInputDevice&) = delete;
    MidiInputDevice& operator=(const MidiInputDevice&) = delete;

    const std::string& GetName() const { return mName; }
    bool HasDeviceType() const { return mType.has_value(); }
    MidiMessageSource GetSourceKind() const { return mType.value_or(kMidiSourceLocal); }

    // The transposition flag of later messages (any thread).
    void SetTransposeMessages(bool transpose) { mTranspose.store(transpose, std::memory_order_relaxed); }
    bool GetTransposeMessages() const { return mTranspose.load(std::memory_order_relaxed); }

    // Adds a listener (once; adding it again does nothing). Listeners may be
    // added and removed from any thread, also from inside a callback of this
    // device; one added during a delivery gets the next message.
    void AddListener(Listener* listener);
    // After this returns the listener is not being called by this device any
    // more (unless it is removed from inside its own callback, which returns
    // normally afterwards).
    void RemoveListener(Listener* listener);
    std::size_t GetListenerCount() const;

    // The context of messages from this device: this device, its kind, not
    // direct, its transposition flag.
    MidiMessageContext MakeContext() const;

    // Hands `message` to every listener with this device's context.
    void DeliverMessage(const MidiMessage& message);
    // Likewise with `context`, whose source is set to this device.
    void DeliverMessage(const MidiMessageContext& context, const MidiMessage& message);

private:
    const std::optional<MidiMessageSource> mType;
    const std::string mName;
    std::atomic<bool> mTranspose;

    mutable std::recursive_mutex mMutex;
    std::vector<Listener*> mListeners;  // null entries are removed ones
    int mDeliveryDepth = 0;
};

} // namespace Quorvane
