// The tessaloom's own sound pages on its panel: the Perform page's main
// sub-page (the lanes graphic from the panel's lane snapshots, the
// single-multisample notice, a draw while another thread holds the
// snapshot's lock), the "Pitch Mod" sub-page, the wave sequence page with
// its default loads and the rule of what loads one, and the effects and
// help pages' product parts.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "Products/Common/MainLib/Panel/HelpScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8EffectsScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8HelpScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PerformScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PitchScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/WaveSequenceScreenPage.h"
#include "TestSupport/SoundPagesRig.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/ScreenFont.h"
#include "platform/Microcontroller/ScreenGlyphs.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;
using Tessal8Panel::Tessal8PerformScreenPage;
using Tessal8Panel::Tessal8PitchScreenPage;
using Tessal8Panel::WaveSequenceScreenPage;

constexpr const char* kZone = "Oscillator|MultiSample Set|Velocity Layers|0";

class ProductSoundPagesTest : public SoundPagesRig {
protected:
    Tessal8PerformScreenPage& Perform() { return PageAt<Tessal8PerformScreenPage>(kPerformPage); }
    WaveSequenceScreenPage& WaveSequence() { return PageAt<WaveSequenceScreenPage>(kWaveSequencePage); }
    Tessal8PitchScreenPage& Pitch() { return PageAt<Tessal8PitchScreenPage>(kPitchPage); }
    Object* Zone(int layer = 0) { return At(Voice(layer), kZone); }
    int ZoneType(int layer = 0)
    {
        auto lock = Lock();
        return Zone(layer)->FindChildByName("Type")->GetValue().GetAsInt();
    }
    Uuid MultiSample()
    {
        auto lock = Lock();
        Object* object = Zone()->FindObjectByPath("Object|MultiSample");
        return object != nullptr ? object->GetValue().GetUuid() : Uuid();
    }
    void SetZoneType(int type)
    {
        auto lock = Lock();
        Zone()->FindChildByName("Type")->SetValue(ParameterValue(std::int32_t{type}), Object::DIRECT);
    }
    void LogStatements()
    {
        mLibrary->GetDatabase()->GetConnection()->SetStatementLog([this](const std::string& text) {
            std::lock_guard lock(mLogMutex);
            mStatements.push_back(text);
        });
    }
    bool Logged(const std::string& text)
    {
        std::lock_guard lock(mLogMutex);
        return std::find(mStatements.begin(), mStatements.end(), text) != mStatements.end();
    }
    void TearDown() override
    {
        if (mLibrary != nullptr && mLibrary->GetDatabase() != nullptr && mLibrary->GetDatabase()->GetConnection())
            mLibrary->GetDatabase()->GetConnection()->SetStatementLog({});
        SoundPagesRig::TearDown();
    }

    std::mutex mLogMutex;
    std::vector<std::string> mStatements;
};

// ----- Perform: the main sub-page. -----

TEST_F(ProductSoundPagesTest, TheMainSubPageShowsTheLayersProgramAndTheSingleMultisampleNotice)
{
    ShowPage(kPerformPage, 0, 0);
    auto lock = Lock();
    auto& main = Perform().GetTessal8MainPage();
    EXPECT_TRUE(Perform().IsSingleMultisample());
    EXPECT_TRUE(Perform().IsLaneEditActive());
    EXPECT_EQ(main.GetField(1)->GetServerObject(), At(CurrentTrack(0), "Program"));
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'SINGLE MULTISAMPLE:' 1 29"));
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'WAVE SEQUENCE CONTROLS INACTIVE' 1 47"));
    EXPECT_TRUE(mScreen->HasCall("DrawLine 0 21 127 21 0"));
    // Layer D names the field "LAYER D".
    mPanel->GetLayersSection()->SelectLayer(3);
    auto* layer = dynamic_cast<PanelScreenNameValueField*>(main.GetField(1));
    EXPECT_EQ(layer->GetFieldName(), "LAYER D:");
    // The notice is drawn again only for another multisample or a draw.
    const int draws = main.GetNoticeDraws();
    Perform().ForwardLaneSnapshot(PatchStepState{}, true);
    EXPECT_EQ(main.GetNoticeDraws(), draws);
}

