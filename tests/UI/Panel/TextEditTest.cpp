/*
 * Drives the modal text editor through switch and encoder input, as a user would, and checks the
 * edited text, the cursor, the character set and the stored parameter. A test opens the editor on
 * a name, presses and turns, and finishes with Enter, the write switch or a cancel. The edited
 * text is a copy, so the parameter keeps its value until the editor is closed with a store.
 * Positions and lengths count characters, not bytes, which matters for the non-ASCII names.
 */
#include <gtest/gtest.h>

#include <string>

#include "Parameter/Descriptors/StringParameterDescriptor.h"
#include "Parameter/StringParameter.h"
#include "System/Utf8.h"
#include "UI/Panel/ModalTextEditScreenPage.h"
#include "UI/Panel/ToolkitTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using CommonPanel::ModalTextEditScreenPage;

// True when `text` is valid UTF-8.
bool IsUtf8(const std::string& text)
{
    // Splitting and rejoining shows up a bad byte, because the splitter does not hand it back
    // unchanged. Text that already holds U+FFFD, the bytes EF BF BD, gives false as well, so a
    // name whose bad bytes were replaced earlier does not pass.
    std::string rebuilt;
    for (const std::string& character : SplitUtf8Characters(text))
        rebuilt += character;
    return rebuilt == text && text.find("\xEF\xBF\xBD") == std::string::npos;
}

class TextEditTest : public ToolkitFixture {
protected:
    // Input number of the switch that stores the text as Enter does.
    static constexpr int kWrite = 5;

    // The base set-up goes first, since the editor is built on its panel and screen. Showing the
    // field page last puts page 0 underneath, the page the editor returns to when it closes.
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        sound.AddParameter(&name, "Name", &nameDescriptor, ParameterValue("Bass"));
        editor = new ModalTextEditScreenPage(panel.get(), screen.get());
        Manager().SetPage(ModalTextEditScreenPage::kPageIndex, editor);
        ShowFieldPage();
    }
    // The direct SetValue adds no undo step, so tests can count the transactions made by the
    // editor alone. The page is pushed, not shown, so that closing it leads back to the page
    // below.
    void Open(const std::string& text)
    {
        name.SetValue(ParameterValue(text), Object::DIRECT);
        editor->Open(&name, "Performance Name");
        Manager().PushPage(ModalTextEditScreenPage::kPageIndex, PageLocation{});
    }
    std::string Stored() { return name.GetValue().GetString(); }
    void Press(int input) { editor->HandleSwitch(Input(input), true), editor->HandleSwitch(Input(input), false); }
    // Shift goes down before the inner press and up after it. The press in between keeps the
    // release from counting as a tap, which would switch the character set.
    void WithShift(int input)
    {
        editor->HandleSwitch(Input(kShiftInput), true);
        Press(input);
        editor->HandleSwitch(Input(kShiftInput), false);
    }
    // The second number is the turning speed; 0 keeps acceleration out, so the steps are exact.
    void Turn(int steps) { editor->HandleRotaryEncoder(Input(kValueEncoder), EncoderDelta{steps, 0}); }
    void TapShift()
    {
        editor->HandleSwitch(Input(kShiftInput), true);
        editor->HandleSwitch(Input(kShiftInput), false);
    }

    // Declared before the parameter that points to it, so it is destroyed after that parameter.
    StringParameterDescriptor nameDescriptor{"Toolkit Name", 0};
    StringParameter name;
    ModalTextEditScreenPage* editor = nullptr;
};

TEST_F(TextEditTest, OpeningShowsTheTextWithTheCursorAndTheSetOfItsFirstCharacter)
{
    Open("");
    // An empty name opens as one space, which gives the cursor a character to stand on.
    EXPECT_EQ(editor->GetText(), " ");
    EXPECT_EQ(editor->GetCursor(), 0);
    EXPECT_EQ(editor->GetCurrentSet(), 0);
    EXPECT_TRUE(screen->HasCall("DrawText 'Performance Name' 0 0 128 11 a0 c1 i1 k1"));
    EXPECT_TRUE(screen->HasCall("DrawTextWithMark ' ' 1 13 0 1"));
    EXPECT_TRUE(screen->HasCall("DrawTextWithMark ' ABCDEFGHIJKLMNOPQRSTUVWXYZ' 1 29 0 0"));
    EXPECT_TRUE(screen->HasCall("SetFont 1")) << "set 0 in the narrow font";
    EXPECT_TRUE(screen->HasCall("DrawLine 0 26 127 26 1"));
    EXPECT_TRUE(screen->HasCall("DrawTextAt 'SHIFT+ENTER: CANCEL' 55 58"));
}

