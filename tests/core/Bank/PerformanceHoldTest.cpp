#include <gtest/gtest.h>

#include <vector>

#include "Bank/InstrumentTrack.h"
#include "PerformanceSoundingRig.h"

namespace Quorvane::Testing {
namespace {

using Notes = std::vector<std::vector<int>>;

constexpr int kOn = 0x90;
constexpr int kOff = 0x80;
constexpr int kControl = 0xB0;
constexpr int kHoldBlocks = 5;

// The transition list of a context without a sounding-track manager: it
// keeps nothing and answers a short "SST Hold Time".
class ShortHoldList : public SstTransitionList {
public:
    void AddToTransitionList(SstStateMachine&) override {}
    void RemoveFromTransitionList(SstStateMachine&) override {}
    int GetSstHoldTimeBlocks() const override { return kHoldBlocks; }
};

// One instrument track on the global channel, "Hold" on.
class PerformanceHoldTest : public PerformanceSoundingRig {
protected:
    void SetUp() override
    {
        ShortHoldList& list = context.GetComponents().Emplace<ShortHoldList>();
        context.GetComponents().AddAlias<SstTransitionList>(list);
        PerformanceSoundingRig::SetUp();
        AddTracks(*performance, {TrackType::Instrument});
        Activate();
        performance->GetHold().SetValue(IntValue(1), Object::DIRECT);
    }

    void Press(int key, MidiMessageSource kind = kMidiSourceExternal) { Play(FromKind(kind), NoteOn(0, key, 100)); }
    void Release(int key, MidiMessageSource kind = kMidiSourceExternal) { Play(FromKind(kind), NoteOff(0, key)); }
    std::size_t Suppressed()
    {
        return performance->GetChannelValues(0).GetSuppressedMidiEventList().GetNoteOffs().size();
    }
};

TEST_F(PerformanceHoldTest, ReleasingKeysSendsNothing)
{
    Press(60);
    Press(64);
    Release(60);
    Release(64);
    EXPECT_EQ(entry.Notes(), (Notes{{0, kOn, 60}, {0, kOn, 64}}));
    EXPECT_EQ(Suppressed(), 2u);
    EXPECT_EQ(performance->GetActiveNotes().GetSize(), 2u);
    // The channel values know the keys are up.
    EXPECT_FALSE(performance->GetChannelValues(0).AreKeysHeld());
}

TEST_F(PerformanceHoldTest, AKeyPressedAfterAllWereReleasedFirstReleasesTheHeldNotes)
{
    Press(60);
    Release(60);
    entry.Clear();
    Press(62);
    EXPECT_EQ(entry.releases, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_EQ(entry.Notes(), (Notes{{0, kOn, 62}}));
    EXPECT_EQ(Suppressed(), 0u);

    // While a key is down a further key adds to the held chord.
    entry.Clear();
    Press(65);
    EXPECT_TRUE(entry.releases.empty());
}

TEST_F(PerformanceHoldTest, TheDamperReleaseIsDeferredUntilTheDamperGoesDownAgain)
{
    Play(FromKind(kMidiSourceExternal), Controller(0, 64, 127));
    Play(FromKind(kMidiSourceExternal), Controller(0, 64, 0));
    const auto& suppressed = performance->GetChannelValues(0).GetSuppressedMidiEventList();
    EXPECT_TRUE(suppressed.GetDamperRelease().pending);
    EXPECT_EQ(entry.Notes(), (Notes{{0, kControl, 64}}));
    Play(FromKind(kMidiSourceExternal), Controller(0, 64, 100));
    EXPECT_FALSE(suppressed.GetDamperRelease().pending);
    EXPECT_EQ(entry.received.size(), 2u);
}

TEST_F(PerformanceHoldTest, TheKeyboardPathIsNotHeld)
{
    performance->GetTracks().GetTrack(0)->GetTrack()->GetUseGlobalMidiChannel().SetValue(IntValue(0), Object::DIRECT);
    performance->GetTracks().GetTrack(0)->GetTrack()->GetMidiInputChannel().SetValue(IntValue(0), Object::DIRECT);
    Press(60, kMidiSourceKeyboard);
    Release(60, kMidiSourceKeyboard);
    EXPECT_EQ(entry.Notes(), (Notes{{0, kOn, 60}, {0, kOff, 60}}));
    EXPECT_EQ(Suppressed(), 0u);
}

TEST_F(PerformanceHoldTest, SwitchingHoldOffSendsTheHeldNoteOffsAndReleasesEverything)
{
    Press(60);
    Press(64);
    Release(60);
    Release(64);
    Play(FromKind(kMidiSourceExternal), Controller(0, 64, 0));
    entry.Clear();
    performance->GetHold().SetValue(IntValue(0), Object::DIRECT);
    EXPECT_EQ(entry.Notes(), (Notes{{0, kOff, 60}, {0, kOff, 64}, {0, kControl, 64}}));
    EXPECT_EQ(entry.releases, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_TRUE(performance->GetActiveNotes().IsEmpty());
    EXPECT_EQ(Suppressed(), 0u);
}

TEST_F(PerformanceHoldTest, SwitchingHoldOffWithAKeyDownKeepsThatNote)
{
    Press(60);
    Release(60);
    Press(62);
    entry.Clear();
    performance->GetHold().SetValue(IntValue(0), Object::DIRECT);
    EXPECT_TRUE(entry.received.empty());  // 60 was released by the press of 62
    EXPECT_TRUE(entry.releases.empty());
    EXPECT_EQ(performance->GetActiveNotes().GetSize(), 1u);
}

TEST_F(PerformanceHoldTest, HeldNotesOnAnotherChannelEndWhenTheHoldEnds)
{
    // Outside input reaches the global-channel track from any channel; the
    // held note-off goes back out on the key's own channel.
    Play(FromKind(kMidiSourceExternal), NoteOn(3, 60, 100));
    Play(FromKind(kMidiSourceExternal), NoteOff(3, 60));
    performance->GetHold().SetValue(IntValue(0), Object::DIRECT);
    EXPECT_TRUE(performance->GetActiveNotes().IsEmpty());
}

TEST_F(PerformanceHoldTest, AReplacedPerformanceReleasesItsHeldNotesAfterTheHoldTime)
{
    Press(60);
    Release(60);
    entry.tracksReleased = false;  // the held note still sounds
    performance->BeginRelease();
    ASSERT_EQ(performance->GetState(), SstStateMachine::ReleasedHeld);
    entry.Clear();
    // The first block starts the countdown; kHoldBlocks blocks later the
    // held note-offs go out.
    for (int block = 0; block < kHoldBlocks; ++block) {
        performance->ProcessSubRate();
        ASSERT_TRUE(entry.received.empty()) << block;
    }
    entry.tracksReleased = true;
    performance->ProcessSubRate();
    EXPECT_EQ(entry.Notes(), (Notes{{0, kOff, 60}}));
    EXPECT_EQ(Suppressed(), 0u);
    // Nothing holds the notes any more: the performance's own hold starts.
    performance->ProcessSubRate();
    EXPECT_EQ(performance->GetState(), SstStateMachine::Holding);

    // Later note-offs still reach it and are flushed at once.
    entry.Clear();
    Release(61);
    performance->ProcessSubRate();
    EXPECT_EQ(Suppressed(), 0u);
}

} // namespace
} // namespace Quorvane::Testing
