#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <string>

namespace Quorvane::Common {

// The About dialog's content: the product logo, the maker's notice and the
// program's version. Made once with the main window; each About opens a new
// dialog around it.
class AboutComponent : public juce::Component {
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 400;
    static constexpr const char* kNotice = "Copyright Zarn. All rights reserved.";

    AboutComponent(const std::string& logoResourceName, const std::string& version);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The box paint draws the logo in, for a component of `width` x
    // `height`.
    juce::Rectangle<int> LogoBox(int width, int height) const;
    juce::Label& GetNoticeLabel() { return mNoticeLabel; }
    juce::Label& GetVersionLabel() { return mVersionLabel; }

private:
    juce::Image mLogo;
    juce::Label mNoticeLabel;
    juce::Label mVersionLabel;
};

// Opens a dialog titled "About " and `applicationName` around `content`
// (not owned by the dialog), modal without blocking; the call returns at
// once and the dialog deletes itself when closed.
void ShowAboutDialog(AboutComponent& content, const std::string& applicationName);

} // namespace Quorvane::Common