TEST_F(TextEditTest, TheEncoderStepsThroughASetAndOneStepLeavesIt)
{
    Open("Bass");
    EXPECT_EQ(editor->GetCurrentSet(), 0);
    Turn(1);
    EXPECT_EQ(editor->GetText(), "Cass");
    Press(kIncrement);
    EXPECT_EQ(editor->GetCurrentSet(), 1) << "the set of the character under the cursor";
    Press(kDecrement);
    // In set 0 the space is 0, A is 1 and C is 3. Two steps back from C land on A; two more would
    // reach -1, so the turn leaves the set.
    Turn(-2);
    EXPECT_EQ(editor->GetText(), "Aass");
    Turn(-2);
    EXPECT_EQ(editor->GetText(), "|ass") << "A, then one step back to the last of set 3; the rest dropped";
    EXPECT_EQ(editor->GetCurrentSet(), 3);
    Turn(1);
    EXPECT_EQ(editor->GetText(), " ass") << "past the end of set 3 wraps to set 0";
}

TEST_F(TextEditTest, TappingShiftSwitchesTheSetAroundAndComesBackToTheLetter)
{
    Open("Bass");
    TapShift();
    EXPECT_EQ(editor->GetText(), "bass");
    TapShift();
    EXPECT_EQ(editor->GetText(), "0ass");
    TapShift();
    EXPECT_EQ(editor->GetText(), ":ass");
    // The way round is B, b, 0, colon and B again. Leaving set 3 brings back the letter, not the
    // space that set 0 begins with.
    TapShift();
    EXPECT_EQ(editor->GetText(), "Bass");
    // Shift held with Decrement deletes and switches no set on release.
    WithShift(kDecrement);
    EXPECT_EQ(editor->GetText(), "ass");
    EXPECT_EQ(editor->GetCurrentSet(), 1);
    // A turn while Shift is down is no tap.
    editor->HandleSwitch(Input(kShiftInput), true);
    // The a becomes b. Had the release counted as a tap, the set would have moved on from the
    // lower-case letters as well.
    Turn(1);
    editor->HandleSwitch(Input(kShiftInput), false);
    EXPECT_EQ(editor->GetText(), "bss");
}

TEST_F(TextEditTest, InsertAndDeleteAtTheLimitAndMovingPastTheEnd)
{
    Open("ABCDEFGHIJKLMNOPQRSTUVWX");
    ASSERT_EQ(editor->GetLength(), 24);
    WithShift(kIncrement);
    EXPECT_EQ(editor->GetLength(), 24) << "full: nothing inserted";
    // 30 presses are more than the 23 moves there is room for, so the surplus ones have to be
    // ignored.
    for (int i = 0; i < 30; ++i)
        Press(kIncrement);
    EXPECT_EQ(editor->GetCursor(), 23) << "the cursor stops at the last place";
    WithShift(kDecrement);
    EXPECT_EQ(editor->GetText(), "ABCDEFGHIJKLMNOPQRSTUVW");
    EXPECT_EQ(editor->GetCursor(), 22) << "on the last character, the cursor moves back";
    Press(kIncrement);
    EXPECT_EQ(editor->GetText(), "ABCDEFGHIJKLMNOPQRSTUVW ") << "moving past the end appends a space";
    WithShift(kIncrement);
    EXPECT_EQ(editor->GetLength(), 24);
}

