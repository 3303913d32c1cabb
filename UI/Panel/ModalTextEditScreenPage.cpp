/*
 * Edits a copy of a string object's text, held as one vector element per character, and writes it
 * back only through Done. Open fills the copy, HandleSwitch and the encoder handlers change it,
 * and DrawTextRows shows the text above the current character set. mSet normally follows the
 * character under the cursor: FindSet recomputes it after moves and before drawing. Done and
 * Cancel both end by popping the page.
 */
#include "UI/Panel/ModalTextEditScreenPage.h"

#include <algorithm>
#include <cctype>

#include "Storage/ServerObject.h"
#include "System/Utf8.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

// The size test keeps out multi-byte UTF-8 characters, and the cast keeps a negative char from
// reaching isalpha, where it would be undefined.
bool IsAsciiLetter(const std::string& character)
{
    return character.size() == 1 && std::isalpha(static_cast<unsigned char>(character[0])) != 0;
}

} // namespace

// The sets share no character, so a character belongs to one set at most. Each entry is a single
// byte, which lets a byte index serve as the character position.
const std::array<std::string, ModalTextEditScreenPage::kSetCount>& ModalTextEditScreenPage::GetCharacterSets()
{
    static const std::array<std::string, kSetCount> sets = {
        " ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        "abcdefghijklmnopqrstuvwxyz",
        "0123456789",
        ":;\"!?,-.~/&'+<=>@#$%*()_[]|",
    };
    return sets;
}

ModalTextEditScreenPage::ModalTextEditScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageBase(panel, screen)
    , mStatusPopup(screen)
{
    SetTitle("Text Edit");
    SetTitleBar(11, 0, 0);
}

ModalTextEditScreenPage::~ModalTextEditScreenPage()
{
    SetServerObject(nullptr, false);
}

// Open may run before the page is pushed, so edits redraw only while the page is really on the
// screen.
bool ModalTextEditScreenPage::IsShownNow() const
{
    return IsActive() && IsShownWithParents(this);
}

std::string ModalTextEditScreenPage::GetText() const
{
    std::string text;
    for (const std::string& character : mText)
        text += character;
    return text;
}

void ModalTextEditScreenPage::Open(ServerObject* object, const std::string& title)
{
    if (PanelBase* panel = GetPanel())
        panel->ClearShift();
    // Forgets a Shift press made before opening. Its release then finds no pending tap and leaves
    // the set alone.
    mShiftHeld = false;
    mShiftTapPending = false;
    SetServerObject(object, false);
    mText.clear();
    if (object != nullptr) {
        const ParameterValue value = object->GetValue();
        if (value.IsString())
            mText = SplitUtf8Characters(value.GetString());
    }
    // A longer name opens cut to the limit; it is written only on done.
    if (mText.size() > static_cast<std::size_t>(kMaxLength))
        mText.resize(static_cast<std::size_t>(kMaxLength));
    // The cursor needs a character to stand on, so an empty name opens as one space.
    if (mText.empty())
        mText.emplace_back(" ");
    mCursor = 0;
    int position = 0;
    FindSet(mSet, position);
    SetTitle(title);
    if (IsShownNow())
        Draw();
}

// Callers pass mSet itself as `set`, so a call also moves the editor to the set it finds. For 'c'
// it gives set 1, position 2. A multi-byte character matches nothing and gives set 0, position 0.
void ModalTextEditScreenPage::FindSet(int& set, int& position) const
{
    set = 0;
    position = 0;
    if (mCursor < 0 || static_cast<std::size_t>(mCursor) >= mText.size() || mText[static_cast<std::size_t>(mCursor)].size() != 1)
        return;
    const char c = mText[static_cast<std::size_t>(mCursor)][0];
    const auto& sets = GetCharacterSets();
    for (int s = 0; s < kSetCount; ++s) {
        const std::size_t found = sets[static_cast<std::size_t>(s)].find(c);
        if (found != std::string::npos) {
            set = s;
            position = static_cast<int>(found);
            return;
        }
    }
}

void ModalTextEditScreenPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The screen's font is put back at the end, since the page changes it for its own rows.
    const int font = screen->GetFont();
    screen->ClearScreen();
    DrawTitleBar();
    screen->SetFont(4);
    const int last = screen->GetWidth() - 1;
    screen->DrawLine(0, 26, last, 26, FrameBufferGraphicsInterface::kLineDotted);
    screen->DrawLine(0, 40, last, 40, FrameBufferGraphicsInterface::kLineDotted);
    screen->DrawTextAt("SHIFT: SWITCH CHARACTER SET", 1, 44);
    screen->DrawTextAt("PAGE+: INSERT SPACE", 1, 51);
    screen->DrawTextAt("PAGE-: DELETE", 79, 51);
    screen->DrawTextAt("ENTER: DONE", 1, 58);
    screen->DrawTextAt("SHIFT+ENTER: CANCEL", 55, 58);
    DrawTextRows();
    screen->SetFont(font);
}

void ModalTextEditScreenPage::DrawTextRows()
{
    // Done before the check for drawing, so mSet is brought up to date even when nothing is drawn.
    int position = 0;
    FindSet(mSet, position);
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->ClearRect(0, 13, 128, 11);
    screen->DrawTextWithMark(GetText(), 1, 13, mCursor, 1);
    screen->SetFont(mSet == 0 ? 1 : 0);
    screen->ClearRect(0, 28, 128, 11);
    screen->DrawTextWithMark(GetCharacterSets()[static_cast<std::size_t>(mSet)], 1, 29, position, 0);
    screen->SetFont(font);
}

// Steps the character within its set and crosses into the neighbouring set at either end. An
// overshoot lands on the nearest edge of that set, whatever its size: 'Y' is position 25 of 27, so
// +5 gives 30 and selects 'a', the first of set 1. From the space, -1 wraps to set 3 and its last
// character, '|'.
void ModalTextEditScreenPage::ChangeCharacter(int delta)
{
    // Deleting the only character leaves the text empty, so a space is put in to be changed.
    if (mText.empty()) {
        mText.emplace_back(" ");
        mCursor = 0;
    }
    mCursor = std::clamp(mCursor, 0, static_cast<int>(mText.size()) - 1);
    const auto& sets = GetCharacterSets();
    std::string& character = mText[static_cast<std::size_t>(mCursor)];
    const std::string& set = sets[static_cast<std::size_t>(mSet)];
    const std::size_t found = character.size() == 1 ? set.find(character[0]) : std::string::npos;
    // A character outside the set counts as position -1, so one step forward selects the first
    // character of the set.
    int p = delta + (found == std::string::npos ? -1 : static_cast<int>(found));
    if (p < 0) {
        // Adding kSetCount first keeps the remainder from going negative: set 0 gives (0 + 4 - 1)
        // % 4 = 3.
        mSet = (mSet + kSetCount - 1) % kSetCount;
        p = static_cast<int>(sets[static_cast<std::size_t>(mSet)].size()) - 1;
    } else if (p >= static_cast<int>(set.size())) {
        mSet = (mSet + 1) % kSetCount;
        p = 0;
    }
    character = std::string(1, sets[static_cast<std::size_t>(mSet)][static_cast<std::size_t>(p)]);
    if (IsShownNow())
        DrawTextRows();
}

// Replaces the character with one from the next set while remembering the letter, so a full round
// returns to it: 'q' becomes '0', then ':', then 'Q', then 'q' again. The memory is kept in lower
// case, and a space resets it to 'a'.
void ModalTextEditScreenPage::SwitchSet()
{
    if (mText.empty()) {
        mText.emplace_back(" ");
        mCursor = 0;
    }
    mCursor = std::clamp(mCursor, 0, static_cast<int>(mText.size()) - 1);
    std::string& character = mText[static_cast<std::size_t>(mCursor)];
    const int next = (mSet + 1) % kSetCount;
    if (mSet == 1 && IsAsciiLetter(character))
        mRememberedLetter = character[0];
    if (mSet == 0) {
        if (character == " ")
            mRememberedLetter = 'a';
        else if (IsAsciiLetter(character))
            mRememberedLetter = static_cast<char>(std::tolower(static_cast<unsigned char>(character[0])));
    }
    const std::string& set = GetCharacterSets()[static_cast<std::size_t>(next)];
    if (next == 0 || next == 1) {
        const char letter = next == 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(mRememberedLetter)))
                                      : mRememberedLetter;
        character = std::string(1, set.find(letter) != std::string::npos ? letter : set[0]);
    } else {
        character = std::string(1, set[0]);
    }
    mSet = next;
    if (IsShownNow())
        DrawTextRows();
}

