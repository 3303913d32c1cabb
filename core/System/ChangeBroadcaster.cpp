#include "System/ChangeBroadcaster.h"

#include <algorithm>

namespace Quorvane {

void ChangeBroadcaster::AddChangeListener(ChangeListener* listener)
{
    if (listener != nullptr && !HasChangeListener(listener))
        mListeners.push_back(listener);
}

void ChangeBroadcaster::RemoveChangeListener(ChangeListener* listener)
{
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

void ChangeBroadcaster::RemoveAllChangeListeners()
{
    mListeners.clear();
}

bool ChangeBroadcaster::HasChangeListener(const ChangeListener* listener) const
{
    return std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end();
}

void ChangeBroadcaster::SendChangeMessage()
{
    if (mListeners.empty())
        return;
    const std::vector<ChangeListener*> listeners = mListeners;
    for (ChangeListener* listener : listeners)
        if (HasChangeListener(listener))
            listener->ChangeListenerCallback(this);
}

} // namespace Quorvane
