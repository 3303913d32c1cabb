// The modulation layer on the audio side, over one block's voice vectors (32
// vectors, 128 sounding voices of one patch):
//  - the clamped and the rounded modulated value of a parameter with one
//    real modulation (a controller) and with four (a controller, a macro
//    scaled by an intensity-mod source, a voice modulator's output and a
//    built-in with two intensity modulations), against the constant
//    modulation of ModulatedValueBenchmark with one and four in the same
//    run, read the same way over the same vectors;
//  - a voice modulator slot whose modulation processor runs five processes,
//    one step per vector.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "VoiceModulatorBenchPatch.h"

#include "Engine/Context/Context.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterModulation.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Modulator/ModulationProcessSmooth.h"
#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "SubRate/Modulation/BuiltInModulation.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ProgramAssignableMacroParameterModulation.h"

namespace {

using namespace Quorvane;
namespace SourceId = ModulationSourceId;

// Keep this a multiple of the lane count: the division below truncates, and the benchmarks refuse
// to run when the vectors found differ from its result.
constexpr int kVoices = 128;
constexpr int kVectorsPerBlock = kVoices / SoundingVoiceVector::kLaneCount;
// Goes into the slot's type parameter. GetProcessor casts the slot's object without a check, so
// this must stay a type that creates a ModulationProcessor.
constexpr int kProcessorType = 8;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// ModulatedValueBenchmark's modulation: a fixed contribution that varies
// with the vector.
class ConstantModulation : public ParameterModulation {
public:
    explicit ConstantModulation(float amount) : ParameterModulation(""), mAmount(amount) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData* voices) override
    {
        // Only the vector's address enters the value, no voice data, so this modulation costs no
        // source lookup.
        const float lane = static_cast<float>(reinterpret_cast<std::uintptr_t>(voices) & 7) * 0.01f;
        return Float4(mAmount + lane, mAmount - lane, mAmount, -mAmount);
    }
    bool IsSourceAvailable(const ModulationSourceData*) override { return true; }

private:
    float mAmount;
};

// Its sources: the program's first macro.
class ProgramContext : public ModulationContext {
public:
    explicit ProgramContext(ModulationSource* macro)
        : ModulationContext(nullptr, "Modulation Source Program", "Modulation Target Program"), mMacro(macro)
    {
    }
    // Any id but the first program macro gets nullptr. The macro is borrowed, not owned, so it has
    // to outlive this context; ModulatedPatch declares it first for that.
    ModulationSource* FindModulationSource(int id) const override
    {
        return id == SourceId::kFirstProgramMacro ? mMacro : nullptr;
    }

private:
    ModulationSource* mMacro;
};

using Bench::ContextObject;
using BenchPatch = Bench::VoiceModulatorBenchPatch;

// A program (its first macro) and a patch with one voice modulator slot, a
// modulation processor on velocity; 128 voices sounding with their own
// notes and velocities over one channel whose controllers are received.
struct ModulatedPatch {
    // Builds the object tree but starts no voice. The benchmarks add their routings to the
    // parameter next and call StartVoices last.
    ModulatedPatch()
    {
        // Has to come before the first CreateChildObject on the parameter, whose result
        // AddModulation casts to ModulationBase. The destructor takes the factory out again.
        InstallModulationFactory();
        // Controllers 1 and 2 are the ones RealModulations routes, the first directly and the
        // second as an intensity modulation. They are set before the macro is updated from this
        // channel.
        channel.SetController(1, 90);
        channel.SetController(2, 30);
        program.AddChildObject(&macro);
        macro.GetValueParameter().SetValue(Int(40), Object::DIRECT);
        macro.UpdateValue(channel);
        patch.AddChildObject(&voiceModulators.GetModulators());
        VoiceModulatorList& list = voiceModulators.GetModulators();
        list.CreateChildObject(-1, 1, Object::DIRECT);
        // Setting the type gives the slot its object, so GetProcessor on the next line works only
        // after this.
        list.GetTypedSlot(0)->GetTypeParameter().SetValue(Int(kProcessorType), Object::DIRECT);
        GetProcessor().GetSource().SetValue(Int(SourceId::kVelocity), Object::DIRECT);
        owner.channelValues = &channel;
        // The owner carries the current block count, the same count the voices are started with in
        // StartVoices.
        owner.stamp = context.GetBlockCount();
        patch.AddParameter(&parameter, "Level", &levelDescriptor, Int(250));
    }
    ~ModulatedPatch()
    {
        // The macro and the modulator list are members of this struct, not heap objects, so their
        // parents have to let go of them without deleting them, and before the members themselves
        // are destroyed.
        patch.RemoveChildObjects(0, patch.GetNumChildren(), false);
        program.RemoveChildObjects(0, program.GetNumChildren(), false);
        SetParameterModulationFactory(nullptr);
    }

