// The vector envelope page on the performance's "Vector EG": corner levels,
// the X-Y graph, the time and tempo fields, and the joystick edit: sampled
// on the test clock, each write undoable as it is made, one undo step per
// movement, nothing written once unbound.

#include <gtest/gtest.h>
#include <iterator>

#include "Bank/Performance.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Products/Tessal8/MainLib/Panel/PagesRig.h"
#include "Storage/UndoManagerBase.h"
#include "UI/Panel/LocalNumberNameValueField.h"
#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using Vector = Tessal8Panel::VectorEGScreenPage;

// Reaches the vector envelope through the object tree and compares it with what the page writes.
// Page calls that a test makes directly are wrapped in the tree's write lock.
class VectorEnvelopePageTest : public PagesRig {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the performance and the panel used below belong to
        // it.
        PagesRig::SetUp();
        BuildPages();
    }
    Object* VectorEG() { return performance->FindChildByName("Vector EG"); }
    // The axis name picks one parameter of the step; step 3's X is at "Value Lanes|0|Object|Step
    // List|3|X Position".
    Object* Position(int step, const char* axis)
    {
        return At(VectorEG(), "Value Lanes|0|Object|Step List|" + std::to_string(step) + "|" + axis);
    }
    void Place(int step, int x, int y)
    {
        Set(Position(step, "X Position"), x);
        Set(Position(step, "Y Position"), y);
    }
    // The empty path reads the position object itself, not a child of it.
    int X(int step) { return IntAt(Position(step, "X Position"), ""); }
    int Y(int step) { return IntAt(Position(step, "Y Position"), ""); }
    void Bind()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        VectorPage()->SetVectorEnvelope(VectorEG());
    }
    // Undoable edits of a sounding performance.
    void MakeEditsUndoable()
    {
        // The tests that count undo steps need both: an active performance and a panel that
        // records its edits.
        performance->SetActive(true);
        panel->SetUndoableEdits(true);
    }
    UndoManagerBase* Undo() { return performance->GetUndoManager(); }
    // The undo steps done.
    int Steps() { return performance->GetOwnUndoManager().GetNextIndex(); }
    // Used after placing points and showing pages, so that Steps counts from 0 and only what the
    // joystick does is seen.
    void ClearHistory()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Undo()->ClearUndoHistory();
    }
    // What the page writes for the stick's position on `input`.
    int Expected(int input, const char* axis)
    {
        // Step 0's descriptor serves for any step, as only the axis matters. The input's value is
        // read at the time of the call, so this has to be called before the stick is moved again.
        const auto* descriptor = dynamic_cast<const ParameterDescriptor*>(Position(0, axis)->GetParameterDescriptor());
        return descriptor->ConvertControlPositionToValue(true, Input(input)->GetValue(), 1.0f).GetAsInt();
    }
};

TEST_F(VectorEnvelopePageTest, LevelsOfTheCorners)
{
    Tessal8Panel::PositionNameValueField* field = nullptr;
    Bind();
    field = VectorPage()->GetPositionPage()->GetPositionField(1);
    struct Case {
        int x;
        int y;
        int a;
        int b;
        int c;
        int d;
    };
    // The four levels add up to 100 in each case: the centre shares them as 25 each, and the two
    // extreme corners split them as 50 and 50 between one pair.
    for (const Case& c : std::vector<Case>{{0, 0, 25, 25, 25, 25}, {127, 127, 0, 50, 50, 0}, {-127, -127, 50, 0, 0, 50}}) {
        Place(1, c.x, c.y);
        EXPECT_EQ(field->GetLevel(0), c.a) << c.x << "," << c.y;
        EXPECT_EQ(field->GetLevel(1), c.b);
        EXPECT_EQ(field->GetLevel(2), c.c);
        EXPECT_EQ(field->GetLevel(3), c.d);
    }
    // Back to the centre, where the levels are equal and the text shows the padding alone.
    Place(1, 0, 0);
    // Each of A, B, C padded to 17 pixels ('1' counts 3, others 4); D not.
    EXPECT_EQ(field->GetCurrentValueText(), "A25  \u00A0B25  \u00A0C25  \u00A0D25");
}