TEST_F(ProductSoundPagesTest, TheNoticeNamesTheMultisampleAsTheLibraryNamesItAfterARename)
{
    // A multisample of our own in the library, played by layer A.
    const Uuid uuid = Uuid::Parse(NextUuid());
    {
        ZarnProtocolMessage::SoundDatabase::Record record;
        record.set_data_type(ZarnProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE);
        *record.mutable_info() = Info("Cello Section");
        record.mutable_info()->set_uuid(uuid.ToBuffer());
        ASSERT_NE(mLibrary->GetDatabase()->WriteRecordGetRowId(record), 0);
    }
    {
        auto lock = Lock();
        Zone()->FindObjectByPath("Object|MultiSample")->SetValue(ParameterValue(uuid), Object::DIRECT);
    }
    DrainEdits();
    const auto names = [&](const std::string& name) {
        return mScreen->HasCall("DrawText '" + name + "' 1 35 126 5 a0 c1 i0 k0");
    };
    ShowPage(kPitchPage, 0, 0);
    ShowPage(kPerformPage, 0, 0);
    EXPECT_TRUE(names("CELLO SECTION"));

    // Renamed while another page shows: the Perform page, shown again,
    // names it as the library does now.
    ShowPage(kPitchPage, 0, 0);
    ZarnProtocolMessage::ObjectInfo info = Info("Viola Section");
    info.set_uuid(uuid.ToBuffer());
    ASSERT_NE(mLibrary->UpdateObjectInfo(info), 0);
    mScreen->calls.clear();
    ShowPage(kPerformPage, 0, 0);
    EXPECT_TRUE(names("VIOLA SECTION"));
    EXPECT_FALSE(names("CELLO SECTION"));
}

TEST_F(ProductSoundPagesTest, AWaveSequenceLayerDrawsItsLanesFromTheLaneSnapshot)
{
    SetZoneType(1);
    DrainEdits();
    ShowPage(kPerformPage, 0, 0);
    auto lock = Lock();
    auto& main = Perform().GetTessal8MainPage();
    // The type is read at the next draw or snapshot.
    mScreen->calls.clear();
    Perform().Draw();
    EXPECT_FALSE(Perform().IsSingleMultisample());
    EXPECT_TRUE(mScreen->HasCall("DrawText 'MASTER' 0 22 27 7 a0 c1 i0 k1") ||
                mScreen->HasCall("DrawText 'MASTER' 0 22 27 7 a0 c1 i1 k1"));
    EXPECT_TRUE(mScreen->CallsStartingWith("DrawText 'STPSEQ' 0 58 27 7").size() == 1);
    // A new step of the timing lane: the graphic draws; the same snapshot
    // again draws nothing.
    PatchStepState snapshot;
    snapshot.currentStep[PatchStepState::kTimingRecord] = 1;
    int draws = main.GetDrawCount();
    mPanel->UpdateSequenceSteps(snapshot, true);
    EXPECT_EQ(main.GetDrawCount(), draws + 1);
    EXPECT_EQ(main.GetLastSnapshot(), snapshot);
    draws = main.GetDrawCount();
    mPanel->UpdateSequenceSteps(snapshot, false);
    EXPECT_EQ(main.GetDrawCount(), draws);
    // The lane state it draws from: steps and the lane's marks.
    Object* sequence = At(Zone(), "Object|Wave Sequence");
    const SequenceLanesGraphic::LaneState state = Tessal8PerformScreenPage::Tessal8MainPage::MakeLaneState(sequence, snapshot);
    EXPECT_EQ(state[PatchStepState::kTimingRecord].playingStep, 1);
    EXPECT_EQ(state[PatchStepState::kTimingRecord].stepCount, At(sequence, "Timing Lane|Step List")->GetNumChildren());
    // On another sub-page nothing is forwarded.
    Pages().ShowPage(PageLocation{kPerformPage, 1, 0, -1}, false);
    snapshot.currentStep[PatchStepState::kTimingRecord] = 2;
    draws = main.GetDrawCount();
    mPanel->UpdateSequenceSteps(snapshot, true);
    EXPECT_EQ(main.GetDrawCount(), draws);
}

