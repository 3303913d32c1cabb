#include "FactoryDefaultsWriter/FactoryDefaultsWriter.h"

#include <stdlib.h>

#include <cstring>
#include <memory>
#include <system_error>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramProduct.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineContext.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DefaultsManager.h"
#include "Storage/StoredObjectFile.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "System/FileSystem.h"
#include "platform/DefaultMixer.h"
#include "platform/DefaultVoiceProduct.h"
#include "platform/EngineComponents.h"
#include "platform/TovikProgramProduct.h"

namespace QuorvaneTools {

namespace {

using namespace Quorvane;

constexpr const char* kPerformanceType = "Performance";
constexpr const char* kProgramType = "Program";

std::filesystem::path DefaultsFile(const std::string& dataRoot, const char* type)
{
    return FactoryDefaultsFolder(dataRoot) / (std::string(type) + "." + std::string(DefaultsManager::kExtension));
}

bool Fail(std::string* error, const std::string& reason)
{
    if (error != nullptr)
        *error = reason;
    return false;
}

// An empty folder of its own in the system's temporary folder, removed with
// the object.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::error_code code;
        std::string pattern = (std::filesystem::temp_directory_path(code) / "factory-defaults-XXXXXX").string();
        if (!code && ::mkdtemp(pattern.data()) != nullptr)
            mPath = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& GetPath() const { return mPath; }

private:
    std::string mPath;
};

// The file system's data root, set for the object's life.
class ScopedDataRoot {
public:
    explicit ScopedDataRoot(const std::string& path) : mPrevious(FileSystem::GetInstance()->GetRootPath())
    {
        FileSystem::GetInstance()->SetRootPath(path);
    }
    ~ScopedDataRoot() { FileSystem::GetInstance()->SetRootPath(mPrevious); }
    ScopedDataRoot(const ScopedDataRoot&) = delete;
    ScopedDataRoot& operator=(const ScopedDataRoot&) = delete;

private:
    const std::string mPrevious;
};

// The first velocity zone of the patch's oscillator, made when the set has
// none; null when none can be made or it plays no multisample.
MultiSampleSetVelocityZone* FirstMultiSampleZone(ProgramPatchTessal8& patch)
{
    MultiSampleSet& set = patch.GetOscillator().GetMultiSampleSet();
    MultiSampleSet::VelocityLayers& layers = set.GetVelocityLayers();
    if (layers.GetNumChildren() == 0 && layers.CreateChildObject(-1, 1, Object::DIRECT) != 1)
        return nullptr;
    DynamicMultiSampleSetVelocityZone* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0);
    return slot != nullptr ? dynamic_cast<MultiSampleSetVelocityZone*>(slot->GetZone()) : nullptr;
}

// The built-in default performance with its patch and zone set, and both
// files written; `context` is installed and set up.
bool BuildAndWrite(EngineContext& context, const std::string& dataRoot, const Uuid& multiSample, std::string* error)
{
    Performance performance("");
    // Nothing is held for "Performance" over the scratch root: the built-in
    // default.
    performance.RecallDefaultSettings();
    PerformanceTrackList& tracks = performance.GetTracks();
    DynamicTrack* track = tracks.GetSignalCount() == 1 ? tracks.GetTrack(0) : nullptr;
    auto* instrument = track != nullptr ? dynamic_cast<InstrumentTrack*>(track->GetTrack()) : nullptr;
    if (instrument == nullptr)
        return Fail(error, "the default performance has no instrument track");
    Program& program = instrument->GetProgramContainer().GetProgram();
    DynamicProgramPatch* slot = program.GetPatches().GetSlot(0);
    if (slot == nullptr)
        return Fail(error, "the default program has no patch");
    // The built-in default's patch plays the product's voice model.
    auto* patch = dynamic_cast<ProgramPatchTessal8*>(slot->GetPatch());
    if (patch == nullptr)
        return Fail(error, "the default program's patch is not the product's voice model");
    MultiSampleSetVelocityZone* zone = FirstMultiSampleZone(*patch);
    if (zone == nullptr)
        return Fail(error, "the patch's oscillator has no multisample velocity zone");
    zone->GetMultiSampleParameter().SetValue(ParameterValue(multiSample), Object::DIRECT);
    if (zone->GetMultiSampleUuid() != multiSample)
        return Fail(error, "the velocity zone did not take the multisample");

    if (std::strcmp(performance.GetStorageTypeName(), kPerformanceType) != 0 ||
        std::strcmp(program.GetStorageTypeName(), kProgramType) != 0)
        return Fail(error, "unexpected storage type names");
    const std::filesystem::path performancePath = DefaultsFile(dataRoot, kPerformanceType);
    if (!StoredObjectFile::WriteToFile(performance, performancePath, nullptr))
        return Fail(error, "cannot write " + performancePath.string());
    const std::filesystem::path programPath = DefaultsFile(dataRoot, kProgramType);
    if (!StoredObjectFile::WriteToFile(program, programPath, nullptr))
        return Fail(error, "cannot write " + programPath.string());
    return true;
}

} // namespace

std::filesystem::path FactoryDefaultsFolder(const std::string& dataRoot)
{
    return std::filesystem::path(dataRoot) / "Internal" / "Defaults" / Quorvane::DefaultsManager::kFactoryFolder;
}

std::filesystem::path FactoryPerformanceDefaultsPath(const std::string& dataRoot)
{
    return DefaultsFile(dataRoot, kPerformanceType);
}

std::filesystem::path FactoryProgramDefaultsPath(const std::string& dataRoot)
{
    return DefaultsFile(dataRoot, kProgramType);
}

bool WriteFactoryDefaults(const std::string& dataRoot, std::uint8_t owner, std::uint16_t bank, std::string* error)
{
    if (dataRoot.empty())
        return Fail(error, "no data root given");
    const ScratchFolder scratch;
    if (scratch.GetPath().empty())
        return Fail(error, "cannot make a scratch folder in the temporary folder");
    const Uuid multiSample(BankIdentifier(owner, bank, kIdentifierKindMultiSample, kStandardSineA4Position));

    bool written = false;
    {
        const ScopedDataRoot root(scratch.GetPath());
        EngineComponents::RegisterMakers();
        // Made before the context, so that it outlives every program.
        TovikProgramProduct programProduct;
        {
            // The product's voice count (it bounds stored note counts), a
            // small sample heap and no bank scan: nothing here plays.
            EngineContext::Options options;
            options.pcmHeapMegabytes = 1;
            options.loadSampleBanks = false;
            EngineContext context(options);
            const Context::ScopedInstall install(&context);
            ProgramProduct::Install(context, &programProduct);
            EngineComponents::InstallPools(context);
            DefaultMixer mixer(context);
            mixer.Start();
            // What the engine's start does first: the product's voice model.
            DefaultVoiceProduct voices;
            voices.Initialize();
            written = BuildAndWrite(context, dataRoot, multiSample, error);
            voices.Destroy();
            mixer.Stop();
        }
        // The scratch root's database closes before the folder goes.
        SoundLibrary::DeleteInstance();
    }
    return written;
}

} // namespace QuorvaneTools