TEST_F(VectorEnvelopePageTest, GraphPlacesEveryStepAndMarksTheEditedOne)
{
    Bind();
    // The points are the centre, the right edge twice, the lower left corner and the top, so that
    // one step repeats the point before it.
    Place(0, 0, 0);
    Place(1, 127, 0);
    Place(2, 127, 0);
    Place(3, -127, -127);
    Place(4, 0, 127);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // The X-Y sub-page has two fields to a step, X then Y, so field 6 is step 3's X.
        VectorPage()->GetXYPage()->SetCurrentField(6);
    }
    ASSERT_EQ(VectorPage()->GetXYPage()->GetEditedStep(), 3);
    // Binding, placing and selecting may have drawn already; only the calls made after this count
    // are compared.
    const std::size_t before = screen->calls.size();
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        dynamic_cast<Vector::VectorEGPageBase*>(VectorPage()->GetXYPage())->DrawGraph();
    }
    const std::vector<std::string> calls = CallsSince(before);
    // 127 x 0.18110237 = 23: points at 102 +- 23 and 37 -+ 23.
    const std::vector<std::string> expected = {
        "ClearRect 77 11 51 53",
        "DrawBitmap 90 78 13",
        "DrawLine 102 37 125 37 0",
        "DrawBitmap 91 101 36",
        "DrawBitmap 91 124 36",
        "DrawLine 125 37 79 60 0",
        "DrawLine 79 60 102 14 0",
        "DrawBitmap 92 77 58",
        "DrawBitmap 91 101 13",
    };
    // Keeps just the three kinds of call that make up the graph, so other drawing does not affect
    // the comparison.
    std::vector<std::string> drawn;
    for (const std::string& call : calls) {
        if (call.rfind("ClearRect", 0) == 0 || call.rfind("DrawBitmap", 0) == 0 || call.rfind("DrawLine", 0) == 0)
            drawn.push_back(call);
    }
    EXPECT_EQ(drawn, expected) << "step 2 equals step 1 (no small marker); step 3 (field 6) is edited";
}

TEST_F(VectorEnvelopePageTest, TempoModeShowsTheNoteFieldsAndFocusesTheFirst)
{
    Bind();
    // Starts on field 3, a time field that tempo mode hides, so the focus has to move.
    ShowPage(CommonPanel::kVectorEnvelopePage, 2, 3);
    auto* time = VectorPage()->GetTimePage();
    Set(At(VectorEG(), "Time/Tempo Mode"), 1);
    for (int field = 0; field < 5; ++field)
        EXPECT_FALSE(time->GetField(field)->IsVisible()) << field;
    for (int field = 5; field < 15; ++field)
        EXPECT_TRUE(time->GetField(field)->IsVisible()) << field;
    // Field 5 is the first one still visible. Going back to time mode hides it in turn, and the
    // focus returns to field 0.
    EXPECT_EQ(time->GetCurrentFieldIndex(), 5);
    auto* setup = VectorPage()->GetSetupPage();
    EXPECT_TRUE(setup->GetField(2)->IsVisible()) << "speed ratio in tempo mode";
    EXPECT_FALSE(setup->GetField(1)->IsVisible());
    Set(At(VectorEG(), "Time/Tempo Mode"), 0);
    EXPECT_EQ(time->GetCurrentFieldIndex(), 0);
    EXPECT_TRUE(setup->GetField(1)->IsVisible());
}

