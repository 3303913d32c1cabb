#include "Products/Common/Applications/Source/SystemUpdateComponent.h"

namespace Quorvane::Common {

SystemUpdateComponent::SystemUpdateComponent(ApplicationContext& context)
    : mContext(context)
{
    setName("System Update");
}

void SystemUpdateComponent::Reset()
{
    cancelPendingUpdate();
    mState = kIdle;
    mRequestedState = kNoEvent;
}

void SystemUpdateComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff262626));
}

void SystemUpdateComponent::handleAsyncUpdate()
{
    ++mHandledUpdates;
    mRequestedState = kNoEvent;
}

} // namespace Quorvane::Common
