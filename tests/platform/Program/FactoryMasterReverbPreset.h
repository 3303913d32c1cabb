#pragma once

// The factory preset of the master-reverb slot family, written into the
// sound database of a data root before the program starts there, so that
// the conformance of the start-up performance finds the family's reverb (no
// factory database comes with the project).

#include <filesystem>
#include <memory>
#include <string>

#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "Storage/ParameterValue.h"
#include "Storage/Uuid.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "System/FileSystem.h"

namespace Quorvane::Testing {

// Writes the family's default preset, a slot holding the algorithm whose
// display name is `algorithmName` ("Umbrel"), into the database below
// `dataRoot`; false when the database or the algorithm is missing or the
// record was not written.
inline bool WriteFactoryMasterReverbPreset(const std::filesystem::path& dataRoot, const std::string& algorithmName)
{
    std::filesystem::create_directories(dataRoot / "Internal");
    SoundLibrary::DeleteInstance();
    FileSystem::GetInstance()->SetRootPath(dataRoot.string());
    bool written = false;
    {
        Context context;
        Context::ScopedInstall installed(&context);
        EffectAlgorithmManager& algorithms = EffectAlgorithmManager::Install(context);
        Tessal8::RegisterEffectAlgorithms(algorithms);
        int index = -1;
        for (int i = 0; i < algorithms.GetAlgorithmCount(); ++i)
            if (algorithms.GetAlgorithmDisplayName(i) == algorithmName)
                index = i;
        SoundLibrary* library = SoundLibrary::GetInstance();
        if (index >= 0 && library != nullptr && library->OpenDatabase()) {
            DynamicInsertEffect preset("Preset", nullptr);
            preset.GetTypeParameter().SetValue(ParameterValue(std::int32_t{index}), Object::DIRECT);
            const EffectSlotTable::Row& family = EffectSlotTable::GetInstance().GetRow(EffectSlotTable::kMasterReverbRow);
            const Uuid id = Uuid::Parse(family.entries[0].presetUuid);
            written = preset.WriteToDatabase(0, &id) != 0;
        }
        SoundLibrary::DeleteInstance();
    }
    FileSystem::GetInstance()->SetRootPath("");
    return written;
}

} // namespace Quorvane::Testing
