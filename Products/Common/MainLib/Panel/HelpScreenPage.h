#pragma once

#include <string>
#include <vector>

#include "UI/Panel/PanelScreenPageBase.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"

namespace Quorvane::CommonPanel {

// Six text pages that explain the panel's shortcuts (page 9); Shift +
// "Random" opens the group at the sub-page it showed last. The common group
// builds sub-pages 1 and 2; the product builds 0, 3, 4 and 5 with the texts
// that name its own controls.
class HelpScreenPage : public PanelScreenPageGroupWithTitleBar {
public:
    static constexpr int kRandomInput = 10;

    // One line of a help page: where it starts and its text.
    struct Line {
        int x;
        int y;
        std::string text;
    };

    // A help sub-page: its title and its lines, drawn in font 0.
    class TextPage : public PanelScreenPageBase {
    public:
        TextPage(PanelBase* panel, PanelObjectScreen* screen, const char* title, std::vector<Line> lines);
        // Under the screen lock: the background, then the lines (an empty
        // line draws nothing), the font restored.
        void Draw() override;
        const std::vector<Line>& GetLines() const { return mLines; }

    private:
        std::vector<Line> mLines;
    };

    class HelpShortcutsPage : public TextPage {
    public:
        HelpShortcutsPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& text);
    };
    class HelpEnterEditPage : public TextPage {
    public:
        HelpEnterEditPage(PanelBase* panel, PanelObjectScreen* screen);
    };
    class HelpEnterDisplayPage : public TextPage {
    public:
        HelpEnterDisplayPage(PanelBase* panel, PanelObjectScreen* screen);
    };
    class HelpModPage : public TextPage {
    public:
        HelpModPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& text);
    };
    class HelpWritePage : public TextPage {
    public:
        HelpWritePage(PanelBase* panel, PanelObjectScreen* screen, const std::string& text);
    };
    class HelpRandomPage : public TextPage {
    public:
        HelpRandomPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& text1, const std::string& text2,
                       const std::string& text3);
    };

    HelpScreenPage(PanelBase* panel, PanelObjectScreen* screen);

    // Shift + "Random": this page at its current sub-page.
    void AddedToManager() override;
};

} // namespace Quorvane::CommonPanel
