/*
 * Checks the slot that holds a track of changeable kind, within a performance's list of at most
 * four. Setting the "Type" parameter replaces the track object inside the DynamicTrack, while the
 * slot, its user-set name and its place in the list remain. Bus selectors register with the slot
 * they feed, which lets a type change or a deletion detach them and an undo connect them again.
 * DIRECT changes set up the state, and the undo tests make their changes through the performance's
 * undo history.
 */
#include "Bank/DynamicTrack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bank/TrackList.h"
#include "core/Bank/TrackTestFixture.h"

namespace Quorvane::Testing {
namespace {

using DynamicTrackTest = TrackTest;

TEST_F(DynamicTrackTest, ANewTrackHoldsAnOffTrackNamedAfterItsKind)
{
    performance.AddTracks({TrackType::Off});
    DynamicTrack& track = performance.TrackAt(0);
    EXPECT_EQ(ChildNames(track), (std::vector<std::string>{"Name", "Type", "Object"}));
    EXPECT_NE(dynamic_cast<OffTrack*>(track.GetTrack()), nullptr);
    EXPECT_EQ(performance.NameOf(0), "Off Track 1");
    EXPECT_FALSE(track.IsNameEdited());
    EXPECT_STREQ(track.GetStorageTypeName(), "Track");
    EXPECT_STREQ(performance.tracks.GetChildStorageTypeName(), "Track");
    // An Off track has no MIDI channel of its own, shown as -1, and does not follow the global
    // channel either, so it hears no notes.
    EXPECT_EQ(track.GetTrack()->GetMidiChannel(), -1);
    EXPECT_FALSE(track.GetTrack()->ListensToGlobalChannel());
}

TEST_F(DynamicTrackTest, EachTypeMakesItsKindOfTrack)
{
    struct Case {
        int type;
        bool instrument;
        bool aux;
    };
    // Types 3 and -1 lie outside the three known kinds. They still give a track, one that is
    // neither instrument nor aux, so an unknown number does not lead to a null object.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, false, false}, {-1, false, false}};
    performance.AddTracks({TrackType::Off});
    for (const Case& c : cases) {
        // The caller owns the new track, hence the unique_ptr. It already names the slot as its
        // owner although it was not installed there.
        std::unique_ptr<Track> track(performance.TrackAt(0).CreateObjectOfType(c.type));
        ASSERT_NE(track, nullptr) << c.type;
        EXPECT_EQ(dynamic_cast<InstrumentTrack*>(track.get()) != nullptr, c.instrument) << c.type;
        EXPECT_EQ(dynamic_cast<AuxTrack*>(track.get()) != nullptr, c.aux) << c.type;
        EXPECT_EQ(track->GetOwner(), &performance.TrackAt(0)) << c.type;
    }
}

// Numbers count per kind and not by list position, so the track at index 2 is "Instrument Track
// 2". A name set by the user is left alone.
TEST_F(DynamicTrackTest, DefaultNamesCountTheTracksOfTheSameKind)
{
    performance.AddTracks({TrackType::Instrument, TrackType::Aux, TrackType::Instrument, TrackType::Aux});
    EXPECT_EQ(performance.NameOf(0), "Instrument Track 1");
    EXPECT_EQ(performance.NameOf(1), "Aux Track 1");
    EXPECT_EQ(performance.NameOf(2), "Instrument Track 2");
    EXPECT_EQ(performance.NameOf(3), "Aux Track 2");

    // A name the user set stays through type changes and list changes.
    performance.TrackAt(3).GetTrackNameParameter().SetValue(ParameterValue("Reverb"), Object::DIRECT);
    // The track becomes an instrument but keeps "Reverb", since an edited name no longer follows
    // the kind.
    performance.Type(3).SetValue(IntParameterValue(1), Object::DIRECT);
    EXPECT_EQ(performance.NameOf(3), "Reverb");

    // Deleting the first aux track renumbers the tracks after it.
    ASSERT_TRUE(performance.tracks.DeleteChildObject(1, 1, Object::DIRECT));
    EXPECT_EQ(performance.NameOf(0), "Instrument Track 1");
    EXPECT_EQ(performance.NameOf(1), "Instrument Track 2");
    EXPECT_EQ(performance.NameOf(2), "Reverb");
    // GetName gives the position in the list, which moved from 3 to 2 with the deletion. It is
    // separate from the name the user sees.
    EXPECT_STREQ(performance.TrackAt(2).GetName(), "2");

    // A type change of an unnamed track takes the new kind's name.
    performance.Type(0).SetValue(IntParameterValue(2), Object::DIRECT);
    EXPECT_EQ(performance.NameOf(0), "Aux Track 1");
    // Track 0 is now an aux track, so a refresh from index 0 counts one instrument fewer and the
    // next track goes from number 2 to 1.
    performance.tracks.RefreshDefaultNames(0);
    EXPECT_EQ(performance.NameOf(1), "Instrument Track 1");
}

TEST_F(DynamicTrackTest, TheListHoldsAtMostFourTracks)
{
    // The result is the number of tracks really made: a request for six is cut to four, and a full
    // list answers 0.
    EXPECT_EQ(performance.tracks.CreateChildObject(0, 6, Object::DIRECT), 4);
    EXPECT_EQ(performance.tracks.GetNumChildren(), 4);
    EXPECT_EQ(performance.tracks.CreateChildObject(0, 1, Object::DIRECT), 0);
}

// Two kinds of state must come back on undo: the aux track's own settings, and the routing held by
// selectors in other tracks. A main output and a send are both used, so that each kind of selector
// is covered.
TEST_F(DynamicTrackTest, UndoingAChangeFromAuxRestoresItsContentAndTheRoutingToIt)
{
    performance.AddTracks({TrackType::Instrument, TrackType::Aux, TrackType::Instrument});
    AuxTrack& aux = As<AuxTrack>(1);
    aux.GetMute().SetValue(IntParameterValue(1), Object::DIRECT);
    aux.GetOutput().GetVolume().SetValue(IntParameterValue(-120), Object::DIRECT);
    OutputBusSelector& first = As<InstrumentTrack>(0).GetOutput().GetBus();
    ASSERT_EQ(As<InstrumentTrack>(2).GetSends().CreateChildObject(0, 1, Object::DIRECT), 1);
    OutputBusSelector& send = As<InstrumentTrack>(2).GetSends().GetSend(0)->GetBus();
    // RouteToAux counts aux tracks, so 0 means the first one, while FedTrack answers with the
    // position in the whole list, here 1.
    RouteToAux(first, 0);
    RouteToAux(send, 0);
    ASSERT_EQ(FedTrack(first), 1);
    ASSERT_EQ(FedTrack(send), 1);
    // The list of users belongs to the slot and not to the AuxTrack, so it does not go away with
    // the track object that a type change replaces.
    EXPECT_EQ(performance.TrackAt(1).GetSelectorUserList().size(), 2u);

    performance.Edit(performance.Type(1), IntParameterValue(1));
    ASSERT_NE(dynamic_cast<InstrumentTrack*>(performance.TrackAt(1).GetTrack()), nullptr);
    EXPECT_EQ(performance.NameOf(1), "Instrument Track 2");
    // An instrument track cannot be fed, so both selectors must let go instead of still pointing
    // at the slot; -1 means that no track is fed.
    EXPECT_EQ(FedTrack(first), -1);
    EXPECT_EQ(FedTrack(send), -1);

    ASSERT_TRUE(performance.undo.Undo());
    // The track is looked up again because the type change replaced the object, and the earlier
    // aux reference must not be used after that.
    AuxTrack* restored = dynamic_cast<AuxTrack*>(performance.TrackAt(1).GetTrack());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetMute().GetIntValue(), 1);
    EXPECT_EQ(restored->GetOutput().GetVolume().GetIntValue(), -120);
    EXPECT_EQ(performance.NameOf(1), "Aux Track 1");
    EXPECT_EQ(FedTrack(first), 1);
    EXPECT_EQ(FedTrack(send), 1);

