#include <gtest/gtest.h>

#include "Products/Common/MainLib/Panel/FilterSection.h"
#include "Products/Common/MainLib/Panel/LfoSection.h"
#include "UI/Panel/PanelObjectBindingBase.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using CommonPanel::kAmpPage;
using CommonPanel::kModPage;
using CommonPanel::kPerformPage;
using CommonPanel::kUtilityPage;

class FrontPanelBindingTest : public Tessal8PanelRig {
protected:
    // Where each part of the panel is bound, as a path below the
    // performance's tracks (or the object's name), "(none)" for nothing.
    std::map<std::string, std::string> Bindings()
    {
        // Taking the listener base lets sections held by pointer, which are dereferenced below,
        // and those held by reference share one conversion to a path.
        const auto at = [](ServerObjectListener& listener) { return StandInPage::Path(listener.GetServerObject()); };
        std::map<std::string, std::string> bound = {
            {"layers", at(*panel->GetLayersSection())},
            {"layers enable", at(*panel->GetLayersEnableSection())},
            {"lfo", at(*panel->GetLfoSection())},
            {"envelope", at(*panel->GetEnvelopeSection())},
            {"filter", at(*panel->GetFilterSection())},
            {"effects", at(*panel->GetEffectsSection())},
            {"effects enable", at(panel->GetEffectsEnableSection())},
            {"arpeggiator", at(*panel->GetArpeggiatorSection())},
            {"octave", at(*panel->GetOctaveSection())},
            {"amp", at(panel->GetAmpSection())},
            {"pitch", at(panel->GetPitchSection())},
            {"mod knobs", at(panel->GetTessal8ModKnobs())},
            {"zone type", at(panel->GetZoneTypeListener())},
            {"global channel", at(panel->GetGlobalChannelListener())},
            {"input channel", at(panel->GetInputChannelListener())},
            {"patch sequence", at(panel->GetPatchSequenceListener())},
            {"current patch", at(panel->GetCurrentPatchListener())},
        };
        // The keys come from the number each listener reports, not from its place in the list, so
        // a listener with slot 3 is entered as "effect 3" wherever it stands.
        for (const auto& listener : panel->GetTrackProgramListeners())
            bound["track " + std::to_string(listener->GetLayer())] = at(*listener);
        for (const auto& listener : panel->GetEffectPresetListeners())
            bound["effect " + std::to_string(listener->GetSlot())] = at(*listener);
        return bound;
    }
};

TEST_F(FrontPanelBindingTest, EveryPartFollowsTheSelectedLayerOfAFourLayerPerformance)
{
    // The Utility, Perform, Mod and Amp pages are all built because the log checks below look for
    // an entry of each of them: 0, 10, 20 and 14.
    BuildPanel({kUtilityPage, kPerformPage, kModPage, kAmpPage});
    Start();
    std::map<std::string, std::string> bound = Bindings();
    const std::string voice = "0|Object|Program|Patches|0|Object|Voice";
    const std::map<std::string, std::string> expected = {
        {"layers", "|Current Performance|Object|Tracks"},
        {"layers enable", "|Current Performance|Object|Tracks"},
        {"lfo", voice + "|Modulators"},
        {"envelope", voice + "|Modulators"},
        {"filter", voice + "|Filter"},
        {"effects", "0|Object|Program|Effect Rack|Insert Effects"},
        {"effects enable", "0|Object|Program|Effect Rack|Insert Effects"},
        {"arpeggiator", "0|Object|Arpeggiator"},
        {"octave", "|Current Performance|Object"},
        {"amp", voice},
        {"pitch", voice + "|Pitch"},
        {"mod knobs", "0|Object|Program|Macro Modifiers|Assignable"},
        {"zone type", voice + "|Oscillator|MultiSample Set|Velocity Layers|0|Type"},
        {"global channel", "0|Object|Use Global MIDI Channel"},
        {"input channel", "0|Object|MIDI Input Channel"},
        {"patch sequence", "0|Object|Program|Patches|0|Object"},
        {"current patch", "0|Object|Program|Patches"},
        {"track 0", "0|Object"},
        {"track 1", "1|Object"},
        {"track 2", "2|Object"},
        {"track 3", "3|Object"},
        {"effect 0", "0|Object|Program|Effect Rack|Insert Effects|0"},
        {"effect 1", "0|Object|Program|Effect Rack|Insert Effects|1"},
        {"effect 2", "0|Object|Program|Effect Rack|Insert Effects|2"},
        {"effect 3", "|Current Performance|Object|Audio Outputs|Main|Pre-Fader Effects|Insert Effects|0"},
    };
    // A part missing from the map reads as an empty string through operator[], so it fails against
    // its expected path and is named in the message.
    for (const auto& [part, path] : expected)
        EXPECT_EQ(bound[part], path) << part;
    // Only the latest entry is compared, so it doesn't matter how often the page was set up on the
    // way here.
    EXPECT_EQ(Logged("10 SetupForPerformance").back(), "10 SetupForPerformance Object 0|Object 0");
    EXPECT_EQ(Logged("20 Bind").back(), "20 Bind 0|Object|Program " + voice);
    EXPECT_EQ(Logged("14 SetObjects").back(),
              "14 SetObjects " + voice + "|Amp " + voice + "|Output " + voice + "|Modulators|1|Object");
    EXPECT_FALSE(Logged("0 BindToSystemObjects System Preferences Meters tessaloom").empty());
    EXPECT_FALSE(Logged("0 RunStartupCheck").empty());

    // Layer C: every part that follows the layer moves to track 2.
    log.clear();
    // Switches 55, 56 and 57 select layers 0, 1 and 2.
    Tap(57);
    EXPECT_EQ(panel->GetSelectedLayer(), 2);
    bound = Bindings();
    for (const auto& [part, path] : expected) {
        // Each track listener belongs to one track, so its path must stay the same whichever layer
        // is selected.
        if (part.rfind("track ", 0) == 0) {
            EXPECT_EQ(bound[part], path) << part;
            continue;
        }
        std::string moved = path;
        // Only a path that starts with "0|Object" depends on the layer: "0|Object|Arpeggiator"
        // becomes "2|Object|Arpeggiator". A path starting with "|Current Performance", such as
        // that of "octave" or "effect 3", is left alone and must not have moved.
        if (moved.rfind("0|Object", 0) == 0)
            moved.replace(0, 1, "2");
        EXPECT_EQ(bound[part], moved) << part;
    }
    EXPECT_EQ(Logged("10 SetupForPerformance").back(), "10 SetupForPerformance Object 2|Object 2");
    // The layer LEDs follow.
    EXPECT_FALSE(Led(44).IsLit());
    // The LED is 44 plus the layer's index, so layer 2 lights 46 and the LED of layer 0 must have
    // gone out.
    EXPECT_TRUE(Led(46).IsLit());
}