TEST_F(VectorEnvelopePageTest, JoystickWritesTheEditedStepEvery50Milliseconds)
{
    Bind();
    // Tempo mode has to be set before the page is shown, because field 7 is a note field and is
    // hidden in time mode.
    Set(At(VectorEG(), "Time/Tempo Mode"), 1);
    ShowPage(CommonPanel::kVectorEnvelopePage, 2, 7);
    ASSERT_EQ(VectorPage()->GetTimePage()->GetEditedStep(), 1) << "field 7 is step 1's note";
    ASSERT_TRUE(VectorPage()->IsJoystickEditActive());
    Move(Vector::kJoystickX, 1.0f);
    Move(Vector::kJoystickY, 0.0f);
    // Moving the stick writes nothing by itself; the position is picked up at the next 50 ms tick.
    EXPECT_EQ(X(1), 0) << "nothing before the sampler's tick";
    Advance(50);
    EXPECT_EQ(X(1), Expected(Vector::kJoystickX, "X Position"));
    EXPECT_EQ(Y(1), Expected(Vector::kJoystickY, "Y Position"));
    EXPECT_NE(X(1), 0);
    EXPECT_EQ(X(0), 0) << "only the edited step";
    // Both axes moved, but one tick takes them together as one sample.
    EXPECT_EQ(VectorPage()->GetSampleCount(), 1);
    Move(Vector::kJoystickX, 0.5f);
    Advance(50);
    EXPECT_EQ(X(1), Expected(Vector::kJoystickX, "X Position"));
    // No move before this tick: it closes the movement and is not counted, so the count stays at
    // 2.
    Advance(50);
    EXPECT_FALSE(VectorPage()->IsMovementOpen()) << "a tick at rest ends the movement";
    EXPECT_EQ(VectorPage()->GetSampleCount(), 2);
}

TEST_F(VectorEnvelopePageTest, OneMovementIsOneUndoStepRecordedAsItMoves)
{
    MakeEditsUndoable();
    Bind();
    // A start that is neither 0 nor the stick's rest, so that undo can be told apart from a reset.
    Place(2, 10, 20);
    // Field 4 on the X-Y sub-page is step 2, the one placed above.
    ShowPage(CommonPanel::kVectorEnvelopePage, 1, 4);
    ClearHistory();
    // Five ticks, each with a new position, keep one movement open throughout. Both axes change
    // each time, so the single undo step has to cover X and Y.
    for (const float x : {0.55f, 0.6f, 0.65f, 0.7f, 0.75f}) {
        Move(Vector::kJoystickX, x);
        Move(Vector::kJoystickY, 1.0f - x);
        Advance(50);
        EXPECT_EQ(X(2), Expected(Vector::kJoystickX, "X Position"));
        EXPECT_EQ(Steps(), 1) << "each write is recorded as it is made, in the movement's one step";
        EXPECT_EQ(Undo()->GetUndoName(), Vector::kUndoName);
    }
    // Kept for the redo, which must bring back the last sample and not the first.
    const int endX = X(2);
    const int endY = Y(2);
    Advance(50);
    EXPECT_FALSE(VectorPage()->IsMovementOpen());
    EXPECT_EQ(Steps(), 1) << "the stick at rest adds nothing";
    {
        // Undo and redo write to the object tree, so the lock is held around them.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ASSERT_TRUE(Undo()->Undo());
    }
    EXPECT_EQ(X(2), 10);
    EXPECT_EQ(Y(2), 20);
    EXPECT_FALSE(Undo()->CanUndo()) << "one step for the whole movement";
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ASSERT_TRUE(Undo()->Redo());
    }
    EXPECT_EQ(X(2), endX);
    EXPECT_EQ(Y(2), endY);
}