TEST_F(ProductSoundPagesTest, TheShownPageFollowsTheZoneThroughATypeChangeALayerChangeAndANewMultisample)
{
    ShowPage(kPerformPage, 0, 0);
    {
        auto lock = Lock();
        EXPECT_TRUE(Perform().IsSingleMultisample());
    }
    const auto drawsLanes = [&] { return mScreen->CallsStartingWith("DrawText 'STPSEQ' 0 58 27 7").size() == 1; };

    // Layer 0 becomes a wave sequence while the page is shown.
    SetZoneType(1);
    DrainEdits();
    {
        auto lock = Lock();
        mScreen->calls.clear();
        Perform().Draw();
        EXPECT_FALSE(Perform().IsSingleMultisample());
        EXPECT_TRUE(drawsLanes());
        EXPECT_FALSE(mScreen->HasCall("DrawTextAt 'SINGLE MULTISAMPLE:' 1 29"));
    }

    // Layer 1 is still a single multisample: the page reads its zone.
    {
        auto lock = Lock();
        mPanel->GetLayersSection()->SelectLayer(1);
        mScreen->calls.clear();
        Perform().Draw();
        EXPECT_TRUE(Perform().IsSingleMultisample());
        EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'SINGLE MULTISAMPLE:' 1 29"));
        EXPECT_FALSE(drawsLanes());
    }

    // Back on layer 0, a wave sequence again; then its type back to a
    // multisample and another multisample chosen: the notice follows.
    {
        auto lock = Lock();
        mPanel->GetLayersSection()->SelectLayer(0);
        mScreen->calls.clear();
        Perform().Draw();
        EXPECT_FALSE(Perform().IsSingleMultisample());
        EXPECT_TRUE(drawsLanes());
    }
    SetZoneType(0);
    DrainEdits();
    {
        auto lock = Lock();
        Perform().ForwardLaneSnapshot(PatchStepState{}, false);
        EXPECT_TRUE(Perform().IsSingleMultisample());
    }
    const Uuid before = MultiSample();
    const Uuid other = Uuid::Parse(WaveSequenceScreenPage::kDefaultMultiSample);
    ASSERT_NE(before, other);
    {
        auto lock = Lock();
        Zone()->FindObjectByPath("Object|MultiSample")->SetValue(ParameterValue(other), Object::DIRECT);
    }
    DrainEdits();
    {
        auto lock = Lock();
        const int notices = Perform().GetTessal8MainPage().GetNoticeDraws();
        Perform().ForwardLaneSnapshot(PatchStepState{}, false);
        EXPECT_EQ(Perform().GetTessal8MainPage().GetNoticeDraws(), notices + 1) << "another multisample";
        Perform().ForwardLaneSnapshot(PatchStepState{}, false);
        EXPECT_EQ(Perform().GetTessal8MainPage().GetNoticeDraws(), notices + 1) << "the same one";
    }
    EXPECT_EQ(MultiSample(), other);
}

TEST_F(ProductSoundPagesTest, ADrawWhileAnotherThreadHoldsTheSnapshotLockDrawsTheLastCopyAndDoesNotWait)
{
    SetZoneType(1);
    DrainEdits();
    ShowPage(kPerformPage, 0, 0);
    {
        auto lock = Lock();
        Perform().Draw();
    }
    PatchStepState first;
    first.currentStep[PatchStepState::kTimingRecord] = 1;
    {
        auto lock = Lock();
        mPanel->UpdateSequenceSteps(first, true);
    }
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard hold(mPanel->GetLaneSnapshotMutex());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    {
        auto lock = Lock();
        auto& main = Perform().GetTessal8MainPage();
        const int draws = main.GetDrawCount();
        EXPECT_NO_THROW(Perform().Draw());
        EXPECT_EQ(main.GetDrawCount(), draws + 1);
        EXPECT_EQ(main.GetLastSnapshot(), first);
    }
    release.set_value();
    holder.join();
}

// ----- Pitch. -----

