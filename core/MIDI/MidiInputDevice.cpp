/*
 * Fans each message out to the registered listeners under one recursive mutex, so a callback may
 * call back into the device. Removal during a delivery only nulls the entry, which keeps the
 * running loop's indices valid, and the outermost delivery erases the nulls when it ends.
 */
#include "MIDI/MidiInputDevice.h"

#include <algorithm>

namespace Quorvane {

MidiInputDevice::MidiInputDevice(std::optional<MidiMessageSource> type, std::string name, bool transposeMessages)
    : mType(type), mName(std::move(name)), mTranspose(transposeMessages)
{
}

MidiInputDevice::~MidiInputDevice() = default;

void MidiInputDevice::AddListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back(listener);
}

void MidiInputDevice::RemoveListener(Listener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = std::find(mListeners.begin(), mListeners.end(), listener);
    if (it == mListeners.end())
        return;
    // With the mutex held, a nonzero depth means this thread is inside its own delivery. Another
    // thread waits for the lock until that delivery is over.
    if (mDeliveryDepth > 0)
        *it = nullptr;  // compacted when the delivery ends
    else
        mListeners.erase(it);
}

std::size_t MidiInputDevice::GetListenerCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return static_cast<std::size_t>(std::count_if(mListeners.begin(), mListeners.end(),
                                                  [](const Listener* listener) { return listener != nullptr; }));
}

MidiMessageContext MidiInputDevice::MakeContext() const
{
    MidiMessageContext context;
    context.source = this;
    context.kind = GetSourceKind();
    context.direct = false;
    context.transpose = GetTransposeMessages();
    return context;
}

void MidiInputDevice::DeliverMessage(const MidiMessage& message)
{
    DeliverMessage(MakeContext(), message);
}

void MidiInputDevice::DeliverMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    MidiMessageContext ownContext = context;
    ownContext.source = this;

    std::lock_guard<std::recursive_mutex> lock(mMutex);
    ++mDeliveryDepth;
    // Taken once, so listeners appended by a callback wait for the next message. Indexing also
    // survives the reallocation such an append can cause.
    const std::size_t count = mListeners.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (Listener* listener = mListeners[i])
            listener->HandleMidiMessage(ownContext, message);
    }
    // A nested delivery leaves the nulls in place, since erasing them would shift entries under
    // the outer loop.
    if (--mDeliveryDepth == 0)
        std::erase(mListeners, nullptr);
}

} // namespace Quorvane
