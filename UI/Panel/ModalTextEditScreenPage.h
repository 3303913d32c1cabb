#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelScreenPageBase.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane::CommonPanel {

// The text editor (page 3 of the page manager): the player types a name with
// the panel's controls. The value encoder changes the character under the
// cursor within a character set (capitals with the space, small letters,
// digits, punctuation), Decrement and Increment move the cursor, a tap of
// Shift switches the set, Shift with Increment inserts a space and Shift
// with Decrement deletes; Enter (or Write) stores the text, Shift + Enter
// leaves it as it was. A text field calls Open with the string object and
// its title, then pushes the page.
//
// A name is edited as characters, not bytes: the cursor, deletion and
// replacement take whole UTF-8 characters, a character outside the four sets
// stays as it is until replaced, and the stored text is always valid UTF-8
// (a byte of the object's text that is not UTF-8 comes in as U+FFFD). At
// most 24 characters: a longer name opens cut to 24 and is written only on
// done. An empty or all-space name is refused with a popup.
//
// Threads: the panel's thread under the object-tree lock; drawing under the
// screen lock.
class ModalTextEditScreenPage : public PanelScreenPageBase, public ServerObjectListener {
public:
    static constexpr int kPageIndex = 3;
    static constexpr int kMaxLength = 24;
    static constexpr int kSetCount = 4;
    static constexpr int kRefusalTimeMs = 2000;
    static constexpr int kValueEncoderInput = 1;
    static constexpr int kWriteInput = 5;
    static constexpr int kDecrementInput = 6;
    static constexpr int kIncrementInput = 7;
    static constexpr int kShiftInput = 8;
    static constexpr int kEnterInput = 9;

    // The four character sets, in order.
    static const std::array<std::string, kSetCount>& GetCharacterSets();

    ModalTextEditScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    ~ModalTextEditScreenPage() override;

    // Binds the page to the string object and takes its text; the title
    // becomes `title`. Drawn when shown.
    void Open(ServerObject* object, const std::string& title);

    void Draw() override;
    // Every switch and encoder turn is taken.
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    // The value encoder through the page manager.
    void ChangeValue(const EncoderDelta& delta) override;

    // The edited text as it stands, and where the editor is.
    std::string GetText() const;
    int GetLength() const { return static_cast<int>(mText.size()); }
    int GetCursor() const { return mCursor; }
    int GetCurrentSet() const { return mSet; }
    TimedPopupMessage& GetStatusPopup() { return mStatusPopup; }

private:
    void DrawTextRows();
    // The set holding the character under the cursor and its position
    // there (set 0, position 0 when none does).
    void FindSet(int& set, int& position) const;
    void ChangeCharacter(int delta);
    void SwitchSet();
    void Done();
    void Cancel();
    bool IsShownNow() const;

    // One UTF-8 character each.
    std::vector<std::string> mText;
    int mSet = 0;
    int mCursor = 0;
    bool mShiftHeld = false;
    bool mShiftTapPending = false;
    char mRememberedLetter = 'a';
    TimedPopupMessage mStatusPopup;
};

} // namespace Quorvane::CommonPanel