TEST_F(ProductSoundPagesTest, PitchModBindsTheAmountsAndFollowsTheFirstEnvelopeAmount)
{
    auto lock = Lock();
    Tessal8PitchScreenPage::ModPage& mod = Pitch().GetModPage();
    EXPECT_EQ(mod.GetTitle(), "A: Pitch Mod");
    EXPECT_EQ(mod.GetField(0)->GetServerObject(), At(Voice(0), "Pitch|Tune LFO Modulation|Intensity"));
    EXPECT_EQ(mod.GetField(3)->GetServerObject(), At(Voice(0), "Pitch|Pitch Bend Range Up"));
    Object* list = At(Voice(0), "Pitch|Tune EG Modulation|Intensity Modulations");
    EXPECT_EQ(mod.GetField(2)->GetServerObject(), At(list, "0|Intensity"));
    list->DeleteChildObject(0, list->GetNumChildren(), Object::DIRECT);
    EXPECT_EQ(mod.GetField(2)->GetServerObject(), nullptr);
    ASSERT_EQ(list->CreateChildObject(0, 1, Object::DIRECT), 1);
    EXPECT_EQ(mod.GetField(2)->GetServerObject(), At(list, "0|Intensity"));
    // The pitch LFO's intensity knob opens "LFO".
    Pitch().ShowPitchLfoTarget();
    const PageButtonTarget* lfo = Pages().GetPageButtonTarget(29);
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->location, (PageLocation{kPitchPage, 1, 0, -1}));
    const PageButtonTarget* resonance = Pages().GetPageButtonAlternateTarget(20);
    ASSERT_NE(resonance, nullptr);
    EXPECT_EQ(resonance->location, (PageLocation{kPitchPage, 0, 0, -1}));
    // Not shown, the page binds when it is next reached through the page
    // manager.
    Pitch().SetPitchObject(nullptr);
    EXPECT_EQ(Pitch().GetModPage().GetField(0)->GetServerObject(), nullptr);
    EXPECT_EQ(mod.GetIntensityListener().GetServerObject(), nullptr);
}

// ----- Wave sequence. -----

TEST_F(ProductSoundPagesTest, TheWaveSequencePageShowsTheFieldsOfTheMode)
{
    auto lock = Lock();
    WaveSequenceScreenPage& page = WaveSequence();
    EXPECT_EQ(page.GetTitle(), "A: Wave Sequence");
    EXPECT_FALSE(page.GetField(WaveSequenceScreenPage::kPresetField)->IsVisible());
    EXPECT_TRUE(page.GetField(WaveSequenceScreenPage::kMultiSampleField)->IsVisible());
    EXPECT_EQ(page.GetField(WaveSequenceScreenPage::kMultiSampleField)->GetServerObject(), At(Zone(), "Object|MultiSample"));
    // Page button 59 in multisample mode focuses "MS" (field 1 is hidden).
    Pages().ShowPage(Pages().GetPageButtonTarget(59)->location, false);
    EXPECT_EQ(page.GetCurrentFieldIndex(), WaveSequenceScreenPage::kMultiSampleField);
    // Another multisample: "Start Offset" back to 0.
    Object* offset = At(Zone(), "Object|Start Offset");
    offset->SetValueByRelativeSteps(3, false, Object::DIRECT);
    At(Zone(), "Object|MultiSample")->SetValue(ParameterValue(Uuid::Parse("5a61726e-0000-0000-0002-000000000077")),
                                                Object::DIRECT);
    EXPECT_EQ(offset->GetValue().GetAsInt(), 0);
    // Null: every field unbound, the title still the layer's.
    mPanel->GetLayersSection()->SelectLayer(2);
    page.SetOscillatorLayer(nullptr);
    EXPECT_EQ(page.GetTitle(), "C: Wave Sequence");
    for (int i = 0; i < WaveSequenceScreenPage::kFieldCount; ++i)
        EXPECT_EQ(page.GetField(i)->GetServerObject(), nullptr) << i;
}

