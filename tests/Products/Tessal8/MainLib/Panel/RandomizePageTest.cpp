/*
 * Drives the randomize page with simulated keys and knobs and reads back its scope, popups and
 * last request. The usual path is a tap on Random, which opens a confirmation, then Enter, which
 * runs the request and leaves a result in the status popup. The fixture shares the steps that
 * recur: choosing a scope, holding Random with another input, and capturing an object's state.
 * Tests that depend on timeouts or on the 50 ms knob delay switch to a test clock and advance it
 * themselves.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8RandomizeScreenPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Database/SoundDatabase.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "Storage/Uuid.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelSectionSelectLayers.h"
#include "tests/Products/Tessal8/MainLib/Panel/SoundingPagesRig.h"

namespace Quorvane::Testing {
namespace {

using CommonProduct::Randomizer;
using Tessal8Panel::Tessal8RandomizeScreenPage;
namespace Db = ZarnProtocolMessage::SoundDatabase;

// Input numbers handed to Tap, Press and Analog. The two "First" values are bases for an index:
// kFirstLaneButton + 3 is input 63, kFirstModKnob + 3 is input 86.
constexpr int kPerform = 2;
constexpr int kFilterType = 18;
constexpr int kFilterCutoff = 19;
constexpr int kFilterResonance = 20;
constexpr int kWaveSequenceSelect = 59;
constexpr int kFirstLaneButton = 60;
constexpr int kFirstModKnob = 83;
constexpr int kAmpLevel = 72;
// Path below a track. Writing 1 here makes the layer a wave sequence layer for the page, and
// writing 0 turns it back.
constexpr const char* kZoneType = "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|Type";

class RandomizePageTest : public SoundingPagesRig {
protected:
    Tessal8RandomizeScreenPage& Page() { return *Randomize(); }
    int Scope() { return Page().GetCurrentScope(); }
    // A hidden popup yields an empty list, so lines left over from an earlier result cannot
    // satisfy a check.
    std::vector<std::string> StatusLines()
    {
        auto& status = Page().GetStatusPopup();
        return status.IsShown() ? status.GetLines() : std::vector<std::string>{};
    }
    // Random held, `input` pressed and let go, Random let go.
    void Shortcut(int input)
    {
        Press(kRandom);
        Tap(input);
        Release(kRandom);
    }
    // The scope `scope` chosen on the page's scope field.
    void Choose(int scope)
    {
        OnPanel([&] { Page().SelectScope(scope); });
        // A failed ASSERT in a helper leaves only the helper; the calling test carries on with the
        // wrong scope.
        ASSERT_EQ(Scope(), scope);
    }
    // Comparing whole serialized objects catches a change in whatever parameter the randomizer
    // happened to pick, without naming one.
    std::string Buffer(Object* object)
    {
        std::string buffer;
        Edit([&] { object->WriteToBuffer(buffer); });
        return buffer;
    }
    // Asked from the section instead of fixed as a number; adding 2 gives the button of Layer C.
    int FirstLayerInput()
    {
        return panel->GetLayersSection()->GetFirstInput();
    }
    void AddProgramRecord(const char* uuid)
    {
        SoundDatabase::Record record;
        record.set_data_type(Db::DATA_TYPE_PROGRAM);
        record.mutable_info()->set_name("Random source");
        record.mutable_info()->set_product(Tessal8::Product::kProductNameCode);
        record.mutable_info()->set_uuid(Uuid::Parse(uuid).ToBuffer());
        // A row id of 0 means the record was not written, and a program randomize would then lack
        // its source.
        ASSERT_NE(SoundLibrary::GetInstance()->GetDatabase()->WriteRecordGetRowId(record), 0);
    }
};

TEST_F(RandomizePageTest, GoldenTapConfirmAndEnterRandomizeTheScopeAndOneUndoRestoresIt)
{
    UseTestClock();
    Show(CommonPanel::kRandomizePage);
    EXPECT_TRUE(MatchesGolden("randomize-performance"));
    Choose(9);
    EXPECT_EQ(Page().GetTitle(), "A: Randomize") << "a part of a layer names the layer";
    EXPECT_TRUE(MatchesGolden("randomize-filter"));
    Object* filter = Track(0)->FindObjectByPath("Program|Patches|0|Object|Voice|Filter");
    ASSERT_NE(filter, nullptr);
    // Taken before the key presses, as the reference for both the change and the undo.
    const std::string before = Buffer(filter);

    Tap(kRandom);
    ASSERT_TRUE(Page().GetConfirmPopup().IsShown());
    EXPECT_EQ(Page().GetConfirmPopup().scopeText, "Filter");
    EXPECT_TRUE(MatchesGolden("randomize-confirm"));
    Tap(kEnter);
    EXPECT_FALSE(Page().GetConfirmPopup().IsShown());
    EXPECT_EQ(StatusLines(), (std::vector<std::string>{"Filter", "Randomized"}));
    EXPECT_TRUE(MatchesGolden("randomize-done"));
    // Advances by exactly the timeout, so the popup must be gone at the limit itself and not one
    // tick later.
    AdvanceClock(CommonPanel::RandomizeScreenPage::kResultTimeoutMs);
    EXPECT_TRUE(StatusLines().empty()) << "the result goes after 1.5 s";
    EXPECT_EQ(Page().GetLastRequest().scope, 9);
    EXPECT_EQ(Page().GetLastRequest().layer, 0);
    // Without this check the undo comparison below would also pass on a filter that was never
    // touched.
    EXPECT_NE(Buffer(filter), before);

    bool undone = false;
    // Undo is called once only. If the randomize were recorded as several steps, the buffer would
    // still differ from the reference.
    Edit([&] { undone = mPerformance->GetOwnUndoManager().Undo(); });
    EXPECT_TRUE(undone);
    EXPECT_EQ(Buffer(filter), before) << "one undo takes the whole randomize back";
}

TEST_F(RandomizePageTest, AnyOtherKeyCancelsTheConfirmationAndRandomCancelsWithoutActing)
{
    Show(CommonPanel::kRandomizePage);
    Tap(kRandom);
    ASSERT_TRUE(Page().GetConfirmPopup().IsShown());
    Tap(kRandom);
    EXPECT_FALSE(Page().GetConfirmPopup().IsShown());
    // The scope of the last request is -1 until something has been randomized.
    EXPECT_EQ(Page().GetLastRequest().scope, -1) << "nothing randomized";
    Tap(kRandom);
    ASSERT_TRUE(Page().GetConfirmPopup().IsShown());
    Turn(1);
    EXPECT_TRUE(Page().GetConfirmPopup().IsShown()) << "the encoder is swallowed";
    Tap(kFilterType);
    EXPECT_FALSE(Page().GetConfirmPopup().IsShown());
    EXPECT_EQ(Page().GetLastRequest().scope, -1);
}

TEST_F(RandomizePageTest, GoldenAmountsGoToTheRandomizerAsFractionsAndTheSpeedWithTheWaveSequence)
{
    UseTestClock();
    Show(CommonPanel::kRandomizePage);
    ASSERT_EQ(Scope(), 0);
    EXPECT_TRUE(Page().IsFieldVisible(1));
    EXPECT_TRUE(Page().IsFieldVisible(2));
    EXPECT_FALSE(Page().IsFieldVisible(Tessal8RandomizeScreenPage::kSpeedField));
    Tap(kRandom);
    Tap(kEnter);
    EXPECT_FLOAT_EQ(Page().GetLastRequest().knobAmount, 0.25f);
    EXPECT_FLOAT_EQ(Page().GetLastRequest().modulationAmount, 0.25f);

    OnPanel([&] {
        // The fields hold whole percents and the request holds fractions: 50 becomes 0.5 and 100
        // becomes 1.0. Field 5 is the switch behind effectEnables.
        dynamic_cast<LocalNumberNameValueField*>(Page().GetField(1))->SetValue(50, true);
        dynamic_cast<LocalNumberNameValueField*>(Page().GetField(2))->SetValue(100, true);
        dynamic_cast<LocalNumberNameValueField*>(Page().GetField(5))->SetValue(1, true);
    });
    // The clock has not moved since the first run, so this also covers a new randomize before the
    // earlier result has timed out.
    Tap(kRandom);
    Tap(kEnter);
    EXPECT_FLOAT_EQ(Page().GetLastRequest().knobAmount, 0.5f);
    EXPECT_FLOAT_EQ(Page().GetLastRequest().modulationAmount, 1.0f);
    EXPECT_TRUE(Page().GetLastRequest().effectEnables);

    // Lets the last result expire so that it does not appear in the next golden image.
    AdvanceClock(CommonPanel::RandomizeScreenPage::kResultTimeoutMs);
    Choose(Tessal8RandomizeScreenPage::kScopeWaveSequence);
    EXPECT_TRUE(Page().IsFieldVisible(Tessal8RandomizeScreenPage::kSpeedField));
    EXPECT_TRUE(MatchesGolden("randomize-wave-sequence"));
    Tap(kRandom);
    Tap(kEnter);
    EXPECT_FLOAT_EQ(Page().GetLastRequest().speed, 0.1f);
    EXPECT_EQ(StatusLines(), (std::vector<std::string>{"Wave Sequence", "Randomized"}));
}

TEST_F(RandomizePageTest, RandomHeldWithASectionButtonPicksItsScope)
{
    Show(CommonPanel::kRandomizePage);
    Shortcut(kFilterType);
    EXPECT_EQ(Scope(), 9);
    EXPECT_FALSE(Page().GetConfirmPopup().IsShown()) << "a shortcut does not ask";
    Shortcut(kPerform);
    EXPECT_EQ(Scope(), 0);
    Shortcut(FirstLayerInput() + 2);
    EXPECT_EQ(Scope(), 14) << "Layer C";
    Shortcut(kWaveSequenceSelect);
    EXPECT_EQ(Scope(), Tessal8RandomizeScreenPage::kScopeWaveSequence);
    Shortcut(kFirstLaneButton + 1);
    EXPECT_EQ(Scope(), Tessal8RandomizeScreenPage::kScopeWaveSequence)
        << "the lane buttons choose nothing without a wave sequence";

    // Shift while Random is down is no shortcut and leaves Random on.
    Press(kRandom);
    Press(kShift);
    EXPECT_TRUE(Page().IsRandomHeld());
    Release(kShift);
    Release(kRandom);
    // Random with Shift already down is not the page's.
    Press(kShift);
    Tap(kRandom);
    Release(kShift);
    EXPECT_FALSE(Page().GetConfirmPopup().IsShown());
}

TEST_F(RandomizePageTest, AKnobMovedWithRandomHeldPicksItsScopeFiftyMillisecondsLater)
{
    Show(CommonPanel::kRandomizePage);
    UseTestClock();
    const auto advance = [&](int ms) { AdvanceClock(ms); };
    // Random stays down until the end of the test, so each knob move below counts as a scope
    // choice.
    Press(kRandom);
    Analog(kFilterCutoff, 0.3f);
    advance(30);
    EXPECT_EQ(Scope(), 0) << "not at once";
    // More moves within the 50 ms: chosen once, 50 ms after the first.
    Analog(kFilterCutoff, 0.4f);
    // 30 + 19 = 49 ms since the first move, so the scope is still 0; one more millisecond reaches
    // 50. A wait restarted by the second move would have lasted until 80.
    advance(19);
    EXPECT_EQ(Scope(), 0);
    advance(1);
    EXPECT_EQ(Scope(), 9);
    // Shift with the resonance: the pitch.
    Press(kShift);
    Analog(kFilterResonance, 0.5f);
    advance(50);
    EXPECT_EQ(Scope(), 10);
    Release(kShift);
    Analog(kAmpLevel, 0.5f);
    advance(50);
    EXPECT_EQ(Scope(), 11);
    for (const bool performanceKnobs : {false, true}) {
        OnPanel([&] { panel->GetModKnobsSection()->SetPerformanceKnobMode(performanceKnobs); });
        // The same physical knob gives scope 16 or 17 depending on the section's mode. The value
        // differs between the passes so that the knob really moves in the second one.
        Analog(kFirstModKnob + 3, performanceKnobs ? 0.6f : 0.7f);
        advance(50);
        EXPECT_EQ(Scope(), performanceKnobs ? 17 : 16) << "the knobs the section shows";
    }
    Release(kRandom);
    EXPECT_FALSE(Page().GetConfirmPopup().IsShown()) << "a knob makes the release no tap";
}

TEST_F(RandomizePageTest, TheScopeListFollowsTheLayersOscillatorType)
{
    Show(CommonPanel::kRandomizePage);
    const std::size_t plain = Page().GetScopeField()->GetScopes().size();
    EXPECT_EQ(plain, 19u);
    // Scope 10 is in both lists and is not the first entry, so keeping it can be told apart from a
    // reset to 0.
    Choose(10);
    Edit([&] { Track(0)->FindObjectByPath(kZoneType)->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT); });
    // The layer is bound again after each type change, before the page's list is checked.
    OnPanel([&] { panel->BindToCurrentLayer(); });
    ASSERT_TRUE(Page().IsWaveSequenceLayer());
    // 19 + 7 = 26 entries with the lane scopes added.
    EXPECT_EQ(Page().GetScopeField()->GetScopes().size(), plain + 7);
    EXPECT_EQ(Scope(), 10) << "the chosen scope stays through the rebuild";
    Shortcut(kFirstLaneButton + 3);
    EXPECT_EQ(Scope(), 22) << "Pitch Lane";
    Edit([&] { Track(0)->FindObjectByPath(kZoneType)->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT); });
    OnPanel([&] { panel->BindToCurrentLayer(); });
    EXPECT_EQ(Page().GetScopeField()->GetScopes().size(), plain);
    EXPECT_EQ(Scope(), 0) << "a lane scope that went leaves the first entry";
}

TEST_F(RandomizePageTest, GoldenNothingToRandomizeIsAnError)
{
    UseTestClock();
    Show(CommonPanel::kRandomizePage);
    // No sounding performance: the randomizer has nothing to work on.
    OnControlThread([&] {
        // The write guard ends with this lambda, so the tree lock is released before the
        // performances are deactivated in a separate call.
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        mSst->ShutdownPerformances();
    });
    OnControlThread([&] { mSst->DeactivateAllPerformances(); });
    Tap(kRandom);
    Tap(kEnter);
    EXPECT_EQ(StatusLines(), (std::vector<std::string>{"Performance", "ERROR: Nothing to randomize"}));
    EXPECT_TRUE(MatchesGolden("randomize-nothing"));
}

TEST_F(RandomizePageTest, ProgramLoadsThatDoNotReportEndInAnErrorAfterTheTimeOut)
{
    // Gives the program randomize something to load; the loads then stay unanswered, which is the
    // case under test.
    AddProgramRecord("5b0e8a2c-1111-4222-8333-9444555566aa");
    Show(CommonPanel::kRandomizePage);
    Choose(1);
    UseTestClock();
    Tap(kRandom);
    Tap(kEnter);
    EXPECT_EQ(StatusLines(), std::vector<std::string>{"Randomizing..."});
    // Pending loads show that the later error comes from waiting in vain, not from having nothing
    // to load.
    EXPECT_GT(randomizer->GetPendingProgramLoads(), 0);
    Tap(kRandom);
    EXPECT_FALSE(Page().GetConfirmPopup().IsShown()) << "no second randomize while one runs";
    // No load reports during the whole period, so the randomizer gives up and the page replaces
    // "Randomizing..." with the scope and the error.
    AdvanceClock(Randomizer::kProgramLoadTimeoutMs);
    EXPECT_EQ(StatusLines(), (std::vector<std::string>{"Program Selection", "ERROR: Randomize failed"}));
}

TEST(RandomizeOutcomeTextTest, EachOutcomeHasItsLine)
{
    using CommonPanel::RandomizeScreenPage;
    // Needs no rig because the text depends on the outcome alone; STREQ compares the characters,
    // not the pointers.
    EXPECT_STREQ(RandomizeScreenPage::OutcomeText(Randomizer::Outcome::kDone), "Randomized");
    EXPECT_STREQ(RandomizeScreenPage::OutcomeText(Randomizer::Outcome::kNothingDone), "ERROR: Nothing to randomize");
    EXPECT_STREQ(RandomizeScreenPage::OutcomeText(Randomizer::Outcome::kFailed), "ERROR: Randomize failed");
}

} // namespace
} // namespace Quorvane::Testing