TEST_F(VectorEnvelopePageTest, UndoRightAfterTheFirstWrite)
{
    MakeEditsUndoable();
    Bind();
    Place(2, 10, 20);
    ShowPage(CommonPanel::kVectorEnvelopePage, 1, 4);
    ClearHistory();
    Move(Vector::kJoystickX, 0.9f);
    Move(Vector::kJoystickY, 0.1f);
    Advance(50);
    const int movedX = X(2);
    const int movedY = Y(2);
    ASSERT_EQ(movedX, Expected(Vector::kJoystickX, "X Position"));
    // Without these two checks the undo below could pass although nothing had moved.
    ASSERT_NE(movedX, 10);
    ASSERT_NE(movedY, 20);
    // The movement must still be open here; undoing in the middle of one is what this test is
    // about.
    ASSERT_TRUE(VectorPage()->IsMovementOpen());
    ASSERT_TRUE(Undo()->CanUndo()) << "the first write is undoable while the stick still moves";
    EXPECT_EQ(Undo()->GetUndoName(), Vector::kUndoName);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ASSERT_TRUE(Undo()->Undo());
    }
    EXPECT_EQ(X(2), 10);
    EXPECT_EQ(Y(2), 20);
    EXPECT_FALSE(Undo()->CanUndo());
    // The stick rests: the movement ends without writing or recording more.
    Advance(50);
    EXPECT_FALSE(VectorPage()->IsMovementOpen());
    // The closing tick must not write the stick's position over the values just undone.
    EXPECT_EQ(X(2), 10);
    EXPECT_FALSE(Undo()->CanUndo());
    // A new recording would have dropped the redo step, so its survival shows that nothing was
    // recorded.
    ASSERT_TRUE(Undo()->CanRedo());
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ASSERT_TRUE(Undo()->Redo());
    }
    EXPECT_EQ(X(2), movedX);
    EXPECT_EQ(Y(2), movedY);
}

TEST_F(VectorEnvelopePageTest, ANewMovementAnotherStepOrAnotherEditInBetweenOpensANewUndoStep)
{
    MakeEditsUndoable();
    Bind();
    ShowPage(CommonPanel::kVectorEnvelopePage, 1, 4);
    ClearHistory();
    // Positions the stick reads apart (inside the calibrated range).
    const float positions[] = {0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.35f, 0.45f, 0.55f};
    // Counts the samples and chooses the position. Neighbouring positions differ, so each sample
    // is a movement, and seven samples are taken from eight positions, so none is reused.
    std::size_t next = 0;
    auto sample = [&] {
        const float position = positions[next++ % std::size(positions)];
        Move(Vector::kJoystickX, position);
        Move(Vector::kJoystickY, 1.0f - position);
        Advance(50);
        // The resting tick further down is not a sample, which is why this count keeps matching
        // the page's.
        EXPECT_EQ(VectorPage()->GetSampleCount(), static_cast<int>(next)) << "sample " << next;
    };
    sample();
    sample();
    // A tick at rest closes the movement, so the next sample has to start a new undo step.
    Advance(50);
    ASSERT_FALSE(VectorPage()->IsMovementOpen());
    EXPECT_EQ(Steps(), 1);
    sample();
    EXPECT_EQ(Steps(), 2) << "a new movement";
    sample();
    EXPECT_EQ(Steps(), 2);
    // Another panel edit while the stick moves.
    Object* repeats = At(VectorEG(), "Loop Repeat Count");
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // Adding 1 makes it a real change, which is recorded as a step of its own between two
        // joystick samples.
        panel->SetObjectValue(repeats, Int(IntAt(repeats, "") + 1), true, false);
    }
    EXPECT_EQ(Steps(), 3);
    // The value before the step that starts after the other edit. Two samples go into that step,
    // and one undo has to take both back.
    const int beforeX = X(2);
    sample();
    EXPECT_EQ(Steps(), 4) << "the edit in between ends the joystick's step";
    EXPECT_EQ(Undo()->GetUndoName(), Vector::kUndoName);
    sample();
    EXPECT_EQ(Steps(), 4);
    // The stick moving on while another step is edited (field 6: step 3).
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        VectorPage()->GetXYPage()->SetCurrentField(6);
    }
    ASSERT_EQ(VectorPage()->GetXYPage()->GetEditedStep(), 3);
    const int beforeX3 = X(3);
    sample();
    EXPECT_EQ(Steps(), 5) << "another step";
    EXPECT_NE(X(3), beforeX3);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // The first undo takes back step 3's sample, the second the joystick step on step 2 made
        // after the other edit.
        ASSERT_TRUE(Undo()->Undo());
        ASSERT_TRUE(Undo()->Undo());
    }
    EXPECT_EQ(X(3), beforeX3);
    EXPECT_EQ(X(2), beforeX) << "the step after the other edit undone whole";
}

