/*
 * Draws the panel's help as fixed text pages and ties the group to a page button. Each sub-page
 * class only hands a title and a list of positioned lines to TextPage, whose Draw does the
 * painting for them. Texts that vary by product come in as constructor arguments and are copied
 * into the lines, so they cannot change once a page is built. The group's constructor fills two of
 * its slots, and AddedToManager sets up the button.
 */
#include "Products/Common/MainLib/Panel/HelpScreenPage.h"

#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

HelpScreenPage::TextPage::TextPage(PanelBase* panel, PanelObjectScreen* screen, const char* title, std::vector<Line> lines)
    : PanelScreenPageBase(panel, screen), mLines(std::move(lines))
{
    SetTitle(title);
}

void HelpScreenPage::TextPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    // Nothing is painted, and the font is not touched, unless the scope allows drawing.
    if (!scope.Draws())
        return;
    // The font belongs to the shared screen, so it is saved before font 0 is set and put back
    // after the last line.
    const int font = screen->GetFont();
    DrawBackground();
    screen->SetFont(0);
    for (const Line& line : mLines) {
        if (!line.text.empty())
            screen->DrawTextAt(line.text, line.x, line.y);
    }
    screen->SetFont(font);
}

// The passed text fills the fourth line and finishes the phrase "ENTER + Layers or". Rows of one
// hint lie 10 apart and a new hint starts 11 lower (23 to 34, 44 to 55), which sets the hints
// apart without blank lines.
HelpScreenPage::HelpShortcutsPage::HelpShortcutsPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& text)
    : TextPage(panel, screen, "Help: Shortcuts",
               {{1, 13, "On/Off: Double-press Layers"},
                {1, 23, "or Effects"},
                {1, 34, "Solo: ENTER + Layers or"},
                {1, 44, text},
                {1, 55, "Blue labels: Hold SHIFT"}})
{
}

HelpScreenPage::HelpEnterEditPage::HelpEnterEditPage(PanelBase* panel, PanelObjectScreen* screen)
    : TextPage(panel, screen, "Help: Enter & Editing",
               {{1, 13, "Coarse edits (big jumps):"},
                {1, 23, "ENTER + VALUE"},
                {1, 35, "Jump by page in lists:"},
                {1, 45, "ENTER + < or >"}})
{
}

HelpScreenPage::HelpEnterDisplayPage::HelpEnterDisplayPage(PanelBase* panel, PanelObjectScreen* screen)
    : TextPage(panel, screen, "Help: Enter & Display",
               {{1, 13, "Show on display without edit:"},
                {1, 23, "Hold ENTER + either"},
                {1, 33, "move knob (Cutoff, Mod etc.) "},
                {1, 43, "or button (Arp, Tempo, etc.)"}})
{
}

// Here the text sits inside a line, as "or ENTER + " + text + " or", so it has to be short enough
// to leave room for the closing "or".
HelpScreenPage::HelpModPage::HelpModPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& text)
    : TextPage(panel, screen, "Help: Modulation",
               {{1, 13, "Select Src or Dest in lists:"},
                {1, 23, "Press button (e.g. Env, LFO),"},
                {1, 33, "move knob (e.g. Cutoff, Mod),"},
                {1, 43, "or ENTER + " + text + " or"},
                {1, 53, "wheel, play note, send MIDI"}})
{
}

HelpScreenPage::HelpWritePage::HelpWritePage(PanelBase* panel, PanelObjectScreen* screen, const std::string& text)
    : TextPage(panel, screen, "Help: Write",
               {{1, 13, "Set context for Write:"},
                {1, 23, "WRITE + Layer, " + text + ","},
                {1, 33, "Lane, Set List, Set List Slot"},
                {1, 45, "Set Bank for Set List Slot:"},
                {1, 55, "WRITE + SHIFT + 1-4"}})
{
}

// The symbol is an entry of its own at (1, 22), and the rest of that row starts at x 15 and one
// lower. The three texts each fill a whole row, and an empty one leaves its row blank.
HelpScreenPage::HelpRandomPage::HelpRandomPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& text1,
                                               const std::string& text2, const std::string& text3)
    : TextPage(panel, screen, "Help: Randomize",
               {{1, 13, "Set context for Randomize:"},
                {1, 22, "\xC3\x97"},
                {15, 23, "+ Perform, Layer,"},
                {1, 33, text1},
                {1, 43, text2},
                {1, 53, text3}})
{
}

HelpScreenPage::HelpScreenPage(PanelBase* panel, PanelObjectScreen* screen) : PanelScreenPageGroupWithTitleBar(panel, screen)
{
    SetTitleBar(11, 0, 0);
    SetPage(1, new HelpEnterEditPage(panel, screen));
    SetPage(2, new HelpEnterDisplayPage(panel, screen));
}

// The alternate target needs the screen's page manager, so without a screen the button keeps its
// present target.
void HelpScreenPage::AddedToManager()
{
    if (PanelObjectScreen* screen = GetScreen())
        screen->GetPageManager().SetPageButtonAlternateTarget(kRandomInput, GetPageIndex(), -1, -1, -1, -1, 0);
}

} // namespace Quorvane::CommonPanel
