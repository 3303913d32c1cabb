// The voice components' per-voice and per-block work allocates nothing once
// warmed up: pitch with a glide and its built-in modulations, the amplifier
// and the pan output with modulated parameters, into the voice output bus.

#include <gtest/gtest.h>

#include "Engine/Context/LaneMask.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/Components/PanOutput/PanOutput.h"
#include "SubRate/Components/PanOutput/UnisonDetuneCurve.h"
#include "SubRate/Components/PitchMod/VoicePortamentoPitchMod.h"
#include "SubRate/Components/VoiceAmp/WaveSeqVoiceAmp.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {
namespace VoiceComponentsAudioPathTests {

using Testing::Int;
using Testing::Set;

// Drives pitch, amplifier and pan through note-on and block processing by hand, to prove that path
// makes no heap allocation once it has run before. The constructor hangs the three components
// under the base fixture's program and gives each one modulation, so the modulated paths run too.
// Play starts one voice and then, block by block, passes the pitch, amplifier and pan records from
// sub-rate processing to the DSP states and into the bus. Records, DSP states and buses are
// members, so a second Play continues on what the first left behind.
class VoiceComponentsAudioPathTest : public Testing::VoiceComponentTest {
protected:
    VoiceComponentsAudioPathTest()
    {
        // The three are added back to back because the destructor removes them as one run of three
        // starting at pitch.
        program.AddChildObject(&pitch);
        program.AddChildObject(&amp);
        program.AddChildObject(&output);
        Set(pitch.GetPortamento(), 1);
        Set(pitch.GetTime(), 30);
        // The built-in modulations filter their sources by category, hence the LFO-category source
        // here and for the amplifier.
        pitch.GetTuneLfoModulation()->GetSource().SetValue(Int(kLfoSourceId), Object::DIRECT);
        pitch.GetTuneLfoModulation()->GetIntensity().SetValue(Int(50), Object::DIRECT);
        amp.GetLfoModulation().GetSource().SetValue(Int(kLfoSourceId), Object::DIRECT);
        amp.GetLfoModulation().GetIntensity().SetValue(Int(20), Object::DIRECT);
        Modulate(amp.GetLevel(), kSecondSourceId, 40);
        Modulate(output.GetPan(), kSourceId, 30);
        track.unison = {10, 0.5f, 0.3f};
    }
    ~VoiceComponentsAudioPathTest() override
    {
        // The components are members of this class and die before the base's program, so they must
        // leave its child list first.
        program.RemoveChildObjects(program.GetChildIndex(&pitch), 3, false);
    }

    // One note-on and `blocks` blocks of the three components on one vector.
    void Play(int note, int blocks)
    {
        // No voice is released, so a second Play lands in lane 1 beside the first voice in lane 0.
        Voice& voice = AddVoice(note, 90);
        voice.GetInitialState()->unisonDetuneCurve = UnisonDetuneCurve(1, 4);
        voice.GetInitialState()->unisonSide = -1;
        SoundingVoiceVector& vector = *voice.GetVector();
        const int lane = voice.GetVectorLane();
        pitch.StartLane(voice, pitchRecord);
        amp.StartLane(voice, ampSubRate, ampAudioRate);
        output.StartLane(voice, panSubRate, panAudioRate, false, false);
        // The DSP lanes start from the audio-rate records, so this must follow the StartLane calls
        // that receive them.
        ampDsp.StartLanes(LaneMaskOfLane(lane), ampAudioRate);
        panDsp.StartLanes(LaneMaskOfLane(lane), panAudioRate);
        for (int block = 0; block < blocks; ++block) {
            buses.ClearWrittenFlags();
            pitch.UpdateLane(voice, pitchRecord);
            pitch.ProcessBlock(vector, pitchRecord, &voice, 0xFu);
            amp.ProcessSubRate(vector, ampSubRate, ampAudioRate, static_cast<std::uint32_t>(block));
            output.ProcessSubRate(vector, panSubRate, panAudioRate, false, 0u);
            // ProcessMono works on the frames in place; without the refill, a gain of 0.5 would
            // leave 0.25 after one block and 0.125 after two.
            for (Float4& frame : frames)
                frame = Float4(0.5f);
            VoiceAmp::ProcessMono(ampDsp, frames);
            PanOutput::MixMono(buses, 0, 0, frames, panDsp, LaneMaskFromBits(0xFu));
        }
    }

    VoicePortamentoPitchMod pitch{"Pitch", 1, PitchRange::kDefaultMaximum, &context};
    WaveSeqVoiceAmp amp{"Amp", true, 100.0f, &context};
    PanOutput output{"Output", true};
    PitchOutputRecord pitchRecord;
    VoiceAmpSubRateParams ampSubRate;
    VoiceAmpAudioRateParams ampAudioRate;
    PanOutputSubRateParams panSubRate;
    PanOutputAudioRateParams panAudioRate;
    VoiceAmpDspState ampDsp;
    PanOutputDspState panDsp;
    Float4 frames[64];
    VoiceOutputBuses buses;
};

TEST_F(VoiceComponentsAudioPathTest, NoteOnAndBlocksAllocateNothingAfterWarmUp)
{
    Play(60, 4);
    Testing::AllocationCountingScope scope;
    // The count covers voice allocation and note-on as well as the 40 blocks.
    Play(72, 40);
    EXPECT_EQ(scope.GetCount(), 0u);
    // Flags are cleared at the start of each block, so this reflects the last one; together with
    // the positive sample it shows that the zero count did not come from idle components.
    EXPECT_TRUE(buses.Get(0, 0).written);
    EXPECT_GT(buses.Get(0, 0).frames[0], 0.0f);
}

} // namespace VoiceComponentsAudioPathTests
} // namespace Quorvane