TEST_F(TextEditTest, DoneStoresTheTextWithoutTrailingSpacesAsOneUndoStep)
{
    Open("Pad");
    Press(kIncrement);
    Press(kIncrement);
    // The cursor has reached the d, so this press runs past the end and appends a space, which
    // storing has to trim.
    Press(kIncrement);
    Press(kIncrement);
    Press(kEnterInput);
    EXPECT_EQ(Stored(), "Pad");
    EXPECT_EQ(Manager().GetCurrentPageIndex(), 0) << "back on the page it came from";
    Open("Pad");
    Turn(1);
    Press(kWrite);
    EXPECT_EQ(Stored(), "Qad");
    // Storing the unchanged Pad earlier made no transaction, so the Qad edit is the first one
    // counted.
    EXPECT_EQ(sound.manager.GetNumTransactions(), 1);
    ASSERT_TRUE(sound.manager.Undo());
    EXPECT_EQ(Stored(), "Pad");
}

TEST_F(TextEditTest, AnAllSpaceNameIsRefusedWithThePopupAndCancelChangesNothing)
{
    Open("   ");
    Press(kEnterInput);
    EXPECT_EQ(Stored(), "   ") << "the object keeps its value";
    EXPECT_TRUE(editor->GetStatusPopup().IsShown());
    EXPECT_TRUE(screen->HasCall("DrawText 'Name must be at least' 9 20 110 10 a6 c1 i0 k0"));
    EXPECT_TRUE(screen->HasCall("DrawText 'one character long' 9 30 110 10 a6 c1 i0 k0"));
    EXPECT_EQ(Manager().GetCurrentPageIndex(), 0) << "the editor still closes";
    Advance(2000);
    EXPECT_FALSE(editor->GetStatusPopup().IsShown());
    Open("Lead");
    Turn(3);
    // Shift held down turns Enter into cancel, and the three steps turned above are dropped.
    editor->HandleSwitch(Input(kShiftInput), true);
    editor->HandleSwitch(Input(kEnterInput), true);
    EXPECT_EQ(Stored(), "Lead");
    EXPECT_EQ(Manager().GetCurrentPageIndex(), 0);
}

TEST_F(TextEditTest, ALongNameOpensCutAndIsWrittenOnlyOnDone)
{
    const std::string longName = "A Very Long Performance Name Indeed";
    Open(longName);
    // Cut to 24 characters, the last of which is a space; storing trims it and leaves 23.
    EXPECT_EQ(editor->GetText(), "A Very Long Performance ");
    EXPECT_EQ(Stored(), longName) << "opening changes nothing";
    Press(kEnterInput);
    EXPECT_EQ(Stored(), "A Very Long Performance");
}

TEST_F(TextEditTest, ANonAsciiNameIsEditedAroundItsCharactersAndStaysUtf8)
{
    // The literal is split before the 2 because a hex escape takes in all hex digits that follow
    // it. The name has 7 characters in 9 bytes.
    Open("Caf\xC3\xA9 \xC3\x97" "2");  // "Café ×2"
    EXPECT_EQ(editor->GetLength(), 7);
    for (int i = 0; i < 3; ++i)
        Press(kIncrement);
    EXPECT_EQ(editor->GetCursor(), 3) << "on the é";
    EXPECT_TRUE(screen->HasCall("DrawTextWithMark 'Caf\xC3\xA9 \xC3\x97" "2' 1 13 3 1"));
    Press(kIncrement);
    Press(kIncrement);
    WithShift(kDecrement);
    EXPECT_EQ(editor->GetText(), "Caf\xC3\xA9 2") << "the × deleted whole";
    Press(kDecrement);
    Press(kDecrement);
    // The é belongs to no set, so the steps count from the start of set 0: two of them give A, its
    // second character.
    Turn(2);
    EXPECT_EQ(editor->GetText(), "CafA 2") << "a character of no set is replaced from set 0";
    Press(kEnterInput);
    EXPECT_TRUE(IsUtf8(Stored()));
    Open("\xC3\xA9t\xC3\xA9");
    Press(kIncrement);
    Turn(1);
    Press(kEnterInput);
    EXPECT_EQ(Stored(), "\xC3\xA9u\xC3\xA9") << "the characters around stay as they are";
    // A byte that is no UTF-8 comes in as U+FFFD; what is stored is UTF-8.
    Open("x\xFFy");
    Press(kEnterInput);
    EXPECT_EQ(Stored(), "x\xEF\xBF\xBDy");
}

} // namespace
} // namespace Quorvane
