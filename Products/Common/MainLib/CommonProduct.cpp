/*
 * Connects a product to the engine context, the system preferences and the sound library, and owns
 * its randomizer, main output, MIDI router and front panel. Initialize attaches the context first,
 * because the preferences found there supply the MIDI channel, the test tone, the server name and
 * the last selected performance. MIDI entry points pass messages on to the router or the output,
 * and do nothing while that part is absent. Destroy takes the registrations back and releases the
 * parts in an order that leaves no part pointing at one already gone. The start-up performance is
 * chosen from the preferences and selected under the object tree's write lock.
 */
#include "Products/Common/MainLib/CommonProduct.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <Poco/Data/Session.h>

#include "Bank/Performance.h"
#include "Bank/PerformanceSelect.h"
#include "Database/DatabaseObject.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/SQLiteSession.h"
#include "Database/SqlText.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "Parameter/ParameterBase.h"
#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"
#include "Engine/EngineBlockSchedule.h"
#include "Products/Common/MainLib/EngineProductServiceHost.h"
#include "MIDI/MidiInputDevice.h"
#include "Products/Common/MainLib/FrontPanelInterface.h"
#include "Products/Common/MainLib/MainOutput.h"
#include "Products/Common/MainLib/MidiRouter.h"
#include "Products/Common/MainLib/ProductProgramHooks.h"
#include "Products/Common/MainLib/ProductServiceImpl.h"
#include "Products/Common/MainLib/Randomizer.h"
#include "System/FileSystem.h"

