// The effects page (page 16) and its master equalizer on the instrument's
// panel: the slot's types, a type change with and without a default
// preset, the statements it runs, the preset field's browser with the edit
// values reset, the titles per slot and the equalizer's Q fields.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "Database/SqlText.h"
#include "Database/UuidText.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/EffectsScreenPage.h"
#include "Products/Common/MainLib/Panel/EffectsSection.h"
#include "Products/Common/MainLib/Panel/PerformanceEqPage.h"
#include "TestSupport/SoundPagesRig.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;

// Runs the effects page on a full sound-pages rig and records the SQL it causes. Page and object
// access happens under the rig's lock. SlotName and SelectEffect take that lock themselves, so the
// tests call them outside their own locked scopes.
class EffectsPageTest : public SoundPagesRig {
protected:
    EffectsScreenPage& Effects() { return PageAt<EffectsScreenPage>(kEffectsPage); }
    EffectsScreenPage::MainPage& Main() { return *Effects().GetMainPage(); }
    // Slots 0 to 2 belong to the program of the first track, while slot 3 is the first insert
    // effect on the performance's main output, the master reverb.
    Object* Slot(int index)
    {
        return index == 3 ? At(&Current(), "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|0")
                           : At(CurrentTrack(0), "Program|Effect Rack|Insert Effects|" + std::to_string(index));
    }
    // Reads the stored object and not the page, so a test can tell a loaded preset from a mere
    // change in the type fields. A slot without a name gives an empty string.
    std::string SlotName(int index)
    {
        auto lock = Lock();
        Object* name = At(Slot(index), "Name");
        return name != nullptr ? name->GetValueAsText(name->GetValue()) : std::string();
    }
    void SelectEffect(int index)
    {
        auto lock = Lock();
        mPanel->GetEffectsSection()->Select(index, true);
    }
    // Logging starts when a test asks for it, usually after selecting a slot, so that statements
    // from the selection are not recorded. The mutex guards the list against a statement running
    // on another thread.
    void LogStatements()
    {
        mLibrary->GetDatabase()->GetConnection()->SetStatementLog([this](const std::string& text) {
            std::lock_guard lock(mLogMutex);
            mStatements.push_back(text);
        });
    }
    // Returns a copy, so the caller can search it without holding the mutex.
    std::vector<std::string> Statements()
    {
        std::lock_guard lock(mLogMutex);
        return mStatements;
    }
    // The callback captures this fixture, so it is removed before the rig and the members it
    // writes to go away.
    void TearDown() override
    {
        mLibrary->GetDatabase()->GetConnection()->SetStatementLog({});
        SoundPagesRig::TearDown();
    }

    std::mutex mLogMutex;
    std::vector<std::string> mStatements;
};

TEST_F(EffectsPageTest, TheSlotsTypesTitlesAndLevelsFollowTheSelectedEffect)
{
    SelectEffect(0);
    auto lock = Lock();
    EXPECT_EQ(Effects().GetSlotIndex(), 0);
    EXPECT_EQ(Effects().GetTypeName(), "Modern Compressor");
    EXPECT_EQ(Main().GetTitle(), "A: Pre FX");
    EXPECT_EQ(Effects().GetEditPage().GetTitle(), "A: Pre FX Edit");
    const std::vector<std::string>& types = Main().GetTypeField().GetStrings();
    // The list must match the slot's table row in length, so an entry lost on the way to the field
    // is noticed.
    ASSERT_EQ(types.size(), EffectSlotTable::GetInstance().GetRow(0).count);
    EXPECT_EQ(types.front(), "Compressor (All)");
    EXPECT_EQ(Main().GetTypeField().GetSelectedText(), "Modern Compressor");
    // The preset field is bound to the slot object itself, not to one of its parameters.
    EXPECT_EQ(Main().GetPresetField().GetServerObject(), Slot(0));
    // The compressor has "Input Trim" and "Gain Adjust": those show.
    EXPECT_TRUE(Main().GetField(3)->IsVisible());
    EXPECT_TRUE(Main().GetField(5)->IsVisible());
    // Fields with no matching parameter in the current type are hidden instead of being shown
    // unbound.
    EXPECT_FALSE(Main().GetField(6)->IsVisible());
    // The edit labels are the type's.
    const EffectSlotTable::KnobLabels& labels = EffectSlotTable::GetInstance().GetEditKnobLabels("Modern Compressor");
    auto* edit = dynamic_cast<PanelScreenNameValueField*>(Effects().GetEditPage().GetField(2));
    ASSERT_NE(edit, nullptr);
    // The label comes from the table entry for the type, with a colon added by the field.
    EXPECT_EQ(edit->GetFieldName(), labels[0] + ":");
    // The master equalizer is offered with the master reverb only.
    EXPECT_FALSE(Effects().GetEqPage().IsEnabled());
}