    ModulationProcessor& GetProcessor()
    {
        return *static_cast<ModulationProcessor*>(voiceModulators.GetModulators().GetTypedSlot(0)->GetObject());
    }
    // Control side, after the routings: the voices start (their voice
    // modulators with them).
    void StartVoices()
    {
        for (int i = 0; i < kVoices; ++i) {
            // Notes run from 24 to 103 and then repeat: voice 79 gets 103, voice 80 gets 24 again.
            const auto note = static_cast<std::uint8_t>(24 + i % 80);
            // Stays within 1 to 127, since a MIDI note-on with velocity 0 means note-off. The step
            // of 37 spreads neighbouring voices: 1, 38, 75, 112, 22 for the first five. The first
            // 127 voices all differ, and the last one repeats velocity 1.
            const auto velocity = static_cast<std::uint8_t>(1 + (i * 37) % 127);
            VoiceInitialState* state = initialStates.Acquire(&voicePatch, MidiMessage(0x90, note, velocity));
            Voice* voice = pool.AllocateVoice(state, nullptr, &owner);
            // A voice the pool does not give is passed over here; if that leaves too few vectors,
            // the count check in the benchmarks reports it.
            if (voice != nullptr)
                voice->Start(context.GetBlockCount());
        }
        // Collects the vectors once so that the timed loops in ReadBlock walk a plain array. The
        // array is not cleared first, so a second call would list the vectors twice.
        VoiceVectorList& list = voicePatch.GetVoiceList(0);
        for (SoundingVoiceVector* v = list.GetFirst(); v != nullptr; v = VoiceVectorList::GetNext(v))
            vectors.push_back(v);
    }

    // Member order matters from here on: the context is built first and destroyed last, the pool
    // takes the context's block counter and the initial states, and the bench patch asks the pool
    // for its vector count.
    Context context;
    Context::ScopedInstall install{&context};
    ChannelValues channel;
    ProgramAssignableMacroParameterModulation macro{"0"};
    ProgramContext programContext{&macro};
    VoiceModulators voiceModulators{&programContext, 0, nullptr};
    ContextObject program{"Program", &programContext};
    ContextObject patch{"Patch", &voiceModulators};
    VoiceVectorOwner owner;
    // Room for 256 initial states, two for every voice of the pool.
    VoiceInitialStatePool initialStates{kVoices * 2};
    VoicePool pool{context.GetSubrateBlockCount(), initialStates, kVoices};
    BenchPatch voicePatch{voiceModulators, pool.GetVectorCount()};
    std::vector<SoundingVoiceVector*> vectors;
    // "Level", -1000 .. 1000 at 250, a parameter of the patch.
    BasicParameterDescriptor levelDescriptor{"Level", -1000, 1000, nullptr, ParameterDescriptor::NUMERIC_INT,
                                             nullptr, true};
    // Declared after its descriptor, so it is destroyed while the descriptor still exists.
    IntParameter parameter;
};