namespace Quorvane::CommonProduct {

namespace {

constexpr int kDamperController = 64;
constexpr const char* kServerNameChild = "Server Name";
constexpr const char* kLastSelectedPerformanceChild = "Last Selected Performance";

} // namespace

Product::Product() = default;

Product::~Product()
{
    // The randomizer first, then the held objects (the base).
    mRandomizer.reset();
}

// The low byte goes to mIs61Key and the high byte to mHasAftertouch: 0x0100 gives 0 and 1.
// GetKeyScannerWord packs them in the same order, so the two must change together.
void Product::SetKeyScannerWord(std::uint16_t word)
{
    mIs61Key = static_cast<std::uint8_t>(word & 0xFF);
    mHasAftertouch = static_cast<std::uint8_t>(word >> 8);
}

std::uint16_t Product::GetKeyScannerWord() const
{
    return static_cast<std::uint16_t>(mIs61Key | (mHasAftertouch << 8));
}

// May be called again: each step is skipped once its pointer is set or this product is installed.
// Without an engine context as the current one, nothing changes.
void Product::AttachContext()
{
    if (auto* context = dynamic_cast<EngineContext*>(Context::sContext)) {
        mContext = context;
        if (ProductBaseWithBonjour::Find(*context) != this)
            ProductBaseWithBonjour::Install(*context, this);
        if (mPreferences == nullptr) {
            if (EngineSystemPreferences* seam = context->GetEngine().GetServices().preferences)
                mPreferences = dynamic_cast<SystemPreferences*>(seam->GetObject());
        }
        // The product's hooks in the block schedule (program changes, the
        // end of the housekeeping step).
        if (mSchedule == nullptr) {
            mSchedule = &context->GetBlockSchedule();
            // The stages are copied, changed and set back as a whole, so that the other stages
            // keep their values.
            EngineStages stages = mSchedule->GetStages();
            stages.product = this;
            mSchedule->SetStages(stages);
        }
    }
}

void Product::Initialize()
{
    AttachContext();
    // Only a library that already exists gets the product; none is created for it here.
    if (SoundLibrary* library = SoundLibrary::GetInstanceIfCreated()) {
        SoundLibraryServices services = library->GetServices();
        services.product = this;
        library->InstallServices(services);
    }
    // A second Initialize replaces the randomizer (the new one is made
    // before the old one goes).
    std::unique_ptr<Randomizer> randomizer = CreateRandomizer();
    mRandomizer = std::move(randomizer);
    // This needs the preferences that AttachContext looked up, and does nothing without them.
    UpdateServerName();
}

ProgramProduct* Product::GetProgramHooks()
{
    // Made at the first request and kept for later ones; Destroy does not release it.
    if (mProgramHooks == nullptr)
        mProgramHooks = std::make_unique<ProductProgramHooks>(*this);
    return mProgramHooks.get();
}

const DataTypeTable& Product::GetDataTypeTable()
{
    return DataTypeTable::Common();
}

// The default has no randomizer, so mRandomizer may stay null after Initialize.
std::unique_ptr<Randomizer> Product::CreateRandomizer()
{
    return nullptr;
}

std::unique_ptr<MainOutput> Product::MakeMainOutput()
{
    return nullptr;
}

void Product::CreateMainOutput(ServerObject& serverRoot)
{
    // An output is made once. When MakeMainOutput gives none, a later call tries again.
    if (mMainOutput != nullptr)
        return;
    mMainOutput = MakeMainOutput();
    if (mMainOutput == nullptr)
        return;
    mMainOutput->Prepare(serverRoot);
    // The service pages' test tone plays at the output.
    if (mPreferences != nullptr)
        mMainOutput->SetTestTone(&mPreferences->GetTestSignalGenerator().GetTone());
}

void Product::CreateMidiRouter()
{
    if (mMidiRouter == nullptr)
        mMidiRouter = std::make_unique<MidiRouter>(GetMidiFamilyCode());
    // Set on each call, also for a router that exists. CreateFrontPanel does the same from its
    // side, so router and panel can be created in either order.
    mMidiRouter->SetFrontPanel(mFrontPanel.get());
}

MidiInputDevice* Product::CreateFrontPanel(int startMode)
{
    mFrontPanel = MakeFrontPanel(startMode);
    if (mMidiRouter != nullptr)
        mMidiRouter->SetFrontPanel(mFrontPanel.get());
    // The device is reached through the panel owned here, so the pointer must not be used after
    // Destroy or another CreateFrontPanel.
    return mFrontPanel != nullptr ? &mFrontPanel->GetMidiDevice() : nullptr;
}

bool Product::HandleSysEx(const MidiMessage& message)
{
    return mMidiRouter != nullptr && mMidiRouter->HandleSysEx(message);
}

void Product::HandleMainOutputSysEx(const MidiMessage& message)
{
    if (mMainOutput != nullptr)
        mMainOutput->HandleMasterVolume(message, GetGlobalMidiChannel());
}

void Product::HandleProgramChange(const MidiMessageContext& context, const MidiMessage& message)
{
    if (mMidiRouter != nullptr)
        mMidiRouter->HandleProgramChange(context, message);
}

// Undoes Initialize and the Create calls. Each step checks for null, so parts that were never
// made, or a second call, do no harm.
void Product::Destroy()
{
    if (mSchedule != nullptr) {
        EngineStages stages = mSchedule->GetStages();
        // The entry is cleared only while it still names this product, so another product
        // registered since then stays in place. The library's services below follow the same rule.
        if (stages.product == this) {
            stages.product = nullptr;
            mSchedule->SetStages(stages);
        }
        mSchedule = nullptr;
    }
    // The router holds a plain pointer to the front panel, so it goes before the panel, which is
    // released last.
    mMidiRouter.reset();
    if (mMainOutput != nullptr) {
        mMainOutput->SetTestTone(nullptr);
        mMainOutput->Release();
        mMainOutput.reset();
    }
    // The randomizer listens to the context's tracks: it goes with them.
    mRandomizer.reset();
    if (SoundLibrary* library = SoundLibrary::GetInstanceIfCreated()) {
        SoundLibraryServices services = library->GetServices();
        if (services.product == this) {
            services.product = nullptr;
            library->InstallServices(services);
        }
    }
    if (mRootObject != nullptr && mContext != nullptr) {
        ServerObject& serverRoot = mContext->GetServerRoot();
        const int index = serverRoot.GetChildIndex(mRootObject);
        // A negative index means that the root object is no longer a child of the server root, and
        // there is nothing to remove.
        if (index >= 0)
            serverRoot.RemoveChildObjects(index, 1, false);
    }
    mRootObject = nullptr;
    mFrontPanel.reset();
}

int Product::GetGlobalMidiChannel() const
{
    return mPreferences != nullptr ? mPreferences->GetGlobalMidiChannel() : 0;
}

std::uint8_t Product::DamperStatusForChannel(int channel)
{
    // The clamp keeps the channel inside the low four bits, so it cannot alter the message type.
    // Channel 3 gives 0xB3, and 20 is held at 15 and gives 0xBF.
    return static_cast<std::uint8_t>(MidiMessage::kControlChange | std::clamp(channel, 0, 15));
}

std::unique_ptr<rpcz::service> Product::CreateProductService(Server& server)
{
    return std::make_unique<ProductServiceImpl>(server, MakeProductServiceHost(server));
}

std::unique_ptr<EngineProductServiceHost> Product::MakeProductServiceHost(Server& server)
{
    return std::make_unique<EngineProductServiceHost>(server);
}

// Fills in the MIDI identity reply without the framing 0xF0 and 0xF7 bytes, which are left to the
// caller.
bool Product::GetIdentityReply(std::uint8_t reply[13])
{
    // Family and member codes travel as two seven-bit halves, low half first, so 0x3FFF is the
    // largest that fits. A code of 300 is sent as 44 and 2, since 2 * 128 + 44 = 300.
    const int family = std::min(GetMidiFamilyCode(), 0x3FFF);
    const int member = std::min(GetMidiMemberCode(), 0x3FFF);
    int major = 0;
    int minor = 0;
    int patch = 0;
    GetSoftwareVersion(major, minor, patch);
    reply[0] = 0x7E;
    reply[1] = static_cast<std::uint8_t>(GetGlobalMidiChannel() & 0x7F);
    reply[2] = 0x06;
    reply[3] = 0x02;
    reply[4] = kMidiManufacturerId;
    reply[5] = static_cast<std::uint8_t>(family & 0x7F);
    reply[6] = static_cast<std::uint8_t>((family >> 7) & 0x7F);
    reply[7] = static_cast<std::uint8_t>(member & 0x7F);
    reply[8] = static_cast<std::uint8_t>((member >> 7) & 0x7F);
    // MIDI data bytes must stay below 0x80, hence the mask on each version number.
    reply[9] = static_cast<std::uint8_t>(major & 0x7F);
    reply[10] = static_cast<std::uint8_t>(minor & 0x7F);
    reply[11] = static_cast<std::uint8_t>(patch & 0x7F);
    reply[12] = 0;
    return true;
}

bool Product::GetInternalFreeSpace(std::uint64_t& bytes)
{
    const std::string internal = FileSystem::GetInstance()->GetInternalPath();
    std::error_code error;
    // The error code overload reports a missing folder as false instead of throwing; `bytes` is
    // then left untouched.
    if (!std::filesystem::is_directory(internal, error))
        return false;
    return FileSystem::GetFreeSpace(internal, bytes);
}

std::uint64_t Product::GetAvailableUserStorageSpace()
{
    std::uint64_t free = 0;
    // The values are unsigned, so free space at or below the reserve must return here; the
    // subtraction would otherwise wrap to a huge number.
    if (!GetInternalFreeSpace(free) || free <= kStorageReserveBytes)
        return 0;
    return free - kStorageReserveBytes;
}

void Product::UpdateServerName()
{
    if (mPreferences == nullptr)
        return;
    auto* serverName = dynamic_cast<ParameterBase*>(mPreferences->FindChildByName(kServerNameChild));
    if (serverName == nullptr)
        return;
    serverName->SetValue(ParameterValue(GetDeviceName()), Object::DIRECT);
}

// Passes the damper pedal's position to the new performance as an ordinary control change, so that
// a pedal held during the switch still counts. Without an old performance the value is 0, a
// released pedal.
void Product::CarryOverControllerState(Performance* oldPerformance, Performance& newPerformance)
{
    const int damper =
        oldPerformance != nullptr ? oldPerformance->GetChannelValues(0).GetController(kDamperController) : 0;
    newPerformance.HandleMidiMessage(MidiMessageContext{},
                                     MidiMessage(DamperStatusForChannel(GetGlobalMidiChannel()),
                                                 static_cast<std::uint8_t>(kDamperController),
                                                 static_cast<std::uint8_t>(damper & 0x7F)));
}

// The product code goes through QuoteSqlString, but the table name is inserted as it is and must
// come from the program. Ordering by name with a limit of one makes the choice the alphabetically
// first performance.
std::string Product::MakeFirstPerformanceQuery(const std::string& tableName, const std::string& productNameCode)
{
    std::string query = "SELECT ID FROM ";
    query += tableName;
    query += " WHERE DataType = ";
    query += std::to_string(static_cast<int>(ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE));
    query += " AND Product = ";
    QuoteSqlString(productNameCode, query);
    query += " ORDER BY Name LIMIT 1";
    return query;
}

// Returns the candidate row if it exists and belongs to this product, else this product's first
// performance by name. The result is 0 without a database, without such a performance, or when a
// query throws.
std::int64_t Product::ResolveStartupCandidate(std::int64_t rowId)
{
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    SoundDatabase* database = library != nullptr ? library->GetDatabase() : nullptr;
    if (database == nullptr)
        return 0;
    const std::string code = GetProductNameCode();
    try {
        // Row 0 or below stands for no candidate and goes straight to the fallback, as does a row
        // of another product.
        if (rowId > 0) {
            SoundDatabase::Record record;
            if (database->SelectRecordsWhere(ZarnProtocolMessage::SoundDatabase::COLUMN_ID, rowId, record) &&
                record.info().product() == code)
                return rowId;
        }
        std::vector<std::int64_t> ids;
        database->RequireConnection().Execute(SqlStatement(MakeFirstPerformanceQuery(database->GetTableName(), code)),
                                              Poco::Data::Keywords::into(ids));
        return ids.empty() ? 0 : ids.front();
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: the start-up performance cannot be looked up: %s\n", exception.what());
        return 0;
    }
}

// Turns the UUID stored in the preferences into a row id, or 0 if any step fails. The row's
// product is not compared here; ResolveStartupCandidate does that.
std::int64_t Product::ChooseStartupPerformance()
{
    if (mPreferences == nullptr)
        return 0;
    std::int64_t rowId = 0;
    auto* last = dynamic_cast<ParameterBase*>(mPreferences->FindChildByName(kLastSelectedPerformanceChild));
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    SoundDatabase* database = library != nullptr ? library->GetDatabase() : nullptr;
    if (last != nullptr && database != nullptr) {
        const ParameterValue value = last->GetValue();
        if (value.GetType() == ParameterValue::UUID && !value.GetUuid().IsNull()) {
            try {
                GetRowIdForUuid(*database, value.GetUuid(), rowId);
            } catch (const std::exception&) {
                // The lookup may have written to rowId before it threw, so it is set back to 0.
                rowId = 0;
            }
        }
    }
    return rowId;
}

void Product::SelectStartupPerformance()
{
    if (mContext == nullptr || mContext->IsShuttingDown())
        return;
    // The context is made current before the lookups and stays so until the return, including
    // AfterStartupPerformance.
    Context::ScopedInstall install(mContext);
    const std::int64_t rowId = ChooseStartupPerformance();
    PerformanceSelect* select = PerformanceSelect::Find(*mContext);
    if (select == nullptr)
        return;
    {
        // The lock covers only the selection: the database lookup is finished before it, and
        // AfterStartupPerformance runs once it is released.
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        select->Select(rowId);
    }
    AfterStartupPerformance();
}

} // namespace Quorvane::CommonProduct
