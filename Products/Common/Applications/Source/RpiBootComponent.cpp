#include "Products/Common/Applications/Source/RpiBootComponent.h"

namespace Quorvane::Common {

RpiBootComponent::RpiBootComponent(ApplicationContext& context)
    : mContext(context)
{
    setName("USB Boot");
}

void RpiBootComponent::SetTitle(const std::string& title)
{
    mTitle = title;
    repaint();
}

void RpiBootComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff262626));
    g.setColour(juce::Colour(0xffb3b3b3));
    g.setFont(juce::Font(20.0f));
    g.drawText(juce::String::fromUTF8(mTitle.c_str()), getLocalBounds().removeFromTop(40),
               juce::Justification::centred, true);
}

} // namespace Quorvane::Common
