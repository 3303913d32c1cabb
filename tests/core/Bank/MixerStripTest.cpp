/*
 * Pins down the arithmetic of a mixer strip, first through the static law functions alone and then
 * through a track that writes strips for its running data. The gains form a 2x2 matrix stored row
 * by row, where the row is the input side and the column the side it is sent to. In the fixture
 * tests a sounding data is activated, volume, pan, mute or controllers are set on the track or the
 * data, and UpdateMixer must run before the strip is read, because the strip holds the result of
 * the last update. Slot 0 of a strip's sends is the track's output, and the track's own sends
 * follow from slot 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Bank/MixerStrip.h"
#include "SubRate/Mixer/SendBlock.h"
#include "core/Bank/TrackSoundingRig.h"

namespace Quorvane::Testing {
namespace {

using Gains = MixerStrip::Gains;

void ExpectGains(const Gains& got, const Gains& expected, const char* what)
{
    // The tolerance covers rounding in the square root and power terms; the label and element
    // number in the message tell which matrix entry was off.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-6f) << what << " element " << i;
}

TEST(MixerStripLawTest, BalanceLawForAStereoSource)
{
    // The square root of one half is the equal-power share: a side split evenly over left and
    // right gets h on both, and h² + h² = 1 keeps its power.
    const float h = std::sqrt(0.5f);
    struct Case {
        float pan;
        Gains expected;  // for gain 2
    };
    // Panning leaves the near side alone and moves the far one. At -0.5 the left row stays {2, 0}
    // while the right row becomes {2h, 2h}, about 1.414 on both sides; at -1 the right row is {2,
    // 0}, so both inputs end up left.
    const Case cases[] = {
        {0.0f, {2.0f, 0.0f, 0.0f, 2.0f}},    // centre: each side keeps its own
        {-1.0f, {2.0f, 0.0f, 2.0f, 0.0f}},   // hard left: the right input goes left
        {1.0f, {0.0f, 2.0f, 0.0f, 2.0f}},    // hard right
        {-0.5f, {2.0f, 0.0f, 2 * h, 2 * h}}, // half left: x = 0.5
        {0.5f, {2 * h, 2 * h, 0.0f, 2.0f}},
        {-3.0f, {2.0f, 0.0f, 2.0f, 0.0f}},   // beyond the ends: clamped
        {3.0f, {0.0f, 2.0f, 0.0f, 2.0f}},
    };
    for (const Case& c : cases)
        ExpectGains(MixerStrip::BalanceGains(2.0f, c.pan), c.expected, std::to_string(c.pan).c_str());
}

TEST(MixerStripLawTest, ASendIsFedThroughTheOutputsMatrix)
{
    const Gains output{1.0f, 2.0f, 3.0f, 4.0f};
    // An identity send must hand back the output's matrix unchanged. The output uses four
    // different values, so a swapped row or column shows up.
    ExpectGains(MixerStrip::SendGains(output, {1.0f, 0.0f, 0.0f, 1.0f}), output, "identity");
    // (O·S)(i, j) = O(i, l)·S(l, j) + O(i, r)·S(r, j)
    ExpectGains(MixerStrip::SendGains(output, {5.0f, 6.0f, 7.0f, 8.0f}),
                {1 * 5 + 2 * 7.0f, 1 * 6 + 2 * 8.0f, 3 * 5 + 4 * 7.0f, 3 * 6 + 4 * 8.0f}, "product");
}

TEST(MixerStripLawTest, ControllerLawsOfVolumeExpressionAndPan)
{
    struct Case {
        bool volumeOn;
        int volume;
        bool expressionOn;
        int expression;
        float factor;
    };
    // Volume and expression apply the same squared law and multiply, so both at 64 give 0.25 ·
    // 0.25 = 0.0625. The tolerance rules out a plain value/127 law, since (64/127)² is about
    // 0.254. A controller that is switched off is ignored even when its value is 0.
    const Case cases[] = {
        {true, 64, false, 0, 0.25f},  // CC#7 at 64 halves the factor before squaring
        {true, 127, false, 0, 1.0f},
        {true, 0, false, 0, 0.0f},
        {false, 0, true, 64, 0.25f},
        {true, 64, true, 64, 0.0625f},
        {false, 0, false, 0, 1.0f},   // both off: untouched
    };
    for (const Case& c : cases)
        EXPECT_NEAR(MixerStrip::ApplyControllerGains(1.0f, c.volumeOn, c.volume, c.expressionOn, c.expression),
                    c.factor, 1e-6f)
            << c.volume << " " << c.expression;
    // Controller value 64 is neutral and keeps the strip's own pan of 0.3, while 0 goes fully left
    // whatever that pan is.
    EXPECT_FLOAT_EQ(MixerMidiControl::ApplyControllerPan(0.3f, 0), -1.0f);
    EXPECT_FLOAT_EQ(MixerMidiControl::ApplyControllerPan(0.3f, 64), 0.3f);
    EXPECT_FLOAT_EQ(MixerMidiControl::ApplyControllerPan(0.0f, 127), 1.0f);
}

TEST(MixerStripLawTest, RouteCodeBytesLowFirst)
{
    SendBlock send;
    // Nonzero gains at the start make the ClearSend check meaningful, as a clear that reset only
    // the kind would leave ones behind.
    send.gains = {1.0f, 1.0f, 1.0f, 1.0f};
    MixerStrip::SetRoute(send, 0x010203u);
    EXPECT_EQ(send.kind, 3);
    EXPECT_EQ(send.index, 2);
    EXPECT_EQ(send.flag, 1);
    MixerStrip::ClearSend(send);
    EXPECT_EQ(send.kind, 0);
    EXPECT_EQ(send.gains, (Gains{}));
}

// The strips a track fills for its running data.
class MixerStripTest : public TrackSoundingRig {
protected:
    // The data must hold a track slot before this is called, since the slot number is the index of
    // its strip. The returned reference sees later updates, so a test may keep it across
    // UpdateMixer calls.
    MixerChannelBlock& StripOf(const SoundingTrackData& data) { return mixer.GetChannelRecord(data.GetTrackSlot()); }
    Track::OutputPath& Output(int index) { return TrackOf(index).GetOutput(); }
};

TEST_F(MixerStripTest, TheOutputAtUnityWithACentredPanPassesBothSides)
{
    RecordingTrackData& data = Activate(kInstrument);
    ASSERT_NE(data.GetTrackSlot(), SoundingTrackData::kNoTrackSlot);
    TrackOf(kInstrument).UpdateMixer();
    const MixerChannelBlock& strip = StripOf(data);
    ExpectGains(strip.sends[MixerChannelBlock::kMainSend].gains, {1.0f, 0.0f, 0.0f, 1.0f}, "output");
    // The kind is the lowest byte of the routing code, the same low-first layout that SetRoute
    // unpacks.
    EXPECT_EQ(strip.sends[MixerChannelBlock::kMainSend].kind,
              Output(kInstrument).GetBus().GetSelectedRouting() & 0xFFu);
    // The strip's own gain carries the fade level and is separate from the send matrices, so at
    // full level it stays 1.
    EXPECT_FLOAT_EQ(strip.gain, 1.0f);
    EXPECT_FLOAT_EQ(Output(kInstrument).GetLastGain(), 1.0f);
    // Slots without a send must have kind 0 and a zero matrix, so that nothing from an earlier use
    // of the strip remains there.
    for (int n = 1; n < MixerChannelBlock::kSendCount; ++n) {
        EXPECT_EQ(strip.sends[static_cast<std::size_t>(n)].kind, 0) << n;
        ExpectGains(strip.sends[static_cast<std::size_t>(n)].gains, {}, "absent send");
    }
}

TEST_F(MixerStripTest, VolumeTimesTheVolumeFactorPanAndTheMidiControl)
{
    RecordingTrackData& data = Activate(kAux);
    data.volumeFactor = 0.5f;
    Output(kAux).GetVolume().SetValue(TrackValue(-60), Object::DIRECT);  // -6.0 dB
    Output(kAux).GetPan().SetValue(TrackValue(100), Object::DIRECT);     // hard right
    // Volume is set in tenths of a decibel, so -60 means a factor of 10^(-0.3), about 0.501. The
    // data's volume factor of 0.5 brings g to about 0.251.
    const float g = std::pow(10.0f, -6.0f / 20.0f) * 0.5f;
    TrackOf(kAux).UpdateMixer();
    ExpectGains(StripOf(data).sends[0].gains, {0.0f, g, 0.0f, g}, "right");

    // CC#7 at 64 with the switch on: a quarter; CC#10 at 0 with its switch
    // on: hard left.
    data.GetMixerMidiControl().GetVolumeSwitch().SetValue(TrackValue(1), Object::DIRECT);
    data.GetMixerMidiControl().GetPanSwitch().SetValue(TrackValue(1), Object::DIRECT);
    data.GetPreviousValues().SetController(7, 64);
    data.GetPreviousValues().SetController(10, 0);
    TrackOf(kAux).UpdateMixer();
    // The volume controller multiplies the existing gain, giving g/4 or about 0.063, but the pan
    // controller at 0 overrides the hard-right setting instead of adding to it.
    ExpectGains(StripOf(data).sends[0].gains, {g / 4, 0.0f, g / 4, 0.0f}, "left, quarter");
}

TEST_F(MixerStripTest, MuteAndSolo)
{
    RecordingTrackData& instrument = Activate(kInstrument);
    RecordingTrackData& aux = Activate(kAux);
    struct Case {
        bool soloActive;
        bool solo;
        bool mute;
        bool instrumentSilent;
        bool auxSilent;
    };
    // With solo active, a soloed instrument sounds even when muted, and one that isn't soloed is
    // silent. The aux track is never soloed here, yet an active solo alone does not silence it;
    // only its own mute does.
    const Case cases[] = {
        {false, false, false, false, false}, {false, false, true, true, true},
        {true, false, false, true, false},   {true, true, true, false, true},
        {true, false, true, true, true},
    };
    for (const Case& c : cases) {
        performance.soloActive = c.soloActive;
        TrackOf(kInstrument).GetSolo().SetValue(TrackValue(c.solo ? 1 : 0), Object::DIRECT);
        TrackOf(kInstrument).GetMute().SetValue(TrackValue(c.mute ? 1 : 0), Object::DIRECT);
        TrackOf(kAux).GetMute().SetValue(TrackValue(c.mute ? 1 : 0), Object::DIRECT);
        TrackOf(kInstrument).UpdateMixer();
        TrackOf(kAux).UpdateMixer();
        // Looking at element 0 is enough to detect silence, because with the pan left centred it
        // is nonzero whenever the track sounds.
        EXPECT_EQ(StripOf(instrument).sends[0].gains[0] == 0.0f, c.instrumentSilent)
            << c.soloActive << c.solo << c.mute;
        EXPECT_EQ(StripOf(aux).sends[0].gains[0] == 0.0f, c.auxSilent) << c.soloActive << c.solo << c.mute;
    }
}

TEST_F(MixerStripTest, SendsAreFedAfterTheOutput)
{
    RecordingTrackData& data = Activate(kInstrument);
    Track& track = TrackOf(kInstrument);
    ASSERT_EQ(track.GetSends().CreateChildObjectsDirectly(0, 2), 2);
    // Index 1 is the second of the two new sends and appears in strip slot 2, because slot 0
    // belongs to the output.
    Track::OutputPath& send = *track.GetSends().GetSend(1);
    send.GetVolume().SetValue(TrackValue(0), Object::DIRECT);
    send.GetPan().SetValue(TrackValue(-100), Object::DIRECT);
    Output(kInstrument).GetPan().SetValue(TrackValue(50), Object::DIRECT);
    track.UpdateMixer();

    const MixerChannelBlock& strip = StripOf(data);
    const Gains output = MixerStrip::BalanceGains(1.0f, 0.5f);
    ExpectGains(strip.sends[0].gains, output, "output");
    // The first send is silent, the second gets the output through its own
    // hard-left matrix.
    ExpectGains(strip.sends[1].gains, {}, "silent send");
    // With h = sqrt(0.5) the output is {h, h, 0, 1} and the send's matrix {1, 0, 1, 0}, so the
    // expected product is {2h, 0, 1, 0}, about {1.414, 0, 1, 0}.
    ExpectGains(strip.sends[2].gains, MixerStrip::SendGains(output, MixerStrip::BalanceGains(1.0f, -1.0f)),
                "second send");
    // Muting the track silences its sends too.
    track.GetMute().SetValue(TrackValue(1), Object::DIRECT);
    track.UpdateMixer();
    ExpectGains(strip.sends[2].gains, {}, "muted");
}

TEST_F(MixerStripTest, TheFadeGainFollowsTheSstLevelAndAKilledDataIsDropped)
{
    RecordingTrackData& data = Activate(kInstrument);
    data.BeginFadeOut(2);
    data.Tick();
    TrackOf(kInstrument).UpdateMixer();
    // Reading the level back from the data keeps the test independent of the fade's step size. The
    // strip gain is the square of the level's fraction, so half level would give 0.25.
    const float level = static_cast<float>(data.GetLevel()) / static_cast<float>(SstStateMachine::kFullLevel);
    EXPECT_NEAR(StripOf(data).gain, level * level, 1e-6f);
    EXPECT_FALSE(StripOf(data).lastBlock);

    // A fading data is not yet at its last block; only after Kill does the next UpdateMixer raise
    // that flag.
    data.Kill();
    TrackOf(kInstrument).UpdateMixer();
    EXPECT_TRUE(StripOf(data).lastBlock);
}

TEST_F(MixerStripTest, OlderDataKeepTheirStrips)
{
    RecordingTrackData& old = Activate(kInstrument);
    TrackOf(kInstrument).RetireCurrentSoundingData();
    RecordingTrackData& current = Replace(kInstrument);
    // The retired data and its replacement need different slots, or the second write would
    // overwrite the strip of the one still sounding.
    ASSERT_NE(old.GetTrackSlot(), current.GetTrackSlot());
    Output(kInstrument).GetVolume().SetValue(TrackValue(-60), Object::DIRECT);
    TrackOf(kInstrument).UpdateMixer();
    EXPECT_FLOAT_EQ(StripOf(old).sends[0].gains[0], StripOf(current).sends[0].gains[0]);
    // Equal gains alone would also pass if neither strip had been updated. Being below 1 shows
    // that the new volume of -6 dB, about 0.501, reached the retired data too.
    EXPECT_LT(StripOf(old).sends[0].gains[0], 1.0f);
}

} // namespace
} // namespace Quorvane::Testing
