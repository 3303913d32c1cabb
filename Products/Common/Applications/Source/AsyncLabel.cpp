/*
 * Hands a text to the message thread through a weak reference, so a label deleted meanwhile is
 * simply skipped.
 */
#include "Products/Common/Applications/Source/AsyncLabel.h"

namespace Quorvane::Common {

void AsyncLabel::SetTextAsync(const juce::String& text)
{
    juce::WeakReference<AsyncLabel> label(this);
    juce::MessageManager::callAsync([label, text] {
        if (auto* alive = label.get())
            alive->setText(text, juce::dontSendNotification);
    });
}

} // namespace Quorvane::Common
