/*
 * Connects the remap of stored patches to the voice models: the installed callback finds the model
 * by type UUID and hands it the data.
 */
#include "SubRate/VoiceModels/VoiceModelPatchRemapper.h"

#include "SubRate/VoiceModels/VoiceModelManager.h"

namespace Quorvane {

void VoiceModelPatchRemapper::Install()
{
    // The lambda holds a bare this, so the object must stay in place until Uninstall.
    MultiSampleRemap::SetPatchRemapper(
        [this](const std::string& typeUuid, std::string& data, const MultiSampleRemap::Table& table,
               std::string& log) { return RemapPatch(typeUuid, data, table, log); },
        this);
}

VoiceModelPatchRemapper::~VoiceModelPatchRemapper()
{
    Uninstall();
}

void VoiceModelPatchRemapper::Uninstall()
{
    MultiSampleRemap::ClearPatchRemapper(this);
}

int VoiceModelPatchRemapper::RemapPatch(const std::string& typeUuid, std::string& data,
                                        const MultiSampleRemap::Table& table, std::string& log) const
{
    // The voice models' remap changes the data, not the models.
    VoiceModelBase& model = mManager.FindVoiceModelByUuid(Uuid::FromBuffer(typeUuid));
    // An unknown UUID yields entry 0, whose inherited remap changes nothing and returns 0.
    return model.RemapMultiSampleReferences(data, table, log);
}

} // namespace Quorvane
