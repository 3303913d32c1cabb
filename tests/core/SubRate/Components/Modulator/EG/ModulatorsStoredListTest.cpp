// A patch's modulator lists holding every model, stored as the patch's
// common message in a file, decoded by the schema tool and read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Modulator/CommonModulatorList.h"
#include "SubRate/Components/Modulator/DynamicModulationProcess.h"
#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Components/Modulator/EG/AdsrEG.h"
#include "SubRate/Components/Modulator/EG/GeneralEG.h"
#include "SubRate/Components/Modulator/EG/RegisterEGModulators.h"
#include "SubRate/Components/Modulator/KeyTrack/KeyTrack.h"
#include "SubRate/Components/Modulator/KeyTrack/NoteTable.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterKeyTrackModulator.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterNoteTableModulator.h"
#include "SubRate/Components/Modulator/LFO/LFO.h"
#include "SubRate/Components/Modulator/LFO/RegisterLFOModulator.h"
#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Components/Modulator/ModulatorType.h"
#include "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.h"
#include "SubRate/Components/Modulator/NumberGenerator/RegisterNumberGeneratorModulator.h"
#include "SubRate/Components/Modulator/StepSequencer/RegisterSequencerModulators.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/VoiceModels/VoiceModelPatchCommon.pb.h"
#include "../StepSequencer/SequencerModulatorTestSupport.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane {
namespace ModulatorsStoredListTests {

using Type = VoiceModulatorType;
namespace SourceId = ModulationSourceId;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}
void Set(Object& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

using TestSupport::SourceRoot;

// The decoded text with every line's indentation and every empty
// modulation list removed, so that nested fields can be looked for as runs
// of lines.
std::string Unindented(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        const std::size_t first = line.find_first_not_of(' ');
        out += (first == std::string::npos ? std::string() : line.substr(first)) + "\n";
    }
    const std::string empty = "modulation_list {\n}\n";
    for (std::size_t at = out.find(empty); at != std::string::npos; at = out.find(empty, at))
        out.erase(at, empty.size());
    return out;
}

class PatchObject : public ServerObject {
public:
    explicit PatchObject(ModulationContext* context) : ServerObject("Patch"), mContext(context) {}
    ModulationContext* GetModulationContext() override { return mContext; }

private:
    ModulationContext* mContext;
};

class ModulatorsStoredListTest : public testing::Test {
protected:
    enum Slot { EG, ADSR, LFO_SLOT, KEY_TRACK, NOTE_TABLE, NUMBER, PROCESSOR, SEQUENCER, VECTOR_EG, kSlotCount };

    ModulatorsStoredListTest()
    {
        InstallModulationFactory();
        RegisterEGModulators();
        RegisterLFOModulator();
        RegisterKeyTrackModulator();
        RegisterNoteTableModulator();
        RegisterNumberGeneratorModulator();
        RegisterSequencerModulators();
        patch.AddChildObject(&voices.GetModulators());
        patch.AddChildObject(&common.GetModulators());
    }
    ~ModulatorsStoredListTest() override
    {
        patch.RemoveChildObjects(0, patch.GetNumChildren(), false);
        for (int type : {1, 2, 3, 4, 5, 6, 7, 9})
            RegisterModulatorModel(type, nullptr);
    }

