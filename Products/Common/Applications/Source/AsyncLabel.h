#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Common {

// A label whose text any thread may set: the text is handed to the message
// thread, and dropped when the label is gone by then.
class AsyncLabel : public juce::Label {
public:
    using juce::Label::Label;

    void SetTextAsync(const juce::String& text);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(AsyncLabel)
};

} // namespace Quorvane::Common
