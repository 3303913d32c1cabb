/*
 * Keeps an input in the panel's table for as long as it lives and manages its listener list. On
 * destruction the listeners are told first, while the input is still in the table, and then it
 * leaves.
 */
#include "UI/Panel/PanelObjectInput.h"

#include <algorithm>

#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelObjectInput::PanelObjectInput(PanelBase* panel, int index) : mPanel(panel), mIndex(index)
{
    if (mPanel != nullptr)
        mPanel->EnterInput(mIndex, this);
}

PanelObjectInput::~PanelObjectInput()
{
    // A listener may remove itself (or others) while it is told.
    ForEachListener([this](Listener* listener) { listener->InputGone(this); });
    mListeners.clear();
    if (mPanel != nullptr)
        mPanel->LeaveInput(mIndex, this);
}

void PanelObjectInput::AddListener(Listener* listener)
{
    // A second registration is ignored, so a listener is not called twice for one event.
    if (listener != nullptr && !HasListener(listener))
        mListeners.push_back(listener);
}

void PanelObjectInput::RemoveListener(Listener* listener)
{
    const auto found = std::find(mListeners.begin(), mListeners.end(), listener);
    // Removing an unknown listener does nothing, so a listener may leave more than once.
    if (found != mListeners.end())
        mListeners.erase(found);
}

bool PanelObjectInput::HasListener(const Listener* listener) const
{
    return std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end();
}

bool PanelObjectInput::IsEnterInput() const
{
    // Asks the panel for its Enter index on each call; without a panel the answer is false.
    return mPanel != nullptr && mIndex == mPanel->GetEnterInput();
}

bool PanelObjectInput::IsShiftInput() const
{
    return mPanel != nullptr && mIndex == mPanel->GetShiftInput();
}

} // namespace Quorvane