TEST_F(FrontPanelBindingTest, ALayerWithoutProgramOrPatchOrAPanelWithoutPerformanceUnbindsEverything)
{
    BuildPanel({kPerformPage});
    Start();
    // The text passed in names the stage, since the same check runs for both layers and a failure
    // would otherwise not tell which one it was.
    const auto expectAllUnbound = [&](const char* what) {
        for (const auto& [part, path] : Bindings()) {
            // The layer sections and the track listeners stay on the
            // performance's tracks while there is one.
            if (part == "layers" || part == "layers enable" || part.rfind("track ", 0) == 0)
                continue;
            EXPECT_EQ(path, "(none)") << what << ": " << part;
        }
    };
    // Layer B an aux track: no "Program".
    Set(performance->GetTracks().GetTrack(1)->GetTypeParameter(), static_cast<int>(TrackType::Aux));
    // The type changes while layer A is still selected, so the panel meets the aux track when it
    // moves to layer B.
    Tap(56);
    // The selection is asserted first because the unbound check says nothing about layer B if the
    // tap didn't take effect.
    ASSERT_EQ(panel->GetSelectedLayer(), 1);
    expectAllUnbound("aux layer");
    // Layer C without patches.
    {
        // Deleting from the tree needs the write lock. The braces release it before the next tap
        // makes the panel look at the tree again.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Object* patches = At(Track(2), "Program|Patches");
        ASSERT_NE(patches, nullptr);
        ASSERT_TRUE(patches->DeleteChildObject(0, 1, Object::DIRECT));
    }
    Tap(57);
    ASSERT_EQ(panel->GetSelectedLayer(), 2);
    expectAllUnbound("no patch");
    // Back on layer A everything binds again.
    Tap(55);
    // Layer A was not edited, so its filter must be bound again; being unbound on B and C must not
    // last.
    EXPECT_NE(Bindings()["filter"], "(none)");
    // No performance at all.
    DropCurrent();
    // Unlike the helper above, this loop skips nothing: with the performance gone, the layer
    // sections and track listeners have no tracks to stay on either.
    for (const auto& [part, path] : Bindings())
        EXPECT_EQ(path, "(none)") << "no performance: " << part;
}

