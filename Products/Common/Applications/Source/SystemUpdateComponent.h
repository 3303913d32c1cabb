#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace Quorvane::Common {

class ApplicationContext;

// The network update page, shown while an instrument is connected. The page
// itself comes with the network update; here it is an idle page in its
// place, answering the main component's calls as an idle page does.
class SystemUpdateComponent : public juce::Component, public juce::AsyncUpdater {
public:
    // The page's states; 3: an update is running (the instrument restarts).
    enum State : int {
        kIdle = 0,
        kUpdating = 3,
    };
    // The event that a connection brings: 4 when the instrument came back
    // after its restart, 0 otherwise.
    enum Event : int {
        kNoEvent = 0,
        kInstrumentBack = 4,
    };

    explicit SystemUpdateComponent(ApplicationContext& context);

    int GetCurrentState() const { return mState; }
    // Set by the page's update run.
    void SetCurrentState(int state) { mState = state; }
    int GetRequestedState() const { return mRequestedState; }
    void SetRequestedState(int event) { mRequestedState = event; }
    // Back to idle.
    void Reset();

    void paint(juce::Graphics& g) override;
    void handleAsyncUpdate() override;

    // The number of asynchronous updates handled (what the page made of the
    // pending events).
    int GetHandledUpdateCount() const { return mHandledUpdates; }

protected:
    ApplicationContext& mContext;
    int mState = kIdle;
    int mRequestedState = kNoEvent;
    int mHandledUpdates = 0;
};

} // namespace Quorvane::Common