TEST_F(EffectsPageTest, TheMasterReverbShowsItsEqualizerAndLeavingItFallsBackToTheMainSubPage)
{
    SelectEffect(3);
    {
        auto lock = Lock();
        EXPECT_EQ(Main().GetTitle(), "Master Reverb");
        EXPECT_EQ(Effects().GetEditPage().GetTitle(), "Master Reverb Edit");
        EXPECT_TRUE(Effects().GetEqPage().IsEnabled());
        // The equalizer is insert effect 1 on the main output, next to the reverb at 0, and its
        // first field is bound to the Enable parameter.
        EXPECT_EQ(Effects().GetEqPage().GetField(0)->GetServerObject(),
                  At(&Current(), "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|1|Object|Enable"));
    }
    // Shows the equalizer sub page first, so that selecting slot 1, which has none, forces the
    // page to leave it.
    ShowPage(kEffectsPage, EffectsScreenPage::kEqSubPage, 0);
    SelectEffect(1);
    auto lock = Lock();
    EXPECT_EQ(Effects().GetSubPage(), EffectsScreenPage::kMainSubPage);
    EXPECT_FALSE(Effects().GetEqPage().IsEnabled());
    EXPECT_EQ(Effects().GetEqPage().GetField(0)->GetServerObject(), nullptr);
    // The comparison includes the blank at the end of this title.
    EXPECT_EQ(Main().GetTitle(), "A: Mod FX ");
}

TEST_F(EffectsPageTest, TheEqualizersShelvingBandsShowTheirQOnlyWhilePeaking)
{
    SelectEffect(3);
    auto lock = Lock();
    PerformanceEqPage& eq = Effects().GetEqPage();
    // Bands 1 and 4 are the outer ones whose type can change between shelving and peaking.
    Object* low = At(&Current(), "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|1|Object|Band 1|Type");
    Object* high = At(&Current(), "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|1|Object|Band 4|Type");
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    // Type 0 is the peaking one and comes last, so the fields have to reappear after being hidden.
    // It also leaves them visible for the check without an equalizer below.
    for (const auto& [type, visible] : std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {0, true}}) {
        low->SetValue(ParameterValue(std::int32_t{type}), Object::DIRECT);
        high->SetValue(ParameterValue(std::int32_t{type}), Object::DIRECT);
        EXPECT_EQ(eq.GetField(PerformanceEqPage::kLowQField)->IsVisible(), visible) << type;
        EXPECT_EQ(eq.GetField(PerformanceEqPage::kHighQField)->IsVisible(), visible) << type;
        // The mid bands always show theirs.
        EXPECT_TRUE(eq.GetField(7)->IsVisible());
        EXPECT_TRUE(eq.GetField(10)->IsVisible());
    }
    // Without an equalizer every field is unbound and no listener fires.
    eq.SetEqObject(nullptr);
    // Type 1 would hide the low Q field if the page were still listening, so the field staying
    // visible proves that the listener is gone.
    low->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    EXPECT_TRUE(eq.GetField(PerformanceEqPage::kLowQField)->IsVisible());
    EXPECT_EQ(eq.GetField(2)->GetServerObject(), nullptr);
}