    // Every model in a voice slot, each away from its initial values, and
    // a common ADSR (whose trigger has no at-note-on switch).
    void Build()
    {
        const Type types[kSlotCount] = {Type::EG,        Type::ADSR,   Type::LFO,
                                        Type::KeyTrack,  Type::NoteTable, Type::NumberGenerator,
                                        Type::ModulationProcessor, Type::StepSequencer, Type::VectorEG};
        auto& list = voices.GetModulators();
        list.CreateChildObject(-1, kSlotCount, Object::DIRECT);
        for (int slot = 0; slot < kSlotCount; ++slot)
            Set(list.GetSlot(slot)->GetTypeParameter(), static_cast<int>(types[slot]));

        auto& eg = Model<GeneralEG>(EG);
        Set(eg.GetStartLevelParameter(), -20);
        const int times[4] = {375, 750, 1500, 75};  // 0.5 s, 1 s, 2 s, 0.1 s
        const int curves[4] = {0, 3, 6, 10};
        const int levels[4] = {100, 60, 40, -10};
        for (int group = 0; group < 4; ++group) {
            Set(eg.GetTime(group), times[group]);
            Set(eg.GetCurve(group), curves[group]);
            Set(eg.GetLevel(group), levels[group]);
        }
        Set(eg.GetTrigger().GetSource(), SourceId::kFirstUnipolarController);  // CC 1
        Set(eg.GetTrigger().GetThresholdParameter(), -25);
        Set(eg.GetTrigger().GetAtNoteOn(), 0);
        // A level modulated by the velocity.
        eg.GetLevel(EGBase::kSlopeGroup).CreateChildObject(-1, 1, Object::DIRECT);
        auto& modulation = *dynamic_cast<Modulation*>(eg.GetLevel(EGBase::kSlopeGroup).GetChildObject(0));
        Set(modulation.GetSource(), SourceId::kVelocity);
        Set(modulation.GetIntensity(), 30);

        auto& adsr = Model<AdsrEG>(ADSR);
        Set(adsr.GetTime(EGBase::kAttackGroup), 150);   // 0.2 s
        Set(adsr.GetTime(EGBase::kDecayGroup), 30);     // 0.04 s
        Set(adsr.GetLevel(EGBase::kSlopeGroup), 70);
        Set(adsr.GetTime(EGBase::kReleaseGroup), 1500);  // 2 s

        auto& lfo = Model<LFO>(LFO_SLOT);
        Set(lfo.GetWaveform(), 16);     // RANDOM_LEVEL_VECTOR
        Set(lfo.GetFrequency(), 4500);  // 4.5 Hz
        Set(lfo.GetShape(), -30);
        Set(lfo.GetOffset(), 15);
        Set(lfo.GetDelay(), 750);  // 1 s
        Set(lfo.GetFade(), 375);   // 0.5 s
        Set(lfo.GetSyncNotes(), 1);
        Set(lfo.GetMidiSync().GetTempoSync(), 1);
        Set(lfo.GetMidiSync().GetNoteLength(), 9);  // 1/8
        Set(lfo.GetMidiSync().GetNoteLengthMultiplier(), 3);

        auto& key = Model<KeyTrack>(KEY_TRACK);
        Set(key.GetLowKey(), 24);
        Set(key.GetLowSlope(), -50);
        Set(key.GetMidHighSlope(), 1201);  // +Inf
        Set(Model<NoteTable>(NOTE_TABLE).GetEntry(60), 1234);
        Set(Model<NumberGenerator>(NUMBER).GetValueParameter(), 2550);

        auto& processor = Model<ModulationProcessor>(PROCESSOR);
        Set(processor.GetSource(), SourceId::kFirstUnipolarController);
        processor.GetProcessors().CreateChildObject(-1, 1, Object::DIRECT);
        auto& process = *static_cast<DynamicModulationProcess*>(processor.GetProcessors().GetChildObject(0));
        Set(process.GetTypeParameter(), static_cast<int>(ModulationProcessType::Smooth));
        Set(*process.GetObject()->FindChildByName("Attack"), 750);

        // The step sequencer: a name, one step of 1 s at -25 %.
        auto& sequencer = Model<StepSequencer>(SEQUENCER);
        sequencer.GetNameParameter().SetValue(ParameterValue("Pulse"), Object::DIRECT);
        auto& timing = static_cast<TimingLane&>(sequencer.GetTimingLane());
        Set(timing.GetMode(), TimingLane::kTimeMode);
        if (timing.GetSteps().GetNumChildren() == 0)
            timing.GetStepList()->CreateChildObjectsDirectly(0, 1);
        Set(timing.GetSteps().GetStepAt(0)->GetDurationTime(), 750);
        auto* values = dynamic_cast<StepSeqLane*>(sequencer.FindLaneOfType(kLaneTypeStepSequencer));
        ASSERT_NE(values, nullptr);
        values->GetStepList()->CreateChildObjectsDirectly(0, 1);
        Set(values->GetSteps().GetStepAt(0)->GetStepValue(), -25);
        // The vector envelope: loop 1 <-> 3 without end, point 4 at X 90.
        auto& envelope = Model<ClassicVectorEG>(VECTOR_EG);
        envelope.GetNameParameter().SetValue(ParameterValue("Orbit"), Object::DIRECT);
        Set(envelope.GetLoopType(), ClassicVectorEG::kLoop1To3ForwardBackward);
        Set(envelope.GetLoopRepeatCount(), ClassicVectorEG::kEndlessRepeatCount);
        Set(envelope.GetVolumeMode(), 1);
        auto* points = dynamic_cast<VectorEGLane*>(envelope.GetVectorLane());
        ASSERT_NE(points, nullptr);
        Set(points->GetSteps().GetStepAt(ClassicVectorEG::kReleaseStep)->GetXPosition(), 90);

        common.GetModulators().CreateChildObject(-1, 1, Object::DIRECT);
        Set(common.GetModulators().GetSlot(0)->GetTypeParameter(), static_cast<int>(Type::ADSR));
    }