// The read of ModulatedValueBenchmark: clamped and rounded value of every
// vector of the block.
void ReadBlock(benchmark::State& state, ModulatedPatch& setup, IntParameter& parameter)
{
    // A different count would change the work per iteration and make the item rate below wrong, so
    // the run is given up before timing starts.
    if (static_cast<int>(setup.vectors.size()) != kVectorsPerBlock) {
        state.SkipWithError("the voices did not fill 32 vectors");
        return;
    }
    for (auto _ : state) {
        Float4 clamped(0.0f);
        Int4 rounded(0);
        for (const SoundingVoiceVector* vector : setup.vectors) {
            clamped += parameter.GetClampedModulatedValue(vector);
            rounded = rounded + parameter.GetRoundedModulatedValue(vector);
        }
        // The sums exist to keep the reads alive; without a use of them the compiler could drop
        // the loop.
        benchmark::DoNotOptimize(clamped);
        benchmark::DoNotOptimize(rounded);
    }
    state.SetItemsProcessed(state.iterations() * kVectorsPerBlock);
}

// Uses the full patch and real voices although its modulations need neither, so that it differs
// from RealModulations in the modulations alone.
void ConstantModulations(benchmark::State& state)
{
    ModulatedPatch setup;
    IntParameter& parameter = setup.parameter;
    for (int i = 0; i < state.range(0); ++i)
        parameter.AddChildObject(new ConstantModulation(0.05f * static_cast<float>(i + 1)));
    setup.StartVoices();
    ReadBlock(state, setup, parameter);
}

// Creates the modulation through the parameter and picks it up again as the last child, which is
// where index -1 puts it. The parameter keeps the object; the caller gets a reference for further
// settings.
ModulationBase& AddModulation(IntParameter& parameter, int source, int intensity)
{
    parameter.CreateChildObject(-1, 1, Object::DIRECT);
    auto& modulation = *static_cast<ModulationBase*>(parameter.GetChildObject(parameter.GetNumChildren() - 1));
    modulation.GetSource().SetValue(Int(source), Object::DIRECT);
    modulation.GetIntensity().SetValue(Int(intensity), Object::DIRECT);
    return modulation;
}

void RealModulations(benchmark::State& state)
{
    ModulatedPatch setup;
    IntParameter& parameter = setup.parameter;
    AddModulation(parameter, SourceId::kFirstUnipolarController, 300);  // CC 1
    // Just the value 4 adds the other three sources; any other argument measures the single
    // controller.
    if (state.range(0) == 4) {
        // The intensity-mod source is reached through Modulation, not ModulationBase, hence the
        // second cast.
        auto& macro = static_cast<Modulation&>(AddModulation(parameter, SourceId::kFirstProgramMacro, 200));
        macro.GetIntensityModSource().SetValue(Int(SourceId::kVelocity), Object::DIRECT);
        AddModulation(parameter, SourceId::kFirstPatchVoiceModulator, -150);
        // Made by hand, because CreateChildObject on the parameter yields the ordinary kind. It
        // has to be a child of the parameter to count as the fourth modulation.
        auto* builtIn = new BuiltInModulation("Built-In", &parameter, &setup.voiceModulators);
        parameter.AddChildObject(builtIn);
        builtIn->GetSource().SetValue(Int(SourceId::kNoteNumber), Object::DIRECT);
        builtIn->GetIntensity().SetValue(Int(100), Object::DIRECT);
        builtIn->GetIntensityModulations().CreateChildObject(-1, 2, Object::DIRECT);
        // Controller 2, set to 30 on the channel, and the exponential velocity each modulate the
        // built-in's own intensity.
        const int sources[2] = {SourceId::kFirstUnipolarController + 1, SourceId::kExpVelocity};
        for (int i = 0; i < 2; ++i) {
            auto& intensity = *static_cast<ModulationBase*>(builtIn->GetIntensityModulations().GetChildObject(i));
            intensity.GetSource().SetValue(Int(sources[i]), Object::DIRECT);
            intensity.GetIntensity().SetValue(Int(50), Object::DIRECT);
        }
    }
    setup.StartVoices();
    // One step after the voices start gives the voice modulator an output for the third modulation
    // to read. The timed loop does not step it again, so its cost stays out of the result.
    setup.voiceModulators.GetModulators().ProcessVoiceVectors(setup.voicePatch.GetVoiceList(0));
    // A modulation without a source could make the read look cheaper than it is, so one unresolved
    // source ends the run.
    for (int i = 0; i < parameter.GetNumChildren(); ++i) {
        if (static_cast<ModulationBase*>(parameter.GetChildObject(i))->GetSource().GetCachedSource() == nullptr) {
            state.SkipWithError("a modulation's source did not resolve");
            return;
        }
    }
    ReadBlock(state, setup, parameter);
}

