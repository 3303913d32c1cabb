/*
 * Ties the instrument into the engine's life cycle, from registering effects and connecting the
 * file system to freeing the root object. The root object, created after construction and freed by
 * Destroy, is the state that settings, start-up choice and panel start mode share, so these
 * methods handle its absence. Where settings or set-list values are read or changed, the object
 * tree's lock is taken if there is an engine context. Calibration travels as one protobuf message
 * between the front panel, its own file and the file system's callbacks.
 */
#include "Products/Tessal8/Product/Tessal8Product.h"

#include <cstdio>
#include <optional>

#include "Bank/PerformancePool.h"
#include "Bank/RecallConformance.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Products/Common/MainLib/FrontPanelInterface.h"
#include "Products/Common/MainLib/RootObjectSettingsFile.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.pb.h"
#include "Products/Tessal8/MainLib/Tessal8Product.pb.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/DataTypes/Tessal8DataTypeTable.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "Products/Tessal8/Product/Tessal8Randomizer.h"
#include "Products/Tessal8/Product/Tessal8RootObject.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"
#include "System/SystemUtil.h"
#include "platform/DefaultVoiceProduct.h"
#include "rpcz/Server/QRBServer.h"

namespace Quorvane::Tessal8 {

namespace {

// Reading and writing the calibration file both pass this type, so the two have to keep using the
// same one.
constexpr const char* kCalibrationStorageType = "FrontPanelCalibration";

} // namespace

Product::Product()
    : mVoices(std::make_unique<DefaultVoiceProduct>())
    , mConformance(std::make_unique<Tessal8Conformance>())
{
}

Product::~Product()
{
    if (mRoot != nullptr) {
        // The engine did not run its stop: the root object is still in the
        // tree.
        CommonProduct::Product::Destroy();
        mRoot.reset();
    }
}

void Product::Initialize()
{
    AttachContext();
    EngineContext* context = GetEngineContext();
    // 1. The effect algorithms, then 2. the voice model.
    mRegisteredEffects = 0;
    // Without a context the count stays 0 and no conformance object is installed, but the voice
    // model, boot lines and file-system callbacks are still set up.
    if (context != nullptr) {
        // A second Initialize finds every algorithm registered: all are
        // refused and the count is 0.
        mRegisteredEffects = RegisterEffectAlgorithms(EffectAlgorithmManager::Install(*context));
        RecallConformance::Install(*context, mConformance.get());
    }
    mVoices->Initialize();
    SystemUtil::SetBootLines(kBootInitramfsLine, kBootKernelLine);
    ConnectFileSystem(true);
    // 3. The randomizer and 4. the server name.
    CommonProduct::Product::Initialize();
}

void Product::CreateRootObject(ServerObject& serverRoot)
{
    // A repeated call keeps the existing root, so the tree does not get a second child.
    if (mRoot != nullptr)
        return;
    mRoot = std::make_unique<RootObject>();
    // The tree is given a plain pointer; mRoot stays the owner.
    serverRoot.AddChildObject(mRoot.get());
    SetRootObject(mRoot.get());
}

MidiInputDevice* Product::CreateFrontPanel(int startMode)
{
    MidiInputDevice* panel = CommonProduct::Product::CreateFrontPanel(startMode);
    // The root is told 0 when no panel was made, whatever start mode was asked for.
    if (mRoot != nullptr)
        mRoot->SetFrontPanelStartMode(panel != nullptr ? startMode : 0);
    return panel;
}

std::string Product::GetProductSettingsFilePath(const std::string& settingsFolder) const
{
    // An empty argument selects the folder remembered by RestoreProductSettings, which is itself
    // empty until that has run.
    const std::string& folder = settingsFolder.empty() ? mSettingsFolder : settingsFolder;
    return RootObjectSettingsFile::GetPath(folder, RootObject::kName).string();
}

void Product::RestoreProductSettings(const std::string& settingsFolder)
{
    // Remembered before the root is tested, so later path requests with an empty folder work even
    // when there is nothing to restore.
    mSettingsFolder = settingsFolder;
    if (mRoot == nullptr)
        return;
    EngineContext* context = GetEngineContext();
    // The optional lets the guard be taken only when a context exists and still last to the end of
    // the method. It is a write guard because restoring changes the root's values.
    std::optional<ObjectTreeLock::WriteGuard> tree;
    if (context != nullptr)
        tree.emplace(context->GetObjectTreeLock());
    // Reads "tessaloom.settings" (or its backup), else recalls the defaults.
    ReadProductSettings(*mRoot, settingsFolder);
}

bool Product::WriteProductSettings(const std::string& settingsFolder)
{
    // Having no root means there is nothing to save, which does not count as a failure.
    if (mRoot == nullptr)
        return true;
    EngineContext* context = GetEngineContext();
    std::optional<ObjectTreeLock::ReadGuard> tree;
    if (context != nullptr)
        tree.emplace(context->GetObjectTreeLock());
    // The namespace is needed: the bare name would find this member function instead of the free
    // one.
    return Tessal8::WriteProductSettings(*mRoot, settingsFolder);
}

void Product::OnServerStarted()
{
    mVoices->OnServerStarted();
}

void Product::AllocateEngineStorage(VoicePool& voices)
{
    mVoices->AllocateEngineStorage(voices);
}

void Product::Destroy()
{
    // The callbacks hold a plain pointer to this product, so they are taken out before anything
    // they use is torn down.
    ConnectFileSystem(false);
    if (EngineContext* context = GetEngineContext()) {
        // Only this product's own conformance object is removed; one installed by somebody else in
        // the meantime stays.
        if (RecallConformance::Find(*context) == mConformance.get())
            RecallConformance::Install(*context, nullptr);
    }
    CommonProduct::Product::Destroy();
    // Freed after the common part has stopped, because the tree was given a plain pointer to it.
    // The null pointer also makes the destructor skip its own clean-up.
    mRoot.reset();
    mVoices->Destroy();
}

void Product::GetSoftwareVersion(int& major, int& minor, int& patch) const
{
    major = kVersionMajor;
    minor = kVersionMinor;
    patch = kVersionPatch;
}

bool Product::AcceptClient(const std::string& clientName, const std::string& clientVersion, std::string& reason)
{
    // Only an exact name match is refused; the client's version plays no part, and reason is left
    // untouched for accepted clients.
    if (clientName == kRetiredClientName) {
        reason = kRetiredClientReason;
        return false;
    }
    return true;
}

void Product::ConfigurePerformancePool(ProgressItem* progress)
{
    EngineContext* context = GetEngineContext();
    if (context == nullptr)
        return;
    if (PerformancePool* pool = PerformancePool::Get(*context))
        pool->SetMaximumObjectCount(kPerformancePoolLimit);
}

bool Product::RecordsTimeStamps()
{
    EngineContext* context = GetEngineContext();
    // No context or no server counts as a clock that is not set, so no time stamps are recorded
    // then.
    const Server* server = context != nullptr ? context->GetComponent<QRBServer>() : nullptr;
    return server != nullptr && server->IsDateAndTimeSet();
}

void Product::ConformRecalledPerformance(Performance& performance)
{
    mConformance->ConformRecalledPerformance(performance);
}

void Product::ConformRecalledProgram(Program& program)
{
    mConformance->ConformRecalledProgram(program);
}

std::string Product::GetDeviceName()
{
    // A 32-bit number has at most 10 digits, which with the terminator takes 11 of the 16 bytes.
    char number[16];
    std::snprintf(number, sizeof(number), "%u", GetDeviceNumber());
    return std::string(kDeviceNamePrefix) + number;
}

std::int64_t Product::ChooseStartupPerformance()
{
    // Cleared first, so that AfterStartupPerformance does not act on an earlier choice.
    mStartupFromFirstSlot.store(false);
    if (mRoot == nullptr)
        return ResolveStartupCandidate(CommonProduct::Product::ChooseStartupPerformance());
    std::int64_t candidate = 0;
    {
        // This scope ends the read guard before the common choice and the final resolving run.
        EngineContext* context = GetEngineContext();
        std::optional<ObjectTreeLock::ReadGuard> tree;
        if (context != nullptr)
            tree.emplace(context->GetObjectTreeLock());
        const int slot = mRoot->GetSetListSlot().GetIntValue();
        // The power-on option outranks the slot. Otherwise slot -1 gives -1 and leads to the
        // common choice below, slot 5 gives the value of item 5, and a slot of kSetListSlots or
        // more leaves the candidate at 0.
        if (mRoot->GetSelectSetListA1AtPowerOn().IsOn()) {
            mStartupFromFirstSlot.store(true);
            candidate = mRoot->GetSetList().GetItem(0)->GetRawValue();
        } else if (slot < 0) {
            candidate = -1;
        } else if (slot < RootObject::kSetListSlots) {
            candidate = mRoot->GetSetList().GetItem(slot)->GetRawValue();
        }
    }
    if (candidate < 0)
        candidate = CommonProduct::Product::ChooseStartupPerformance();
    return ResolveStartupCandidate(candidate);
}

void Product::AfterStartupPerformance()
{
    // The exchange reads and clears the flag in one step, so the slot is reset at most once for
    // each choice of item 0.
    if (!mStartupFromFirstSlot.exchange(false) || mRoot == nullptr)
        return;
    EngineContext* context = GetEngineContext();
    std::optional<ObjectTreeLock::WriteGuard> tree;
    if (context != nullptr)
        tree.emplace(context->GetObjectTreeLock());
    // Item 0 was chosen without touching the slot parameter; this brings the slot into line with
    // it.
    mRoot->GetSetListSlot().SetValue(ParameterValue(static_cast<std::int32_t>(0)), Object::DIRECT);
}

const CommonProduct::DataTypeTable& Product::GetDataTypeTable()
{
    return Tessal8::GetDataTypeTable();
}

std::unique_ptr<CommonProduct::Randomizer> Product::CreateRandomizer()
{
    return std::make_unique<Tessal8Randomizer>();
}

// ----- The calibration file -----

std::string Product::GetCalibrationFilePath() const
{
    return FileSystem::GetInstance()->GetInternalPath() + "/" + kCalibrationFileName;
}

bool Product::ReadCalibrationFile(ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) const
{
    // Parsing goes into a local message, so a failed read leaves the caller's calibration as it
    // was.
    ZarnProtocolMessage::Tessal8::FrontPanelCalibration parsed;
    const bool ok = StoredFile::Read(GetCalibrationFilePath(), {kCalibrationStorageType, 0},
                                     [&parsed](std::string_view bytes) {
                                         return parsed.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
                                     },
                                     nullptr);
    if (ok)
        calibration = parsed;
    return ok;
}

bool Product::WriteCalibrationFile(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) const
{
    return StoredFile::Write(GetCalibrationFilePath(), kCalibrationStorageType, 0, calibration, nullptr);
}

void Product::LoadCalibration()
{
    ZarnProtocolMessage::Tessal8::FrontPanelCalibration calibration;
    if (!ReadCalibrationFile(calibration)) {
        // An older system kept the calibration in the product settings.
        ZarnProtocolMessage::Tessal8::Product settings;
        // The descriptor gives the message name without its package, here "Product".
        const std::string type = ZarnProtocolMessage::Tessal8::Product::descriptor()->name();
        const bool read = StoredFile::Read(GetProductSettingsFilePath(std::string()), {type, 0},
                                           [&settings](std::string_view bytes) {
                                               return settings.ParseFromArray(bytes.data(),
                                                                              static_cast<int>(bytes.size()));
                                           },
                                           nullptr);
        // The settings' calibration field is kept only to be read here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!read || !settings.has_front_panel_calibration())
            return;
        calibration = settings.front_panel_calibration();
#pragma GCC diagnostic pop
        // A failed write is only reported: the calibration still reaches the panel now, and the
        // next load tries the settings again. Once the file is written, it is read first and the
        // settings are no longer consulted.
        if (!WriteCalibrationFile(calibration))
            std::fprintf(stderr, "ERROR: the calibration file %s could not be written\n",
                         GetCalibrationFilePath().c_str());
    }
    if (CommonProduct::FrontPanelInterface* panel = GetFrontPanel())
        panel->ApplyCalibration(calibration);
}

bool Product::SaveCalibration()
{
    CommonProduct::FrontPanelInterface* panel = GetFrontPanel();
    // Without a panel there is nothing to read, and the existing file is left alone.
    if (panel == nullptr)
        return false;
    ZarnProtocolMessage::Tessal8::FrontPanelCalibration calibration;
    panel->ReadCalibration(calibration);
    if (WriteCalibrationFile(calibration))
        return true;
    std::fprintf(stderr, "ERROR: the calibration file %s could not be written\n", GetCalibrationFilePath().c_str());
    return false;
}

bool Product::GetCalibrationData(std::string& bytes)
{
    // Cleared first, so a caller without a panel gets false and no stale bytes.
    bytes.clear();
    CommonProduct::FrontPanelInterface* panel = GetFrontPanel();
    if (panel == nullptr)
        return false;
    ZarnProtocolMessage::Tessal8::FrontPanelCalibration calibration;
    panel->ReadCalibration(calibration);
    return calibration.SerializeToString(&bytes);
}

bool Product::SetCalibrationData(const std::string& bytes)
{
    CommonProduct::FrontPanelInterface* panel = GetFrontPanel();
    if (panel == nullptr)
        return false;
    // Only a message that parses as a whole is applied; the panel keeps its
    // calibration otherwise.
    ZarnProtocolMessage::Tessal8::FrontPanelCalibration calibration;
    if (!calibration.ParseFromString(bytes))
        return false;
    // This method changes only the panel; writing the file is left to SaveCalibration.
    panel->ApplyCalibration(calibration);
    return true;
}

void Product::ConnectFileSystem(bool connect)
{
    // Starts with no functions set, and passing it on in that state is how disconnecting works.
    FileSystem::ProductFunctions functions;
    if (connect) {
        functions.getCalibrationData = [this](std::string& bytes) { return GetCalibrationData(bytes); };
        functions.setCalibrationData = [this](const std::string& bytes) { return SetCalibrationData(bytes); };
        functions.getAvailableUserStorageSpace = [this](std::uint64_t& bytes) {
            EngineContext* context = GetEngineContext();
            // During shutdown the space is not queried and the request fails with 0 bytes. A
            // missing context does not count as shutting down, so the query goes ahead.
            if (context != nullptr && context->IsShuttingDown()) {
                bytes = 0;
                return false;
            }
            bytes = GetAvailableUserStorageSpace();
            return true;
        };
    }
    FileSystem::GetInstance()->SetProductFunctions(std::move(functions));
}

} // namespace Quorvane::Tessal8