    template <class M>
    M& Model(int slot)
    {
        auto* model = dynamic_cast<M*>(voices.GetModulators().GetSlot(slot)->GetObject());
        EXPECT_NE(model, nullptr) << slot;
        return *model;
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::SequencerLanes lanes;
    DynamicModulatorOwner<CommonModulatorList> common{
        nullptr, "Modulation Source Program", "Modulation Target Program", SourceId::kFirstProgramModulator,
        SourceId::kLastProgramModulator, "Program"};
    VoiceModulators voices{&common, 0, nullptr};
    PatchObject patch{&voices};
};

TEST_F(ModulatorsStoredListTest, AFileOfEveryModelDecodesWithTheSchemaToolAndReadsBack)
{
    Build();
    ZarnProtocolMessage::VoiceModelPatchCommon stored;
    voices.GetModulators().WriteToMessage(*stored.mutable_voice_modulator());
    common.GetModulators().WriteToMessage(*stored.mutable_common_modulator());
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "quorvane_modulator_set.bin";
    {
        std::ofstream out(file, std::ios::binary);
        ASSERT_TRUE(stored.SerializeToOstream(&out));
    }
    const std::string decoded = Unindented(
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.VoiceModelPatchCommon",
                              "SubRate/VoiceModels/VoiceModelPatchCommon.proto"},
                             file.string(), false)
            .Transcript());

    const auto has = [&decoded](const std::string& lines) {
        EXPECT_NE(decoded.find(lines), std::string::npos) << "missing:\n" << lines << "\nin:\n" << decoded;
    };
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
    // Each slot: its name, its enable switch, its model's member.
    for (const char* member : {"eg {", "adsr {", "lfo {", "key_track {", "note_table {", "number_generator {",
                               "modulation_processor {", "step_sequencer {", "classic_vector_eg {"})
        has(std::string("\n") + member + "\n");
    has("name: \"Voice EG 1\"\nenable {\nvalue: true\n}\neg {\n");

    // The general envelope: levels in percent, times in seconds, curves as
    // numbers, stages in the order attack, decay, slope, release; the
    // velocity's modulation on the sustain level; the trigger with its
    // source, threshold and at-note-on switch.
    has("start_level_signed_percent {\nvalue: -20\n}\n");
    has("stage {\nlevel_signed_percent {\nvalue: 100\n}\ntime_seconds {\nvalue: 0.5\n}\ncurve {\n}\n}\n");
    has("stage {\nlevel_signed_percent {\nvalue: 60\n}\ntime_seconds {\nvalue: 1\n}\ncurve {\nvalue: 3\n}\n}\n");
    has("stage {\nlevel_signed_percent {\nvalue: 40\n");
    has("time_seconds {\nvalue: 2\n}\ncurve {\nvalue: 6\n}\n}\n");
    has("stage {\nlevel_signed_percent {\nvalue: -10\n}\ntime_seconds {\nvalue: 0.1\n}\ncurve {\nvalue: 10\n}\n}\n");
    has("trigger {\ntrigger_at_note_on {\n}\nsource {\ntype: 1\n}\nthreshold_signed_percent {\nvalue: -25\n}\n}\n");
    has("modulation {\nsource {\ntype: 267\n}\nintensity {\nfloat_value: 30\n}\n");

    // The ADSR's seven values and its trigger (at-note-on on, no source, the
    // default threshold).
    has("adsr {\nattack_time_secs {\nvalue: 0.2\n}\ndecay_time_secs {\nvalue: 0.04\n}\nsustain_level_percent {\nvalue: "
        "70\n}\nrelease_time_secs {\nvalue: 2\n}\nattack_curve {\nvalue: 3\n}\ndecay_curve {\nvalue: 6\n}\n"
        "release_curve {\nvalue: 6\n}\ntrigger {\ntrigger_at_note_on {\nvalue: true\n}\nsource {\n}\n"
        "threshold_signed_percent {\nvalue: 50\n}\n}\n");

    // The LFO: the waveform's number, hertz, percents, seconds, the MIDI
    // sync with the note length's stored number (1/8: NOTE_LENGTH_EIGHTH,
    // 5) and multiplier, Sync Notes of a voice LFO.
    has("lfo {\nwaveform {\nvalue: 16\n}\nfrequency_hz {\nvalue: 4.5\n}\nshape {\nvalue: -30\n}\noffset {\n"
        "value: 15\n}\n");
    has("delay_secs {\nvalue: 1\n}\nfade_secs {\nvalue: 0.5\n}\n");
    has("midi_sync {\nmidi_sync_on {\nvalue: true\n}\nduration {\nvalue: 5\n}\ntimes {\nvalue: 3\n}\n}\n");
    has("sync_notes {\nvalue: true\n}\n");

    // Key track slopes as the slope (hundredths / 100; +Inf is 12.01 as a
    // float), keys as numbers;
    // the note table in percent; the number generator's value in percent.
    has("key_track {\nlow_slope {\nvalue: -0.5\n}\nlow_key {\nvalue: 24\n}\nlow_mid_slope {\nvalue: -1\n}\nmid_key {\n"
        "value: 60\n}\nmid_high_slope {\nvalue: 12.0099993\n}\nhigh_key {\nvalue: 84\n}\nhigh_slope {\nvalue: 1\n}\n"
        "}\n");
    has("table_value_signed_percent {\nvalue: 12.34\n}\n");
    has("number_generator {\nvalue_percent {\nvalue: 25.5\n}\nrandom {\n}\ntrigger {\n");
    has("modulation_processor {\nsource {\ntype: 1\n}\nprocess {\nbypass {\n}\nsmooth {\nattack_secs: 1\n}\n}\n}\n");

    // The step sequencer: its name, then the generator with its trigger
    // (the superseded trigger fields of the sequencer itself are not
    // written), the step's time in seconds and its value in percent.
    has("name: \"Voice Step Sequencer 1\"\nenable {\nvalue: true\n}\nstep_sequencer {\nname: \"Pulse\"\n"
        "rhythmic_step_generator {\ntrigger {\ntrigger_at_note_on {\nvalue: true\n}\nsource {\n}\n"
        "threshold_signed_percent {\nvalue: 50\n}\n}\n");
    has("step_time_duration_seconds {\nvalue: 1\n}\n");
    has("name: \"Step Sequence Lane 1\"\nstep_seq {\nsteps {\nvalue_signed_percent {\nvalue: -25\n}\n");
    // The vector envelope: its five settings before the generator, Volume
    // Mode after it; the loop type acting on the timing lane and the
    // vector lane (loop 1 <-> 3, end step 4, repeating without end); the
    // points as numbers.
    has("classic_vector_eg {\nname: \"Orbit\"\nmode {\n}\nloop_type {\nvalue: 4\n}\nloop_repeat_count {\nvalue: "
        "127\n}\nvolume_control {\n}\nrhythmic_step_generator {\ntrigger {\ntrigger_at_note_on {\nvalue: true\n}\n");
    const std::string loop = "sequence_control {\nstart_step {\n}\nend_step {\nvalue: 4\n}\nloop_start_step {\nvalue: "
                             "1\n}\nloop_end_step {\nvalue: 3\n}\nloop_repeat_count {\nvalue: 101\n}\nloop_type {\n"
                             "value: 1\n}\n";
    has("timing_lane {\n" + loop);
    has("value_lanes {\n" + loop + "note_on_advance {\n}\nrandomization {\n}\n}\nname: \"Vector EG Lane 1\"\n");
    has("steps {\nx_position {\nvalue: 90\n}\ny_position {\n}\n");
    has("volume_mode {\nvalue: 1\n}\n}\n}\ncommon_modulator {\n");
    EXPECT_EQ(decoded.find("copied_from_uuid"), std::string::npos) << decoded;

    // The counts: 128 table entries, 4 stages; the common ADSR's trigger
    // has no at-note-on switch.
    const auto count = [&decoded](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = decoded.find(text); at != std::string::npos; at = decoded.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("table_value_signed_percent {\n"), 128u);
    EXPECT_EQ(count("stage {\n"), 4u);
    // The voice EG, ADSR and LFO, and the two step generators.
    EXPECT_EQ(count("trigger_at_note_on {\n"), 5u);
    EXPECT_EQ(count("adsr {\n"), 2u);
    // The common ADSR at its initial values: 20 and 40 ticks of 1/750 s.
    has("name: \"Program ADSR 1\"\nenable {\nvalue: true\n}\nadsr {\nattack_time_secs {\nvalue: 0.0266666673\n}\n"
        "decay_time_secs {\nvalue: 0.0266666673\n}\nsustain_level_percent {\nvalue: 50\n}\nrelease_time_secs {\n"
        "value: 0.0533333346\n}\n");

    // Read back into new lists, the same bytes come out.
    ZarnProtocolMessage::VoiceModelPatchCommon read;
    {
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(read.ParseFromIstream(&in));
    }
    std::filesystem::remove(file);
    DynamicModulatorOwner<CommonModulatorList> commonCopy{
        nullptr, "Modulation Source Program", "Modulation Target Program", SourceId::kFirstProgramModulator,
        SourceId::kLastProgramModulator, "Program"};
    VoiceModulators voicesCopy{&commonCopy, 0, nullptr};
    PatchObject patchCopy{&voicesCopy};
    patchCopy.AddChildObject(&voicesCopy.GetModulators());
    patchCopy.AddChildObject(&commonCopy.GetModulators());
    voicesCopy.GetModulators().ReadFromMessage(read.voice_modulator());
    commonCopy.GetModulators().ReadFromMessage(read.common_modulator());
    ZarnProtocolMessage::VoiceModelPatchCommon again;
    voicesCopy.GetModulators().WriteToMessage(*again.mutable_voice_modulator());
    commonCopy.GetModulators().WriteToMessage(*again.mutable_common_modulator());
    EXPECT_EQ(again.SerializeAsString(), stored.SerializeAsString());
    auto* lfo = dynamic_cast<LFO*>(voicesCopy.GetModulators().GetSlot(LFO_SLOT)->GetObject());
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->GetMidiSync().GetNoteLength().GetIntValue(), 9);
    EXPECT_EQ(lfo->GetDelay().GetIntValue(), 750);
    auto* envelope = dynamic_cast<ClassicVectorEG*>(voicesCopy.GetModulators().GetSlot(VECTOR_EG)->GetObject());
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->GetLoopType().GetIntValue(), ClassicVectorEG::kLoop1To3ForwardBackward);
    EXPECT_EQ(std::string(envelope->GetNameParameter().GetValue().GetString()), "Orbit");
    patchCopy.RemoveChildObjects(0, patchCopy.GetNumChildren(), false);
}

} // namespace ModulatorsStoredListTests
} // namespace Quorvane