TEST_F(ProductSoundPagesTest, SwitchingTheModeFieldLoadsTheFactoryInitWaveSequenceAndUndoBringsTheMultisampleBack)
{
    const Uuid before = Uuid::Parse("5a61726e-0000-0000-0002-000000000042");
    {
        auto lock = Lock();
        At(Zone(), "Object|MultiSample")->SetValue(ParameterValue(before), Object::DIRECT);
    }
    LogStatements();
    ShowPage(kWaveSequencePage, 0, WaveSequenceScreenPage::kModeField);
    Turn(-1);
    EXPECT_EQ(ZoneType(), 1);
    EXPECT_TRUE(Logged("SELECT ID FROM SoundDatabase WHERE DataType = 9 AND (Name = 'Init Wave Sequence' OR Name = "
                       "' Init Wave Sequence') AND WriteProtected = 1 LIMIT 1"));
    EXPECT_EQ(WaveSequence().GetWaveSequenceLoads(), 1);
    EXPECT_EQ(DrainEdits(), 1u);
    {
        auto lock = Lock();
        Object* name = At(Zone(), "Object|Wave Sequence|Name");
        EXPECT_EQ(name->GetValueAsText(name->GetValue()), "Init Wave Sequence");
        EXPECT_TRUE(WaveSequence().GetField(WaveSequenceScreenPage::kPresetField)->IsVisible());
        EXPECT_FALSE(WaveSequence().GetField(WaveSequenceScreenPage::kMultiSampleField)->IsVisible());
        // The mode switch and the load are one undo step: undo gives the
        // multisample back and loads no default.
        ASSERT_TRUE(Current().GetUndoManager()->Undo());
    }
    // What the front panel rebinds after the oscillator was put back.
    DrainEdits();
    Service();
    EXPECT_EQ(ZoneType(), 0);
    EXPECT_EQ(MultiSample(), before);
    EXPECT_EQ(WaveSequence().GetMultiSampleLoads(), 0);
    {
        auto lock = Lock();
        EXPECT_TRUE(WaveSequence().GetField(WaveSequenceScreenPage::kMultiSampleField)->IsVisible());
        // Redo: the wave sequence again, still no default loaded.
        ASSERT_TRUE(Current().GetUndoManager()->Redo());
    }
    EXPECT_EQ(ZoneType(), 1);
    EXPECT_EQ(WaveSequence().GetWaveSequenceLoads(), 1);
    EXPECT_EQ(DrainEdits(), 0u);
}

TEST_F(ProductSoundPagesTest, SwitchingBackToASingleMultisampleSetsTheDefaultMultisample)
{
    SetZoneType(1);
    ShowPage(kWaveSequencePage, 0, WaveSequenceScreenPage::kModeField);
    Turn(1);
    EXPECT_EQ(ZoneType(), 0);
    EXPECT_EQ(MultiSample(), Uuid::Parse(WaveSequenceScreenPage::kDefaultMultiSample));
    EXPECT_EQ(WaveSequence().GetMultiSampleLoads(), 1);
}

TEST_F(ProductSoundPagesTest, AClientsSetValueLoadsADefaultWhileReadingTheOscillatorOnlyRebinds)
{
    // A client's edit (EDIT, performed as an action) is a user's edit.
    {
        auto lock = Lock();
        Zone()->FindChildByName("Type")->SetValue(ParameterValue(std::int32_t{1}), Object::EDIT);
    }
    EXPECT_EQ(WaveSequence().GetWaveSequenceLoads(), 1);
    DrainEdits();
    // The oscillator read from a buffer in multisample mode: a rebinding,
    // no default.
    std::string multisampleMode;
    {
        auto lock = Lock();
        Object* layer1 = At(Voice(1), "Oscillator|MultiSample Set");
        ASSERT_TRUE(layer1->WriteToBuffer(multisampleMode));
        ASSERT_TRUE(At(Voice(0), "Oscillator|MultiSample Set")->ReadFromBuffer(multisampleMode));
    }
    DrainEdits();
    Service();
    EXPECT_EQ(ZoneType(), 0);
    EXPECT_EQ(WaveSequence().GetMultiSampleLoads(), 0);
    {
        auto lock = Lock();
        EXPECT_TRUE(WaveSequence().GetField(WaveSequenceScreenPage::kMultiSampleField)->IsVisible());
        EXPECT_EQ(WaveSequence().GetField(WaveSequenceScreenPage::kMultiSampleField)->GetServerObject(),
                  At(Zone(), "Object|MultiSample"));
    }
}

