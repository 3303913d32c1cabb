#pragma once

// An engine context as the product sets it up for its recalled sounds: the
// product's voice model, the instrument's 32 effect algorithms, the mixer
// with its "Main" output, the recall conformance installed, and a sound
// library over a fresh data root in which tests write the factory effect
// presets the slot families fall back to.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Bank/RecallConformance.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "Storage/ParameterValue.h"
#include "Storage/Uuid.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"
#include "platform/EngineComponents.h"

namespace Quorvane::Testing {

class Tessal8ConformanceRig : public testing::Test {
protected:
    // Registry indices of the algorithms the tests use.
    static constexpr int kModernChorus = 11;
    static constexpr int kTapeEcho = 26;
    static constexpr int kUmbrel = 17;
    static constexpr int kParametricEQ = 18;
    static constexpr int kEarlyReflections = 5;
    static constexpr int kTremolo = 27;
    static constexpr int kLCRDelay = 10;

    Tessal8ConformanceRig()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessal8-conformance-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            mRoot = pattern;
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath(mRoot);
        std::filesystem::create_directories(std::filesystem::path(mRoot) / "Internal");

        // Modulations, modulator models and velocity zones as the program
        // makes them.
        EngineComponents::RegisterMakers();
        ContextComponents& components = context.GetComponents();
        components.Emplace<PatchSlotManager>();
        VoiceModelManager& models = components.Emplace<VoiceModelManager>();
        models.RegisterVoiceModel(std::make_unique<VoiceModelTessal8>());
        Tessal8::RegisterEffectAlgorithms(EffectAlgorithmManager::Install(context));
        Mixer::Install(context);
        RecallConformance::Install(context, &conformance);
    }

    ~Tessal8ConformanceRig() override
    {
        RecallConformance::Install(context, nullptr);
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
        std::error_code ignored;
        if (!mRoot.empty())
            std::filesystem::remove_all(mRoot, ignored);
    }

    void SetUp() override
    {
        ASSERT_FALSE(mRoot.empty());
        SoundLibrary* library = SoundLibrary::GetInstance();
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(library->OpenDatabase());
    }

    static ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

    static int IntAt(Object& root, const std::string& path)
    {
        Object* object = root.FindObjectByPath(path.c_str());
        EXPECT_NE(object, nullptr) << path;
        if (object == nullptr)
            return -1;
        const ParameterValue value = object->GetValue();
        return value.GetType() == ParameterValue::INT ? value.GetAsInt() : -1;
    }

    static int CountAt(Object& root, const std::string& path)
    {
        Object* object = root.FindObjectByPath(path.c_str());
        EXPECT_NE(object, nullptr) << path;
        return object != nullptr ? object->GetNumChildren() : -1;
    }

    // Writes the factory preset of `uuid`: an effect slot holding the
    // algorithm at registry index `algorithm`.
    void WritePreset(const char* uuid, int algorithm)
    {
        DynamicInsertEffect preset("Preset", nullptr);
        preset.GetTypeParameter().SetValue(Int(algorithm), Object::DIRECT);
        const Uuid id = Uuid::Parse(uuid);
        ASSERT_NE(preset.WriteToDatabase(0, &id), 0);
    }

    // The default preset of a slot family (its marker's).
    static const char* DefaultPresetOf(int row) { return EffectSlotTable::GetInstance().GetRow(row).entries[0].presetUuid; }

    // The three family presets of a layer and the master reverb's.
    void WriteFamilyPresets()
    {
        WritePreset(DefaultPresetOf(0), kTremolo);
        WritePreset(DefaultPresetOf(1), kModernChorus);
        WritePreset(DefaultPresetOf(2), kLCRDelay);
        WritePreset(DefaultPresetOf(3), kUmbrel);
    }

    static Program& ProgramOf(Performance& performance, int layer)
    {
        auto* track = dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(layer)->GetTrack());
        EXPECT_NE(track, nullptr) << layer;
        return track->GetProgramContainer().GetProgram();
    }

    static InsertEffectGroup& MasterInserts(Performance& performance)
    {
        return performance.GetAudioOutputs().GetChannel(0)->GetPreFaderEffects().GetInsertEffects();
    }

    // Appends instrument tracks (not recorded).
    static void AddInstrumentTracks(Performance& performance, int count)
    {
        TrackList& tracks = performance.GetTracks();
        const int first = tracks.GetNumChildren();
        ASSERT_EQ(tracks.CreateChildObject(-1, count, Object::DIRECT), count);
        for (int i = 0; i < count; ++i)
            tracks.GetTrack(first + i)->GetTypeParameter()->SetValue(Int(static_cast<int>(TrackType::Instrument)),
                                                                      Object::DIRECT);
    }

    std::string mRoot;
    Context context;
    Context::ScopedInstall install{&context};
    Tessal8::Tessal8Conformance conformance;
};

} // namespace Quorvane::Testing