    // A redo saves the routing afresh, and its undo puts it back again.
    ASSERT_TRUE(performance.undo.Redo());
    EXPECT_EQ(FedTrack(first), -1);
    ASSERT_TRUE(performance.undo.Undo());
    EXPECT_EQ(FedTrack(first), 1);
}

// Both edits fall in one transaction, from Aux to Instrument to Off. One undo must return to Aux
// and not stop at Instrument, and nothing may be left to undo afterwards.
TEST_F(DynamicTrackTest, TwoMergedTypeChangesUndoToTheFirstType)
{
    performance.AddTracks({TrackType::Aux});
    performance.undo.BeginNewTransaction("types");
    performance.Type(0).SetValue(IntParameterValue(1), Object::EDIT);
    performance.Type(0).SetValue(IntParameterValue(0), Object::EDIT);
    EXPECT_NE(dynamic_cast<OffTrack*>(performance.TrackAt(0).GetTrack()), nullptr);
    ASSERT_TRUE(performance.undo.Undo());
    EXPECT_EQ(performance.TrackAt(0).GetTrackType(), TrackType::Aux);
    EXPECT_NE(dynamic_cast<AuxTrack*>(performance.TrackAt(0).GetTrack()), nullptr);
    EXPECT_FALSE(performance.undo.CanUndo());
}

TEST_F(DynamicTrackTest, ADeletedTrackDetachesTheSelectorsThatSelectedIt)
{
    performance.AddTracks({TrackType::Instrument, TrackType::Aux});
    OutputBusSelector& bus = As<InstrumentTrack>(0).GetOutput().GetBus();
    RouteToAux(bus, 0);
    // The selector keeps a pointer to a list inside the slot. Deleting the slot would leave that
    // pointer dangling, which is why it must be null at the end.
    ASSERT_EQ(bus.GetTargetUserList(), &performance.TrackAt(1).GetSelectorUserList());
    ASSERT_TRUE(performance.tracks.DeleteChildObject(1, 1, Object::DIRECT));
    EXPECT_EQ(FedTrack(bus), -1);
    EXPECT_EQ(bus.GetTargetUserList(), nullptr);
}

// The settings are moved off their usual state first, so that a field lost in writing or reading
// has a chance to show up as a difference between the two messages.
TEST_F(DynamicTrackTest, StoreRecallStoreOfEveryKindGivesTheSameMessage)
{
    performance.AddTracks({TrackType::Instrument, TrackType::Aux, TrackType::Off});
    As<InstrumentTrack>(0).GetOctaveShift().SetValue(IntParameterValue(-2), Object::DIRECT);
    As<InstrumentTrack>(0).GetSolo().SetValue(IntParameterValue(1), Object::DIRECT);
    RouteToAux(As<InstrumentTrack>(0).GetOutput().GetBus(), 0);
    As<AuxTrack>(1).GetMixerMidiControl().GetPanSwitch().SetValue(IntParameterValue(1), Object::DIRECT);
    std::vector<std::string> stored(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(performance.TrackAt(i).WriteToBuffer(stored[static_cast<std::size_t>(i)]));

    // As a performance reads its tracks: every type first, then the
    // contents, so that routing to a later aux track finds it.
    TrackPerformanceStandIn other;
    other.AddTracks({TrackType::Instrument, TrackType::Aux, TrackType::Off});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(other.TrackAt(i).ReadFromBuffer(stored[static_cast<std::size_t>(i)]));
    for (int i = 0; i < 3; ++i) {
        std::string again;
        ASSERT_TRUE(other.TrackAt(i).WriteToBuffer(again));
        // Comparing whole messages covers the stored fields without naming them one by one.
        EXPECT_EQ(again, stored[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(other.NameOf(i), performance.NameOf(i)) << i;
    }
    auto* instrument = dynamic_cast<InstrumentTrack*>(other.TrackAt(0).GetTrack());
    ASSERT_NE(instrument, nullptr);
    // Equal messages do not prove that the selector found its target again, so the connection
    // itself is checked in the second performance.
    EXPECT_EQ(FedTrack(instrument->GetOutput().GetBus()), 1);
}

TEST_F(DynamicTrackTest, TheTrackListSumsInsertEffectsAndPatches)
{
    performance.AddTracks({TrackType::Instrument, TrackType::Aux, TrackType::Off});
    // An instrument track's insert effects sit in the effect rack of its program, while an aux
    // track has a rack of its own. The list total must reach both: 2 + 1, with nothing from the
    // Off track, gives 3.
    InsertEffectGroup& programEffects = As<InstrumentTrack>(0).GetProgramContainer().GetProgram().GetEffectRack()
                                            .GetInsertEffects();
    ASSERT_EQ(programEffects.CreateChildObject(0, 2, Object::DIRECT), 2);
    ASSERT_EQ(As<AuxTrack>(1).GetEffectRack().GetInsertEffects().CreateChildObject(0, 1, Object::DIRECT), 1);
    EXPECT_EQ(As<InstrumentTrack>(0).GetNumInsertEffects(), 2);
    EXPECT_EQ(As<AuxTrack>(1).GetNumInsertEffects(), 1);
    EXPECT_EQ(performance.tracks.GetTotalInsertEffects(), 3);
    EXPECT_EQ(performance.tracks.GetTotalPatches(), 0);
    EXPECT_EQ(As<AuxTrack>(1).GetNumPatches(), 0);
}

} // namespace
} // namespace Quorvane::Testing