TEST_F(VectorEnvelopePageTest, UnbindingWhileATickIsDueWritesNothing)
{
    MakeEditsUndoable();
    Bind();
    ShowPage(CommonPanel::kVectorEnvelopePage, 0, 3);
    // The stick has moved but no tick has sampled it yet, so the position is still waiting when
    // the page unbinds.
    Move(Vector::kJoystickX, 1.0f);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        VectorPage()->SetVectorEnvelope(nullptr);
    }
    Advance(50);
    Advance(50);
    EXPECT_EQ(X(3), 0);
    EXPECT_EQ(VectorPage()->GetSampleCount(), 0);
    // Unbinding also has to detach the page's listeners from the envelope's objects.
    EXPECT_FALSE(VectorPage()->GetXYListener(6).GetServerObject() != nullptr);

    // A movement open when the page unbinds keeps its undo step.
    Bind();
    // Bound anew, the same move and tick do write, so the silence above came from the unbinding.
    ShowPage(CommonPanel::kVectorEnvelopePage, 0, 3);
    ClearHistory();
    Move(Vector::kJoystickX, 0.25f);
    Advance(50);
    EXPECT_EQ(X(3), Expected(Vector::kJoystickX, "X Position"));
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        VectorPage()->SetVectorEnvelope(nullptr);
    }
    // Unbinding closes the open movement without discarding what it has already recorded.
    EXPECT_TRUE(Undo()->CanUndo());
    Advance(50);
    // The tick after unbinding adds no sample; the 1 is the one taken before it.
    EXPECT_EQ(VectorPage()->GetSampleCount(), 1);
}

TEST_F(VectorEnvelopePageTest, JoystickEditOffChangesNothing)
{
    Bind();
    ShowPage(CommonPanel::kVectorEnvelopePage, 3, 5);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // Field 5 of the set-up sub-page is a number held by the page, not an object of the
        // envelope, so it is set on the field itself; 0 turns joystick editing off.
        dynamic_cast<LocalNumberNameValueField*>(VectorPage()->GetSetupPage()->GetField(5))->SetValue(0, false);
    }
    // Moves to a sub-page where the joystick would edit, so that only the switch can be what stops
    // it.
    ShowPage(CommonPanel::kVectorEnvelopePage, 0, 0);
    EXPECT_FALSE(VectorPage()->IsJoystickEditActive());
    Move(Vector::kJoystickX, 1.0f);
    Advance(50);
    EXPECT_EQ(X(0), 0);
    ShowPage(CommonPanel::kVectorEnvelopePage, 3, 5);
    EXPECT_FALSE(VectorPage()->IsJoystickEditActive()) << "the set-up sub-page does not edit";
}

TEST_F(VectorEnvelopePageTest, PageButtonWithShiftOpensVectorVolume)
{
    const PageButtonTarget* shifted = screen->GetPageManager().GetPageButtonAlternateTarget(Vector::kPageButton);
    ASSERT_NE(shifted, nullptr);
    // The shifted button names sub-page 3 and field 6 exactly, while the plain one below leaves
    // both at -1.
    EXPECT_EQ(shifted->location, (PageLocation{CommonPanel::kVectorEnvelopePage, 3, 6, -1}));
    const PageButtonTarget* plain = screen->GetPageManager().GetPageButtonTarget(Vector::kPageButton);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->location, (PageLocation{CommonPanel::kVectorEnvelopePage, -1, -1, -1}));
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