// A processor with Offset, Scale, Shape, Smooth and Quantize on velocity,
// listened to by one routing: the voice list's step over the block.
void ProcessorWithFiveProcesses(benchmark::State& state)
{
    ModulatedPatch setup;
    IntParameter& parameter = setup.parameter;
    // This routing goes in before the voices start, like those of the other benchmarks.
    AddModulation(parameter, SourceId::kFirstPatchVoiceModulator, 500);
    ModulationProcessSlotGroup& processes = setup.GetProcessor().GetProcessors();
    // The position in this array is the slot's index, and the settings below address the slots by
    // it: 0 is Offset, 3 is Smooth.
    const ModulationProcessType types[] = {ModulationProcessType::Offset, ModulationProcessType::Scale,
                                           ModulationProcessType::Shape, ModulationProcessType::Smooth,
                                           ModulationProcessType::Quantize};
    processes.CreateChildObject(-1, 5, Object::DIRECT);
    for (int i = 0; i < 5; ++i) {
        auto& slot = *static_cast<DynamicModulationProcess*>(processes.GetChildObject(i));
        slot.GetTypeParameter().SetValue(Int(static_cast<int>(types[i])), Object::DIRECT);
    }
    // Child 2 of a slot is the process its type created, so these lookups must follow the loop
    // that sets the types. The names have to match the processes' parameter names. Quantize keeps
    // its initial settings.
    processes.GetChildObject(0)->GetChildObject(2)->FindChildByName("Offset")->SetValue(Int(1000), Object::DIRECT);
    processes.GetChildObject(1)->GetChildObject(2)->FindChildByName("Scale Source")->SetValue(
        Int(SourceId::kFirstUnipolarController), Object::DIRECT);
    processes.GetChildObject(2)->GetChildObject(2)->FindChildByName("Shape")->SetValue(Int(5000), Object::DIRECT);
    auto* smooth = dynamic_cast<ModulationProcessSmooth*>(
        static_cast<DynamicModulationProcess*>(processes.GetChildObject(3))->GetObject());
    // The dynamic cast yields null when slot 3 holds something other than Smooth, so this guards
    // the two settings after it.
    if (processes.GetNumChildren() != 5 || smooth == nullptr) {
        state.SkipWithError("the processor did not take five processes");
        return;
    }
    smooth->GetAttack().SetValue(Int(8), Object::DIRECT);
    smooth->GetDecay().SetValue(Int(20), Object::DIRECT);
    setup.StartVoices();
    VoiceModulatorList& list = setup.voiceModulators.GetModulators();
    const VoiceVectorList& vectors = setup.voicePatch.GetVoiceList(0);
    if (static_cast<int>(setup.vectors.size()) != kVectorsPerBlock) {
        state.SkipWithError("the voices did not fill 32 vectors");
        return;
    }
    // Every iteration steps the same voices again, so the smoothing carries on from the state the
    // last one left. The output goes to memory and nothing is returned, hence the clobber.
    for (auto _ : state) {
        list.ProcessVoiceVectors(vectors);
        benchmark::ClobberMemory();
    }
    // A single read through the routing after the loop, outside the measured time.
    benchmark::DoNotOptimize(parameter.GetClampedModulatedValue(setup.vectors[0]));
    state.SetItemsProcessed(state.iterations() * kVectorsPerBlock);
}

// The same arguments on both, so that results with equal modulation counts can be set side by
// side.
BENCHMARK(ConstantModulations)->Arg(1)->Arg(4);
BENCHMARK(RealModulations)->Arg(1)->Arg(4);
BENCHMARK(ProcessorWithFiveProcesses);

} // namespace

BENCHMARK_MAIN();