TEST_F(FrontPanelBindingTest, ALayerSelectedAgainShowsAndEditsItsObjectsAsTheyAreNow)
{
    BuildPanel({kPerformPage});
    Start();
    // Layer B seen once, then layer A again.
    Tap(56);
    // Layer B has now been bound once and left. Anything the panel kept from that visit is made
    // out of date by the edits below.
    Tap(55);
    ASSERT_EQ(panel->GetSelectedLayer(), 0);
    Object* voiceB = At(Track(1), "Program|Patches|0|Object|Voice");
    ASSERT_NE(voiceB, nullptr);

    // A value of layer B changed while A is selected lights nothing; B
    // selected shows it.
    constexpr int kSyncLed = CommonPanel::LfoSection::kSyncNotesLed;
    // The LED's state on layer A is the baseline. Layer B is given the opposite value, so the LED
    // must hold while A is selected and flip once B is.
    const bool litOnA = Led(kSyncLed).IsLit();
    Set(At(voiceB, "Modulators|4|Object|Sync Notes"), litOnA ? 0 : 1);
    EXPECT_EQ(Led(kSyncLed).IsLit(), litOnA);

    // Another filter type on layer B while A is selected: B's filter model
    // is replaced.
    Object* oldModel = At(voiceB, "Filter|Object");
    // Type 15 becomes 1 and any other type becomes 15, so the value differs from the present one
    // whatever the performance started with.
    Set(At(voiceB, "Filter|Type"), IntAt(voiceB, "Filter|Type") == 15 ? 1 : 15);
    // The model is looked up again because the type change replaces the object. The old pointer
    // serves only for the comparison below and is not followed.
    Object* newModel = At(voiceB, "Filter|Object");
    ASSERT_NE(newModel, nullptr);
    ASSERT_NE(newModel, oldModel) << "the filter model was replaced";
    EXPECT_EQ(Led(kSyncLed).IsLit(), litOnA);

    Tap(56);
    ASSERT_EQ(panel->GetSelectedLayer(), 1);
    EXPECT_EQ(Led(kSyncLed).IsLit(), !litOnA);
    // The knobs edit B's objects as they are now: the cutoff the new
    // model's, and a move reaches it.
    CommonPanel::FilterSection& filter = *panel->GetFilterSection();
    PanelObjectBindingBase* cutoff = filter.FindBinding(CommonPanel::FilterSection::kCutoffInput, true);
    ASSERT_NE(cutoff, nullptr);
    // Comparing object identity shows that the knob was bound to the new model and not to the
    // parameter of the one it replaced.
    EXPECT_EQ(cutoff->GetServerObject(), At(newModel, "Frequency"));
    // Every binding of the layer's sections on a live object of layer B or
    // of the performance.
    for (PanelServerObjectListener* section : std::initializer_list<PanelServerObjectListener*>{
             panel->GetFilterSection(), panel->GetLfoSection(), panel->GetEnvelopeSection(), panel->GetEffectsSection(),
             &panel->GetEffectsEnableSection(), &panel->GetAmpSection(), &panel->GetPitchSection(),
             &panel->GetTessal8ModKnobs()}) {
        for (const auto& binding : section->GetBindings()) {
            const std::string path = StandInPage::Path(binding->GetServerObject());
            // Layer B's paths start with "1|". A binding left on layer A would start with "0|" and
            // an unbound one reads "(none)", so both fail here.
            EXPECT_TRUE(path.rfind("1|", 0) == 0 || path.rfind("|Current Performance", 0) == 0) << path;
        }
    }
    // (In "Jump" one move sets the value.)
    panel->SetKnobMode(1);
    const int before = IntAt(newModel, "Frequency");
    // The knob goes to the end away from the present value: from 0 to the top, from anything else
    // to the bottom. The move therefore has to change the parameter.
    Move(CommonPanel::FilterSection::kCutoffInput, before == 0 ? 1.0f : 0.0f);
    EXPECT_NE(IntAt(newModel, "Frequency"), before);
}

TEST_F(FrontPanelBindingTest, APerformanceChangeWhileStoppingChangesNothing)
{
    BuildPanel({kPerformPage});
    Start();
    panel->Stop();
    log.clear();
    // The snapshot is taken after Stop, so the comparison is with whatever stopping left bound,
    // not with the running panel.
    const std::map<std::string, std::string> stopped = Bindings();
    DropCurrent();
    // On a running panel, dropping the performance unbinds the parts. Here neither the drop nor
    // the return may alter a binding or set up the Perform page.
    MakeCurrent();
    EXPECT_EQ(Bindings(), stopped);
    EXPECT_TRUE(Logged("10 SetupForPerformance").empty());
    // Inputs do nothing once stopped.
    Tap(57);
    // The same tap selects layer 2 on a running panel, so staying on 0 shows that the input was
    // ignored.
    EXPECT_EQ(panel->GetSelectedLayer(), 0);
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
