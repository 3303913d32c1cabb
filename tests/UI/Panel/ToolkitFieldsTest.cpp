/*
 * Checks the name-and-value fields of the panel toolkit: where they are placed, what text they
 * show and how encoder turns change the value behind them. Most tests add a field to the page,
 * bind it to a parameter, then turn or set the value and read the parameter or the recorded
 * drawing calls. A bound field listens to its object, so changes made elsewhere redraw it or, for
 * mapped fields, queue a correction. The page keeps its fields after a test body ends, so tests
 * unbind with a null object before leaving.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/LocalStringListNameValueField.h"
#include "UI/Panel/MappedValueFields.h"
#include "UI/Panel/NoteLengthNameValueField.h"
#include "UI/Panel/SampleChannelNameValueField.h"
#include "UI/Panel/SampleStartOffsetNameValueField.h"
#include "UI/Panel/StepNameValueField.h"
#include "UI/Panel/ToolkitTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using namespace CommonPanel;

using AdjacentField = AdjacentNameValueFieldBase<PanelScreenNameValueField>;

class ToolkitFieldTest : public ToolkitFixture {
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        ShowFieldPage();
    }
    // The field gets the page as its first constructor argument and is then put into it under the
    // index, which also becomes the field's id. The returned pointer is for use during the test
    // and is not deleted here.
    template <class Field, class... Args>
    Field* Add(int index, Args&&... args)
    {
        auto* field = new Field(fieldPage, std::forward<Args>(args)...);
        fieldPage->SetField(index, field);
        return field;
    }
};

TEST_F(ToolkitFieldTest, TheRowLayoutPlacesNameAndValueAndTheNameGetsOneColon)
{
    auto* loop = Add<AdjacentField>(0, "Loop", 1, 23, 25, 22);
    // Value rectangles are the given position moved one pixel up and left and the width plus 2: x
    // 25, y 23 and width 22 give 24 22 24 10. The height is 10.
    EXPECT_EQ(loop->GetValueRect(), (PanelRect{24, 22, 24, 10}));
    EXPECT_EQ(loop->GetId(), 0) << "the page wrote the field's index";
    // The shorter form leaves out the name's x position; 33, 60 and 40 are y, value x and value
    // width.
    auto* row = Add<AdjacentField>(1, "Rate:", 33, 60, 40);
    EXPECT_EQ(row->GetFieldName(), "Rate:") << "no second colon";
    EXPECT_EQ(row->GetValueRect(), (PanelRect{59, 32, 42, 10}));
    auto* empty = Add<AdjacentField>(2, "", 43, 60, 40);
    EXPECT_EQ(empty->GetFieldName(), "");
    EXPECT_EQ(loop->GetFieldName(), "Loop:");
    loop->SetServerObject(&cutoff, false);
    // Drops what binding drew, so that the count of 1 below covers this one Draw.
    screen->calls.clear();
    fieldPage->Draw();
    EXPECT_TRUE(screen->HasCall("DrawText 'Loop:' 0 22 24 10 a0 c1 i0 k1")) << "nameRect {nameX - 1, y - 1, valueX - nameX, 10}";
    EXPECT_EQ(Count("DrawText '440 Hz' 24 22 24 10"), 1) << "a unit of two characters gets a space";
    EXPECT_EQ(Count("DrawText '' 0 42 59 10"), 0) << "an empty name is not drawn";
    loop->SetUnitSpace(false);
    EXPECT_EQ(loop->GetCurrentValueText(), "440Hz");
    loop->SetServerObject(nullptr, false);
}

TEST_F(ToolkitFieldTest, FastTurnsAccelerateAndABipolarValueStopsAtZero)
{
    auto* field = Add<AdjacentField>(0, "Amount", 1, 13, 60, 40);
    field->SetServerObject(&cutoff, false);
    // At speed 90 one step is multiplied by 1 + 50 x 0.4 = 21, which takes 440 to 461.
    field->ChangeValue(EncoderDelta{1, 90.0f});
    EXPECT_EQ(cutoff.Get(), 461) << "1 + (90 - 40) x 0.4";
    field->SetServerObject(&bipolar, false);
    field->ChangeValue(EncoderDelta{5, 20.0f});
    EXPECT_EQ(bipolar.Get(), 0) << "a fast turn across 0 stops there";
    EXPECT_TRUE(field->IsZeroStopHeld());
    // The stop swallows further fast turns at 0, so a quick spin does not run on to the other
    // sign. Speed 20 still counts as fast here, and speed 5 below lets go.
    field->ChangeValue(EncoderDelta{2, 20.0f});
    EXPECT_EQ(bipolar.Get(), 0) << "held while fast turns use the detent up";
    field->ChangeValue(EncoderDelta{1, 5.0f});
    EXPECT_EQ(bipolar.Get(), 1) << "a slow turn releases it";
    field->SetServerObject(nullptr, false);
}

TEST_F(ToolkitFieldTest, NoteLengthTempoAndStepTextsAndTheSymbolFont)
{
    auto* note = Add<NoteLengthNameValueField>(0, "Length", 1, 13, 60, 20);
    note->SetServerObject(&length, false);
    EXPECT_EQ(note->GetValueFont(), 5);
    // The letters are codes for note symbols in font 5, not text to be read; "off" is spelled out.
    EXPECT_EQ(note->GetCurrentValueText(), "K") << "12: a quarter";
    length.Set(0);
    EXPECT_EQ(note->GetCurrentValueText(), "off");
    length.Set(24);
    EXPECT_EQ(note->GetCurrentValueText(), "A");
    auto* tempo = Add<TempoResolutionNameValueField>(1, "Resolution", 1, 23, 60, 20);
    tempo->SetServerObject(&type, false);
    type.Set(3);
    EXPECT_EQ(tempo->GetCurrentValueText(), "Q");
    type.Set(7);
    EXPECT_EQ(tempo->GetCurrentValueText(), "K");
    // The table ends at 7, so 8 gives an empty text and no entry is read past the end.
    type.Set(8);
    EXPECT_EQ(tempo->GetCurrentValueText(), "") << "outside the table";
    screen->calls.clear();
    fieldPage->Draw();
    EXPECT_TRUE(screen->HasCall("SetFont 5"));
    // Steps run in pages of 16. The letter is A plus the step divided by 16, and the number is the
    // remainder plus 1: 33 gives 2 remainder 1, so C2.
    EXPECT_EQ(StepText(0), "A1");
    EXPECT_EQ(StepText(15), "A16");
    EXPECT_EQ(StepText(16), "B1");
    EXPECT_EQ(StepText(31), "B16");
    EXPECT_EQ(StepText(32), "C1");
    EXPECT_EQ(StepText(33), "C2");
    RangeDescriptor stepDescriptor{"Toolkit Step", 0, 63};
    TestParameter step{sound, "Step", &stepDescriptor, 31};
    auto* stepField = Add<StepNameValueField>(2, "Step", 1, 33, 60, 20);
    EXPECT_EQ(stepField->GetCurrentValueText(), "A1") << "unbound";
    stepField->SetServerObject(&step, false);
    EXPECT_EQ(stepField->GetCurrentValueText(), "B16");
    note->SetServerObject(nullptr, false);
    tempo->SetServerObject(nullptr, false);
    // The step parameter and its descriptor are locals of this test, while the field lives on in
    // the page, so it has to let go of them first.
    stepField->SetServerObject(nullptr, false);
}

TEST_F(ToolkitFieldTest, ASelectStepFieldFollowsItsListsChildren)
{
    ServerObject steps{"Step List"};
    sound.AddChildObject(&steps);
    auto* field = Add<SelectStepNameValueField>(0, "Step", 1, 13, 60, 20);
    // The maximum is the number of children less 1, hence -1 with no list bound. The value still
    // stays at 0 and does not follow the maximum below it.
    EXPECT_EQ(field->GetMaximum(), -1);
    field->ChangeValue(EncoderDelta{3, 0});
    EXPECT_EQ(field->GetValue(), 0) << "unbound: 0 .. 0";
    ServerObject a{"0"}, b{"1"}, c{"2"};
    steps.AddChildObject(&a);
    steps.AddChildObject(&b);
    field->SetServerObject(&steps, false);
    // Two children allow 0 and 1, so five steps stop at 1, shown as A2.
    field->ChangeValue(EncoderDelta{5, 0});
    EXPECT_EQ(field->GetValue(), 1) << "clamped to the last step";
    EXPECT_EQ(field->GetCurrentValueText(), "A2");
    field->SetServerObject(nullptr, false);
    // The list is a local, so it leaves the longer-lived sound before it is destroyed.
    sound.RemoveChildren(sound.GetChildIndex(&steps), 1, false);
}

TEST_F(ToolkitFieldTest, AMappedFieldCorrectsAValueOutsideItsTableOnceAsOneQueuedEdit)
{
    auto* field = Add<FixedPitchNameValueField>(0, "Fixed", 1, 13, 60, 40);
    type.Set(2);
    field->SetServerObject(&type, false);
    EXPECT_EQ(field->GetCurrentValueText(), "On");
    context.DrainSubrateTasks();
    EXPECT_EQ(sound.manager.GetNumTransactions(), 0) << "a value in the table writes nothing";
    type.Set(7);  // outside the table, say from a client
    EXPECT_EQ(type.Get(), 7) << "the correction is queued, not made inside the notification";
    // The field hears of the change inside the notification and queues a task there. Writing at
    // once would change the value while its listeners are still being told about it.
    EXPECT_EQ(context.GetSubrateTaskQueue().GetQueuedCount(), 1u);
    context.DrainSubrateTasks();
    EXPECT_EQ(type.Get(), 0) << "the first entry's value";
    EXPECT_EQ(sound.manager.GetNumTransactions(), 1) << "one undoable edit";
    EXPECT_EQ(field->GetCurrentValueText(), "Original");
    // The corrected value notifies the field too; being in the table, it must queue nothing
    // further, or the correction would feed itself.
    context.DrainSubrateTasks();
    EXPECT_EQ(sound.manager.GetNumTransactions(), 1);
    ASSERT_TRUE(sound.manager.Undo());
    EXPECT_EQ(type.Get(), 7) << "undo brings the old value back";
    context.DrainSubrateTasks();
    EXPECT_EQ(type.Get(), 0) << "and a bound field corrects it again";
    field->SetServerObject(nullptr, false);
    // The other tables.
    PitchToSampleNameValueField pitch(fieldPage, "Pitch", 1, 23, 60, 40);
    EXPECT_EQ(pitch.GetEntryCount(), 2);
    EXPECT_EQ(pitch.GetValueText(ParameterValue(1)), "Affects Sample Map");
    ModeNameValueField mode(fieldPage, "Mode", 1, 33, 60, 40);
    // Table position and value differ here: entry 0 stands for the value 1.
    EXPECT_EQ(mode.GetEntry(0).first, 1);
    EXPECT_EQ(mode.GetValueText(ParameterValue(1)), "Single Multisample");
}

TEST_F(ToolkitFieldTest, LocalNumbersAndStringListsStopAtTheirEnds)
{
    auto* onOff = Add<LocalOnOffNameValueField>(0, "Edit", 1, 13, 60, 30, 1);
    EXPECT_EQ(onOff->GetValue(), 1);
    // Four steps from 1 would leave the range, and the value stays at its end. Texts treat numbers
    // outside the range like the nearer end, so -3 reads Off and 7 reads On.
    onOff->ChangeValue(EncoderDelta{4, 0});
    EXPECT_EQ(onOff->GetValue(), 1) << "never wraps";
    EXPECT_EQ(onOff->GetValueText(ParameterValue(0)), "Off");
    EXPECT_EQ(onOff->GetValueText(ParameterValue(-3)), "Off");
    EXPECT_EQ(onOff->GetValueText(ParameterValue(1)), "On");
    EXPECT_EQ(onOff->GetValueText(ParameterValue(7)), "On");
    auto* empty = Add<AdjacentNameValueFieldBase<LocalStringListNameValueField>>(1, "List", 1, 23, 60, 30);
    EXPECT_EQ(empty->GetCurrentValueText(), "");
    JoystickEditNameValueField joystick(fieldPage, "Joystick", 1, 33, 60, 30, 0);
    EXPECT_EQ(joystick.GetCurrentValueText(), "Off");
}

TEST_F(ToolkitFieldTest, TheStartOffsetIsAvailableWhileTheDescriptorOffersOne)
{
    // Stands in for a descriptor whose valid values change at run time. 0 is always valid; 1 to 4
    // are valid while their bit is set in the mask.
    struct OffsetDescriptor final : RangeDescriptor {
        OffsetDescriptor() : RangeDescriptor("Toolkit Start Offset", 0, 4) {}
        bool IsValidValue(const ParameterValue& value) const override
        {
            const int v = value.GetAsInt();
            // The range test comes before the shift, because shifting by a negative or too large
            // count is undefined.
            return v == 0 || (v >= 0 && v <= 4 && (offered & (1u << v)) != 0);
        }
        void Offer(unsigned mask)
        {
            offered = mask;
            // Listeners have to be told, as no parameter value changes when the offer does; the
            // bound field redraws from this call.
            NotifyListeners(&ParameterDescriptor::Listener::ParameterDescriptorChanged);
        }
        unsigned offered = 0;
    } descriptor;
    TestParameter offset{sound, "Start Offset", &descriptor, 0};
    auto* field = Add<SampleStartOffsetNameValueField>(0, "Start", 1, 13, 60, 30);
    field->SetServerObject(&offset, false);
    EXPECT_FALSE(field->IsAvailable());
    EXPECT_EQ(field->GetCurrentValueText(), "n/a");
    field->ChangeValue(EncoderDelta{1, 0});
    EXPECT_EQ(offset.Get(), 0) << "not available: the encoder does nothing";
    screen->calls.clear();
    // Bits 2 and 4 offer the offsets 2 and 4. One encoder step then goes from 0 to 2 and the next
    // to 4, passing over 1 and 3.
    descriptor.Offer((1u << 2) | (1u << 4));
    EXPECT_TRUE(field->IsAvailable());
    EXPECT_EQ(field->GetCurrentValueText(), "0");
    EXPECT_EQ(Count("DrawText '0' 59 12 32 10"), 1) << "redrawn when the descriptor changed";
    field->ChangeValue(EncoderDelta{1, 0});
    EXPECT_EQ(offset.Get(), 2) << "from one offered offset to the next";
    field->ChangeValue(EncoderDelta{1, 0});
    EXPECT_EQ(offset.Get(), 4);
    field->SetServerObject(nullptr, false);
}

TEST_F(ToolkitFieldTest, TheSampleChannelShowsNotAvailableOnADisabledObject)
{
    auto* field = Add<SampleChannelNameValueField>(0, "Channel", 1, 13, 60, 30);
    EXPECT_EQ(field->GetCurrentValueText(), "n/a");
    field->SetServerObject(&type, false);
    EXPECT_EQ(field->GetCurrentValueText(), "4");
    type.SetEnabled(false);
    EXPECT_EQ(field->GetCurrentValueText(), "n/a");
    // With earlier calls gone, the one drawing counted below must come from enabling the object.
    screen->calls.clear();
    type.SetEnabled(true);
    EXPECT_EQ(Count("DrawText '4' 59 12 32 10"), 1) << "redrawn when enabled again";
    field->SetServerObject(nullptr, false);
}

} // namespace
} // namespace Quorvane