// Shift acts as a tap only if nothing else was used while it was down, so the set switches on
// release, not on press. Another switch press or a value encoder turn clears the pending tap and
// leaves Shift as a modifier.
bool ModalTextEditScreenPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    const int index = input != nullptr ? input->GetIndex() : -1;
    if (index == kShiftInput) {
        if (pressed) {
            mShiftHeld = true;
            mShiftTapPending = true;
        } else {
            mShiftHeld = false;
            if (mShiftTapPending) {
                mShiftTapPending = false;
                SwitchSet();
            }
        }
        return true;
    }
    if (!pressed)
        return true;
    mShiftTapPending = false;
    switch (index) {
    case kDecrementInput:
        if (mShiftHeld) {
            if (!mText.empty()) {
                // Taken before the erase, which changes the size. Deleting the last of "ABC" moves
                // the cursor from 2 to 1; deleting further left keeps it in place, now on the
                // following character.
                const bool wasLast = mCursor >= static_cast<int>(mText.size()) - 1;
                mText.erase(mText.begin() + std::clamp(mCursor, 0, static_cast<int>(mText.size()) - 1));
                if (wasLast && mCursor > 0)
                    --mCursor;
            }
        } else if (mCursor - 1 >= 0) {
            --mCursor;
        }
        break;
    case kIncrementInput:
        if (mShiftHeld) {
            // At the length limit nothing is inserted, so no character is pushed off the end.
            // Otherwise the cursor stays on the new space.
            if (mText.size() < static_cast<std::size_t>(kMaxLength))
                mText.insert(mText.begin() + std::clamp(mCursor, 0, static_cast<int>(mText.size())), " ");
        } else if (mCursor + 1 < kMaxLength) {
            // Moving past the end lengthens the text by a space, up to cursor position 23. Done
            // trims such spaces if they stay unused.
            ++mCursor;
            if (static_cast<std::size_t>(mCursor) >= mText.size())
                mText.emplace_back(" ");
        }
        break;
    case kEnterInput:
        if (mShiftHeld)
            Cancel();
        else
            Done();
        // Returns at once because the page has been popped and needs no redraw.
        return true;
    case kWriteInput:
        Done();
        return true;
    default:
        return true;
    }
    int position = 0;
    // Called for its effect on mSet, since another character may now be under the cursor; the
    // position is not used.
    FindSet(mSet, position);
    if (IsShownNow())
        DrawTextRows();
    return true;
}

bool ModalTextEditScreenPage::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    if (input != nullptr && input->GetIndex() == kValueEncoderInput) {
        mShiftTapPending = false;
        ChangeCharacter(delta.steps);
    }
    return true;
}

void ModalTextEditScreenPage::ChangeValue(const EncoderDelta& delta)
{
    mShiftTapPending = false;
    ChangeCharacter(delta.steps);
}

// Drops trailing spaces but keeps leading and inner ones, so " A B  " is stored as " A B". If
// nothing remains, the popup appears and the object keeps its value; the page closes in either
// case.
void ModalTextEditScreenPage::Done()
{
    while (!mText.empty() && mText.back() == " ")
        mText.pop_back();
    if (mText.empty()) {
        mStatusPopup.ShowTwoLines("Name must be at least", "one character long", TimedPopupMessage::kDefaultAlignment, 0,
                                  kRefusalTimeMs);
    } else if (ServerObject* object = GetServerObject()) {
        if (PanelBase* panel = GetPanel())
            panel->SetObjectValue(object, ParameterValue(GetText()), true, true);
    }
    GetScreen()->GetPageManager().PopPage(false, false);
}

// Nothing has to be undone, because the edits live only in mText.
void ModalTextEditScreenPage::Cancel()
{
    GetScreen()->GetPageManager().PopPage(true, false);
}

} // namespace Quorvane::CommonPanel
