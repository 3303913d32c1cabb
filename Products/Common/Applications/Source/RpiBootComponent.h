#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <string>

namespace Quorvane::Common {

class ApplicationContext;

// The USB boot page, shown while a USB boot command runs. The page itself
// comes with USB boot mode; here it is an idle page in its place that takes
// the mode, the title and the start as an idle page does.
class RpiBootComponent : public juce::Component {
public:
    enum Mode : int {
        kUpdate = 0,
        kRestore = 1,
    };

    explicit RpiBootComponent(ApplicationContext& context);

    void SetUsbBootButtonNames(const std::string& names) { mButtonNames = names; }
    const std::string& GetUsbBootButtonNames() const { return mButtonNames; }
    void SetMode(int mode) { mMode = mode; }
    int GetMode() const { return mMode; }
    void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return mTitle; }
    // Starts the page's run; counted here.
    void Start() { ++mStarts; }
    int GetStartCount() const { return mStarts; }

    void paint(juce::Graphics& g) override;

private:
    ApplicationContext& mContext;
    std::string mButtonNames;
    std::string mTitle;
    int mMode = kUpdate;
    int mStarts = 0;
};

} // namespace Quorvane::Common