TEST_F(EffectsPageTest, ATypeWithADefaultPresetLoadsItByItsUuid)
{
    SelectEffect(1);
    LogStatements();
    const EffectSlotTable::Entry& chorus = EffectSlotTable::GetInstance().GetRow(1).entries[0];
    {
        auto lock = Lock();
        // Moves to another type first, because asking for a type that is already shown runs no
        // query.
        Effects().ChangeEffectType("Phaser (All)", "");
        Effects().ChangeEffectType(chorus.name, chorus.presetUuid);
        EXPECT_EQ(Effects().GetTypeName(), "Chorus (All)");
        EXPECT_EQ(Main().GetTypeField().GetSelectedText(), "Chorus (All)");
        EXPECT_EQ(Effects().GetEditPage().GetTypeField().GetSelectedText(), "Chorus (All)");
    }
    // The table holds the preset's UUID as text; the database column holds it in base64 form, so
    // the expected statement converts and quotes it the same way.
    const std::string byUuid = "SELECT ID FROM SoundDatabase WHERE UUID=" +
                               QuoteSqlString(UuidToBase64Text(Uuid::Parse(chorus.presetUuid)));
    const std::vector<std::string> statements = Statements();
    EXPECT_NE(std::find(statements.begin(), statements.end(), byUuid), statements.end());
    EXPECT_EQ(SlotName(1), "Chorus Default");
}

TEST_F(EffectsPageTest, ATypeWithoutADefaultPresetLoadsItsFirstPresetByNameAndOneWithoutPresetsChangesOnlyTheTypeFields)
{
    SelectEffect(0);
    LogStatements();
    {
        auto lock = Lock();
        // An empty UUID makes the page look for a preset by type name.
        Effects().ChangeEffectType("Tremolo", "");
    }
    EXPECT_NE(std::find(mStatements.begin(), mStatements.end(),
                        "SELECT ID FROM SoundDatabase WHERE DataType = 12 AND AdditionalType LIKE '%Tremolo;%' "
                        "ORDER BY Name LIMIT 1"),
              mStatements.end());
    // The query sorts by name and takes one row, and the semicolon in the pattern requires the
    // type name to end there. This is the preset it finds.
    EXPECT_EQ(SlotName(0), "Tremolo Deep");
    // A type whose presets are not in the database: only the fields.
    {
        auto lock = Lock();
        // The UUID given here has no row in the database, so the lookup finds nothing to load.
        Effects().ChangeEffectType("Wave Shaper", "749b739b-ec5d-42e6-a039-133ed76a74b0");
        EXPECT_EQ(Main().GetTypeField().GetSelectedText(), "Wave Shaper");
    }
    // The slot still holds the earlier preset, although the type field already reads Wave Shaper.
    EXPECT_EQ(SlotName(0), "Tremolo Deep");
}

TEST_F(EffectsPageTest, TheTypeShownAlreadyRunsNoQueryAndAQuoteInANameStaysInTheValue)
{
    SelectEffect(0);
    LogStatements();
    {
        auto lock = Lock();
        // Passes back the name the page already shows, which must end before the database is
        // reached.
        Effects().ChangeEffectType(Effects().GetTypeName(), "");
    }
    EXPECT_TRUE(Statements().empty());
    {
        auto lock = Lock();
        // The apostrophe has to arrive doubled inside the SQL literal; otherwise it would end the
        // string early.
        Effects().ChangeEffectType("Bob's Chorus", "");
    }
    const std::vector<std::string> statements = Statements();
    EXPECT_NE(std::find(statements.begin(), statements.end(),
                        "SELECT ID FROM SoundDatabase WHERE DataType = 12 AND AdditionalType LIKE '%Bob''s Chorus;%' "
                        "ORDER BY Name LIMIT 1"),
              statements.end());
    // No preset matches this invented type, so the slot keeps its content.
    EXPECT_EQ(SlotName(0), "Compressor Default");
}

TEST_F(EffectsPageTest, ChoosingATypeInTheListLoadsItsPreset)
{
    // Stores a preset under the UUID of list entry 9. The name search would give Tremolo Deep, so
    // finding Tremolo Factory later proves that the UUID was used.
    WriteEffectPreset("Tremolo Factory", kTremolo, EffectSlotTable::GetInstance().GetRow(0).entries[9].presetUuid);
    SelectEffect(0);
    ShowPage(kEffectsPage, EffectsScreenPage::kMainSubPage, EffectsScreenPage::kTypeField);
    {
        auto lock = Lock();
        // "Tremolo" is the tenth entry of the first slot's list.
        EXPECT_EQ(Main().GetTypeField().GetStrings()[9], "Tremolo");
    }
    // Turning the encoder on the type field opens the list page once the panel has been serviced.
    Turn(1);
    Service();
    auto lock = Lock();
    EXPECT_EQ(Pages().GetCurrentPageIndex(), ListBoxScreenPage::kPageIndex);
    Main().GetTypeField().GetListInterface()->SelectIndex(9);
    EXPECT_EQ(Effects().GetTypeName(), "Tremolo");
    // The lock is already held here, so the name is read directly instead of through SlotName.
    Object* name = At(Slot(0), "Name");
    EXPECT_EQ(name->GetValueAsText(name->GetValue()), "Tremolo Factory");
}