// ----- Effects and help. -----

TEST_F(ProductSoundPagesTest, TheWetDryKnobOpensTheEffectsMainPageOnWetDryAndTheHelpTextsAreTheProducts)
{
    auto lock = Lock();
    const PageButtonTarget* wetDry = Pages().GetPageButtonTarget(17);
    ASSERT_NE(wetDry, nullptr);
    EXPECT_EQ(wetDry->location, (PageLocation{kEffectsPage, 0, 2, -1}));
    auto& effects = PageAt<Tessal8Panel::Tessal8EffectsScreenPage>(kEffectsPage);
    EXPECT_EQ(effects.GetEqPath(), "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|1|Object");
    ASSERT_NE(effects.GetMainPage(), nullptr);
    EXPECT_EQ(effects.GetMainPage()->GetFieldCount(), 7);
    auto& help = PageAt<Tessal8Panel::Tessal8HelpScreenPage>(kHelpPage);
    const auto line = [&](int subPage, std::size_t index) {
        auto* page = dynamic_cast<HelpScreenPage::TextPage*>(help.GetPage(subPage));
        return page != nullptr && index < page->GetLines().size() ? page->GetLines()[index].text : std::string("?");
    };
    EXPECT_EQ(line(0, 3), "Wseq Steps");
    EXPECT_EQ(line(3, 3), "or ENTER + move joystick or");
    EXPECT_EQ(line(4, 1), "WRITE + Layer, Wave Seq,");
    EXPECT_EQ(line(5, 3), "Wave Seq, Lane, Effect,");
    EXPECT_EQ(line(5, 5), "");
}

// ----- The texts of every page. -----

// The columns a text drawn in `rect` with `alignment` takes, as the display
// places it (the left edge one column in; the right edge one column before
// the rectangle's right one; centred in the rest).
struct TextColumns {
    int first = 0;
    int last = 0;
};

TextColumns PlaceText(const std::string& text, const PanelRect& rect, int font, int alignment)
{
    const TovikPi::ScreenFont& glyphs = *TovikPi::ScreenFont::Get(font);
    const int width = glyphs.GetTextWidth(TovikPi::ScreenGlyphs::MapText(text, TovikPi::McuProtocol::kMaxScreenText));
    const int right = rect.x + rect.width - 1;
    int first = rect.x + 1;
    switch (alignment & TovikPi::McuProtocol::kTextAlignHorizontalMask) {
    case TovikPi::McuProtocol::kTextAlignLeft:
        break;
    case TovikPi::McuProtocol::kTextAlignRight:
        first = right - width;
        break;
    default:
        first = rect.x + (rect.width - width) / 2;
        break;
    }
    return {first, first + width - 1};
}

// Every page and sub-page the panel made, each once.
void CollectPages(PanelScreenPageBase* page, std::vector<PanelScreenPageBase*>& pages,
                  std::set<PanelScreenPageBase*>& seen)
{
    if (page == nullptr || !seen.insert(page).second)
        return;
    pages.push_back(page);
    if (auto* group = dynamic_cast<PanelScreenPageGroupWithTitleBar*>(page)) {
        for (int i = 0; i < group->GetSubPageCount(); ++i)
            CollectPages(group->GetPage(i), pages, seen);
    }
}

