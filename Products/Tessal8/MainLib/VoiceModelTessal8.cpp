/*
 * Reports the storage sizes of this voice model, creates its patches and per-vector blocks, and
 * feeds the envelope source from those blocks. The sizes from GetBlockSizes have to cover what the
 * Create methods build in place in the storage they are given. One process-wide pointer names the
 * model whose vectors the reader accepts: construction sets it, and destruction clears it only if
 * it still names the dying model.
 */
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceDsp.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceSubRateParams.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Modulation/Descriptors/ModulationSourceTessal8AmpEG.h"

namespace Quorvane {

namespace {

// The model whose vectors the "Amp EG" source reads (the newest one built).
std::atomic<const VoiceModelTessal8*> sReadModel{nullptr};

// The envelope's output of a vector of the model; 0 for a vector of another
// model or without blocks.
Float4 ReadAmpEnvelope(const SoundingVoiceVector& vector)
{
    const VoiceModelTessal8* model = sReadModel.load(std::memory_order_relaxed);
    const auto* block = static_cast<const VoiceSubRateParamsBase*>(vector.GetSubRateBlock());
    // This check has to come before the downcast below, which is valid only for a block of this
    // model. A negative registry index counts as 0, so -1 matches a block whose index is 0.
    if (model == nullptr || block == nullptr || block->GetModelIndex() != std::max(model->GetRegistryIndex(), 0))
        return Float4(0.0f);
    return Float4::Load(static_cast<const Tessal8VoiceSubRateParams*>(block)->ampEnvelope.outputs[0].value);
}

} // namespace

VoiceModelTessal8::VoiceModelTessal8() : VoiceModelBase(1, kTypeNumber)
{
    sReadModel.store(this, std::memory_order_relaxed);
    ModulationSourceTessal8AmpEG::SetEnvelopeReader(&ReadAmpEnvelope);
}

VoiceModelTessal8::~VoiceModelTessal8()
{
    // A failed exchange overwrites its expected value, hence the local copy. If A is built and
    // then B, destroying A finds B stored and leaves the reader installed.
    const VoiceModelTessal8* self = this;
    if (sReadModel.compare_exchange_strong(self, nullptr, std::memory_order_relaxed))
        ModulationSourceTessal8AmpEG::SetEnvelopeReader(nullptr);
}

VoiceBlockSizes VoiceModelTessal8::GetBlockSizes() const
{
    // The voice modulator slots' records come first in the sub-rate storage.
    return {kVoiceModelSubRateBlockOffset + sizeof(Tessal8VoiceSubRateParams), sizeof(Tessal8VoiceAudioRateParams),
            sizeof(Tessal8VoiceDsp)};
}

std::unique_ptr<ProgramPatchBase> VoiceModelTessal8::CreatePatch(ProgramPatchOwner* owner)
{
    return std::make_unique<ProgramPatchTessal8>(*this, owner);
}

VoiceSubRateParamsBase* VoiceModelTessal8::CreateSubRateParams(void* storage)
{
    // Covers the offset only; the storage itself must be aligned for the block too.
    static_assert(kVoiceModelSubRateBlockOffset % alignof(Tessal8VoiceSubRateParams) == 0);
    return Tessal8VoiceSubRateParams::Create(static_cast<std::byte*>(storage) + kVoiceModelSubRateBlockOffset);
}

VoiceAudioRateParamsBase* VoiceModelTessal8::CreateAudioRateParams(void* storage)
{
    return Tessal8VoiceAudioRateParams::Create(storage);
}

VoiceDspBase* VoiceModelTessal8::CreateDsp(void* storage)
{
    return Tessal8VoiceDsp::Create(storage);
}

} // namespace Quorvane