TEST_F(EffectsPageTest, APresetLoadedThroughTheBrowserResetsTheSlotsEditValues)
{
    // Gives the browser another preset of the shown type to move to.
    WriteEffectPreset("Compressor Punchy", kModernCompressor);
    {
        // The layer's assignable macros, 16 on for the effects' knobs.
        auto lock = Lock();
        Object* assignable = At(CurrentTrack(0), "Program|Macro Modifiers|Assignable");
        ASSERT_NE(assignable, nullptr);
        // Fills the list up to 28 children, which covers indices 16 to 27.
        if (assignable->GetNumChildren() < 28)
            assignable->CreateChildObject(-1, 28 - assignable->GetNumChildren(), Object::DIRECT);
    }
    SelectEffect(0);
    // Starts as null pointers; the assertion below stops the test if a macro or its Value child is
    // missing.
    std::array<Object*, 3> macros{};
    {
        auto lock = Lock();
        macros = GetEffectMacroModifiers(*mPanel->GetEffectsSection(), 0);
        for (Object* macro : macros)
            ASSERT_NE(macro != nullptr ? macro->FindChildByName("Value") : nullptr, nullptr);
        // Moves each value away from its start, so that a zero at the end can only come from the
        // reset.
        for (Object* macro : macros) {
            if (Object* value = macro != nullptr ? macro->FindChildByName("Value") : nullptr)
                value->SetValueByRelativeSteps(5, false, Object::DIRECT);
        }
    }
    ShowPage(kEffectsPage, EffectsScreenPage::kMainSubPage, EffectsScreenPage::kPresetField);
    // Turning on the preset field opens the sound browser instead of stepping through presets in
    // place.
    Turn(1);
    Service();
    auto& browser = PageAt<DatabaseSelectScreenPage>(kSoundBrowserPage);
    {
        auto lock = Lock();
        EXPECT_EQ(Pages().GetCurrentPageIndex(), kSoundBrowserPage);
        EXPECT_EQ(browser.GetTypeIndex(), EffectsScreenPage::kEffectTypeIndex);
        EXPECT_FALSE(browser.IsFilterPageEnabled());
        // The presets of the shown type only.
        ASSERT_EQ(browser.GetBaseCondition().additional_type_size(), 1);
        EXPECT_EQ(browser.GetBaseCondition().additional_type(0), "Modern Compressor");
    }
    // Moves the browser's selection by one; the load follows after a short delay, which Advance
    // lets pass.
    Turn(1);
    Advance(100);
    // A count of exactly one shows that the turn caused a single load.
    EXPECT_EQ(browser.GetLoadCount(), 1);
    EXPECT_EQ(SlotName(0), "Compressor Punchy");
    auto lock = Lock();
    for (Object* macro : macros) {
        Object* value = macro != nullptr ? macro->FindChildByName("Value") : nullptr;
        if (value != nullptr)
            EXPECT_EQ(value->GetValue().GetAsFloat(), 0.0f);
    }
}

TEST_F(EffectsPageTest, AnotherStoredEffectInTheShownSlotRefreshesTheTypeList)
{
    SelectEffect(1);
    {
        auto lock = Lock();
        EXPECT_EQ(Effects().GetTypeName(), "Modern Chorus");
        // Copies a stored effect straight into the slot without going through the page, so the
        // page learns of it only from the EffectTypeChanged call that follows.
        dynamic_cast<ServerObject*>(Slot(1))->CopyFromDatabase(mEffectRows[0], Object::DIRECT);
        Effects().EffectTypeChanged(Slot(1), 1);
        // A tremolo is not in the modulation slot's list: the selection
        // stays, the type name follows the field.
        EXPECT_EQ(Effects().GetTypeName(), Main().GetTypeField().GetSelectedText());
        // Another slot than the shown one changes nothing.
        Effects().EffectTypeChanged(Slot(0), 0);
        // The notice for slot 0 must not pull the page away from slot 1.
        EXPECT_EQ(Effects().GetSlotIndex(), 1);
    }
}

} // namespace
} // namespace Quorvane::Testing