// The name of every name-and-value field of every page the panel made
// ("Cutoff:" with its colon) ends inside its name rectangle, in the font it
// is drawn in.
TEST_F(ProductSoundPagesTest, EveryFieldNameFitsItsNameRectangle)
{
    auto lock = Lock();
    std::vector<PanelScreenPageBase*> pages;
    std::set<PanelScreenPageBase*> seen;
    for (int i = 0; i < Pages().GetPageCount(); ++i)
        CollectPages(Pages().GetPage(i), pages, seen);
    int names = 0;
    for (PanelScreenPageBase* page : pages) {
        if (dynamic_cast<PanelScreenPageGroupWithTitleBar*>(page) != nullptr)
            continue;
        for (int i = 0; i < page->GetFieldCount(); ++i) {
            auto* field = dynamic_cast<PanelScreenNameValueField*>(page->GetField(i));
            if (field == nullptr || field->GetFieldName().empty())
                continue;
            ++names;
            const PanelRect& rect = field->GetNameRect();
            const TextColumns columns = PlaceText(field->GetFieldName(), rect, field->GetNameFont(), field->GetNameAlignment());
            EXPECT_TRUE(columns.first >= rect.x && columns.last <= rect.x + rect.width - 1)
                << "'" << field->GetFieldName() << "' (font " << field->GetNameFont() << ") takes columns "
                << columns.first << ".." << columns.last << " of the rectangle " << rect.x << ", " << rect.y << ", "
                << rect.width << ", " << rect.height << " (" << page->GetTitle() << ", field " << i << ")";
        }
    }
    EXPECT_GT(names, 300);
}

// Every text a page draws at a point in the regular font (its fixed lines:
// help texts, notices, empty-list texts) ends on the screen, for every page
// and sub-page the panel made, shown and drawn as it is bound by default.
TEST_F(ProductSoundPagesTest, EveryLineAPageDrawsInTheRegularFontEndsOnTheScreen)
{
    const TovikPi::ScreenFont& regular = *TovikPi::ScreenFont::Get(0);
    int lines = 0;
    for (int index = 0; index < Pages().GetPageCount(); ++index) {
        PanelScreenPageBase* page = Pages().GetPage(index);
        if (page == nullptr)
            continue;
        auto* group = dynamic_cast<PanelScreenPageGroupWithTitleBar*>(page);
        const int subPages = group != nullptr ? group->GetSubPageCount() : 1;
        for (int subPage = 0; subPage < subPages; ++subPage) {
            ShowPage(index, subPage, 0);
            auto lock = Lock();
            int font = mScreen->GetFont();
            mScreen->calls.clear();
            page->Draw();
            for (const std::string& call : mScreen->calls) {
                if (call.rfind("SetFont ", 0) == 0) {
                    font = std::stoi(call.substr(8));
                    continue;
                }
                const std::string prefix = "DrawTextAt '";
                if (font != 0 || call.rfind(prefix, 0) != 0)
                    continue;
                // "DrawTextAt 'text' x y"
                const std::size_t yAt = call.rfind(' ');
                const std::size_t xAt = call.rfind(' ', yAt - 1);
                const std::string text = call.substr(prefix.size(), xAt - 1 - prefix.size());
                const int x = std::stoi(call.substr(xAt + 1, yAt - xAt - 1));
                const int width = regular.GetTextWidth(TovikPi::ScreenGlyphs::MapText(text, TovikPi::McuProtocol::kMaxScreenText));
                ++lines;
                EXPECT_LE(x + width, mScreen->GetWidth())
                    << "'" << text << "' at " << x << " is " << width << " columns (page " << index << ", sub-page "
                    << subPage << ")";
            }
        }
    }
    EXPECT_GT(lines, 40);
}

} // namespace

// The wave sequence page without a factory "Init Wave Sequence": the first
// wave sequence by name.
class WaveSequenceWithoutFactoryRecordTest : public ProductSoundPagesTest {
protected:
    void WriteRecords() override
    {
        mWriteInitWaveSequence = false;
        SoundPagesRig::WriteRecords();
    }
};

TEST_F(WaveSequenceWithoutFactoryRecordTest, TheModeSwitchLoadsTheFirstWaveSequenceByName)
{
    LogStatements();
    ShowPage(kWaveSequencePage, 0, WaveSequenceScreenPage::kModeField);
    Turn(-1);
    EXPECT_TRUE(Logged("SELECT ID FROM SoundDatabase WHERE DataType = 9 ORDER BY Name LIMIT 1"));
    DrainEdits();
    auto lock = Lock();
    Object* name = At(Zone(), "Object|Wave Sequence|Name");
    EXPECT_EQ(name->GetValueAsText(name->GetValue()), "Arp Sequence");
}

} // namespace Quorvane::Testing
