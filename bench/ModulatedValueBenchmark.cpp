// The audio side's read of a modulated parameter value: the clamped and the
// rounded modulated value of one parameter for every voice vector of a
// block (32 vectors, 128 voices), with 0, 1 and 4 modulations.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterModulation.h"

namespace {

using namespace Quorvane;

// At four lanes a vector this covers 128 voices; the same count scales the items reported at the
// end.
constexpr int kVectorsPerBlock = 32;

// A modulation with a fixed contribution that varies with the vector.
class ConstantModulation : public ParameterModulation {
public:
    explicit ConstantModulation(float amount) : ParameterModulation(""), mAmount(amount) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData* voices) override
    {
        // The pointer serves as a number only and is never read through, so plain storage can
        // stand for voices here.
        const float lane = static_cast<float>(reinterpret_cast<std::uintptr_t>(voices) & 7) * 0.01f;
        // The fourth lane takes the opposite sign: for an amount of 0.05 the last two lanes are
        // 0.05 and -0.05.
        return Float4(mAmount + lane, mAmount - lane, mAmount, -mAmount);
    }
    bool IsSourceAvailable(const ModulationSourceData*) override { return true; }

private:
    float mAmount;
};

void ReadModulatedValue(benchmark::State& state)
{
    Context context;
    // Installed before the descriptor and the parameter, so it is destroyed after them and the
    // context stays installed for their whole life.
    Context::ScopedInstall install(&context);
    BasicParameterDescriptor descriptor("Level", -1000, 1000, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr,
                                        true);
    IntParameter parameter;
    parameter.Initialize("Level", &descriptor, ParameterValue(std::int32_t{250}), 1);
    const int modulations = static_cast<int>(state.range(0));
    // Arg 0 adds nothing and leaves the bare parameter; Arg 4 adds the amounts 0.05, 0.10, 0.15
    // and 0.20.
    for (int i = 0; i < modulations; ++i)
        parameter.AddChildObject(new ConstantModulation(0.05f * static_cast<float>(i + 1)));

    alignas(16) char voices[kVectorsPerBlock][64];
    for (auto _ : state) {
        Float4 clamped(0.0f);
        Int4 rounded(0);
        for (int v = 0; v < kVectorsPerBlock; ++v) {
            auto* vector = reinterpret_cast<const ModulationSourceData*>(voices[v]);
            clamped += parameter.GetClampedModulatedValue(vector);
            rounded = rounded + parameter.GetRoundedModulatedValue(vector);
        }
        benchmark::DoNotOptimize(clamped);
        benchmark::DoNotOptimize(rounded);
    }
    // An item is one vector with both of its reads, not one voice.
    state.SetItemsProcessed(state.iterations() * kVectorsPerBlock);
}

BENCHMARK(ReadModulatedValue)->Arg(0)->Arg(1)->Arg(4);

} // namespace

BENCHMARK_MAIN();
