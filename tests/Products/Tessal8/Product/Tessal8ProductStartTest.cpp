/*
 * Takes the hardware product through its start and teardown in a fixture context and checks what
 * it registers, selects and releases. SetUp hands over the preferences, then calls Initialize and
 * CreateRootObject, and the tests work on the resulting root object and on the schedule, sound
 * library and file system that the product connects to. The product holds a plain pointer to the
 * preferences, so Destroy runs before they are released. A recording panel takes the place of the
 * real one and shows what reached it.
 */
#include "Products/Tessal8/Product/Tessal8ProductHardware.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Bank/PerformancePool.h"
#include "Database/SoundLibrary.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Parameter/ParameterBase.h"
#include "Products/Common/MainLib/Randomizer.h"
#include "Products/Tessal8/Product/DataTypes/Tessal8DataTypeTable.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "Engine/EngineBlockSchedule.h"
#include "System/FileSystem.h"
#include "rpcz/Server/QRBServer.h"
#include "rpcz/service.h"
#include "Products/Common/MainLib/MidiRouter.h"
#include "tests/Products/Common/MainLib/RecordingFrontPanel.h"
#include "tests/Products/Tessal8/Product/RootObjectFixture.h"

namespace Quorvane::Tessal8 {
namespace {

// The preferences name a performance by uuid while set list slots hold row ids, so the records
// need fixed uuids that a test can refer to.
const Uuid kOursA = Uuid::Parse("10000000-0000-0000-0000-00000000000a");
const Uuid kOursB = Uuid::Parse("10000000-0000-0000-0000-00000000000b");
const Uuid kOursC = Uuid::Parse("10000000-0000-0000-0000-00000000000c");
const Uuid kOther = Uuid::Parse("20000000-0000-0000-0000-00000000000f");

// The hardware product with a recording panel.
class PanelProduct : public ProductHardware {
public:
    CommonProduct::RecordingFrontPanel* GetRecordingPanel()
    {
        // The cast is unchecked. It holds because MakeFrontPanel below creates exactly this type,
        // so the two must change together.
        return static_cast<CommonProduct::RecordingFrontPanel*>(GetFrontPanel());
    }
    bool GetInternalFreeSpace(std::uint64_t& bytes) override
    {
        bytes = freeBytes;
        return true;
    }
    std::uint64_t freeBytes = (100ull << 20) + 4096;

protected:
    std::unique_ptr<CommonProduct::FrontPanelInterface> MakeFrontPanel(int startMode) override
    {
        return std::make_unique<CommonProduct::RecordingFrontPanel>(startMode);
    }
};

// The product started as the engine starts it, over the fixture's context
// and sound library, with system preferences of the test.
class Tessal8ProductStartTest : public Testing::RootObjectFixture {
protected:
    void SetUp() override
    {
        RootObjectFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only. Without this check
        // the product would be started over a half-built fixture.
        if (HasFatalFailure())
            return;
        SystemPreferences::Options options;
        options.file = mRoot / "Internal" / SystemPreferences::kFileName;
        // Sixty seconds is far longer than a test should take, so delayed writes and announcements
        // do not fall into the middle of one.
        options.writeDelayMs = 60000;
        options.announceDelayMs = 60000;
        mPreferences = std::make_unique<SystemPreferences>(options);
        // The preferences must be known before the start, because the start puts the server name
        // into them.
        mProduct.SetSystemPreferences(mPreferences.get());
        mProduct.Initialize();
        mProduct.CreateRootObject(mContext->GetServerRoot());
        ASSERT_NE(mProduct.GetTessal8RootObject(), nullptr);
    }
    void TearDown() override
    {
        // Some tests have already called Destroy themselves, so a second call has to be harmless.
        mProduct.Destroy();
        mPreferences.reset();
        RootObjectFixture::TearDown();
    }

    RootObject& Root() { return *mProduct.GetTessal8RootObject(); }
    std::int64_t AddOtherProductsPerformance(const std::string& name, const Uuid& uuid)
    {
        Record record;
        record.set_data_type(ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE);
        record.mutable_info()->set_name(name);
        // The product code sets this record apart: the query for the first performance by name
        // filters on it.
        record.mutable_info()->set_product("m99999");
        record.mutable_info()->set_uuid(uuid.ToBuffer());
        return Database().WriteRecordGetRowId(record);
    }
    void SetLastSelected(const Uuid& uuid)
    {
        // The cast yields null both for a missing child and for one that is not a parameter, so
        // the single assertion covers both.
        auto* last = dynamic_cast<ParameterBase*>(mPreferences->FindChildByName("Last Selected Performance"));
        ASSERT_NE(last, nullptr);
        last->SetValue(ParameterValue(uuid), Object::DIRECT);
    }
    void SetSlot(int slot, std::int64_t rowId)
    {
        Root().GetSetList().GetItem(slot)->SetValue(ParameterValue(rowId), Object::DIRECT);
    }

    std::unique_ptr<SystemPreferences> mPreferences;
    PanelProduct mProduct;
};

TEST_F(Tessal8ProductStartTest, InitializeRegistersTheAlgorithmsOnceAndReplacesTheRandomizer)
{
    // SetUp has already called Initialize once, and these 32 are what that call added.
    EXPECT_EQ(mProduct.GetRegisteredEffectCount(), 32);
    EXPECT_EQ(ProductBaseWithBonjour::Find(*mContext), &mProduct);
    EXPECT_EQ(ProductBaseWithBonjour::GetCurrent(), &mProduct);
    EXPECT_EQ(SoundLibrary::GetInstance()->GetServices().product, &mProduct);
    EXPECT_EQ(&mProduct.GetDataTypeTable(), &GetDataTypeTable());
    auto* serverName = dynamic_cast<ParameterBase*>(mPreferences->FindChildByName("Server Name"));
    ASSERT_NE(serverName, nullptr);
    EXPECT_EQ(std::string(serverName->GetValue().GetString()), "Zarn tessaloom 1");
    CommonProduct::Randomizer* first = mProduct.GetRandomizer();
    ASSERT_NE(first, nullptr);
    const int algorithms = EffectAlgorithmManager::Find(*mContext)->GetAlgorithmCount();

    // The count covers the latest call only: it falls from 32 to 0 because the algorithms are
    // already there, while the manager's total stays the same. The randomizer, in contrast, is
    // made anew.
    mProduct.Initialize();
    EXPECT_EQ(mProduct.GetRegisteredEffectCount(), 0);
    EXPECT_NE(mProduct.GetRandomizer(), nullptr);
    // Here first serves as an address to compare with. It may no longer point to a living object,
    // so do not dereference it.
    EXPECT_NE(mProduct.GetRandomizer(), first);
    EXPECT_EQ(EffectAlgorithmManager::Find(*mContext)->GetAlgorithmCount(), algorithms);
}

TEST_F(Tessal8ProductStartTest, TheStartupPerformanceFollowsTheSetListThePreferencesAndTheProduct)
{
    // Names and insertion order disagree on purpose. Alpha is second by row id but first by name
    // among this product's records, and Aaron would sort before it if the product filter were
    // missing. Each wrong choice therefore gives a different row id.
    const std::int64_t ourA = AddPerformance("Bravo", kOursA);
    const std::int64_t ourB = AddPerformance("Alpha", kOursB);
    const std::int64_t ourC = AddPerformance("Charlie", kOursC);
    const std::int64_t other = AddOtherProductsPerformance("Aaron", kOther);

    // "Set List Slot" picks its item.
    SetSlot(3, ourC);
    // A slot number is a 32-bit value, while the item it points to holds a 64-bit row id.
    Root().GetSetListSlot().SetValue(ParameterValue(std::int32_t{3}), Object::DIRECT);
    EXPECT_EQ(mProduct.ChooseStartupPerformance(), ourC);

    // "Set List Slot" -1: the last selected performance of the preferences.
    Root().GetSetListSlot().SetValue(ParameterValue(std::int32_t{-1}), Object::DIRECT);
    SetLastSelected(kOursA);
    EXPECT_EQ(mProduct.ChooseStartupPerformance(), ourA);
    // A record of another product: this product's first performance by name.
    SetLastSelected(kOther);
    EXPECT_EQ(mProduct.ChooseStartupPerformance(), ourB);
    // The preferences still name the foreign record as well, so neither the slot nor the last
    // selection can give a usable answer, and ourB has to come from the query by name.
    SetSlot(5, other);
    Root().GetSetListSlot().SetValue(ParameterValue(std::int32_t{5}), Object::DIRECT);
    EXPECT_EQ(mProduct.ChooseStartupPerformance(), ourB);
    // A row id without a record falls back in the same way.
    SetSlot(5, 999999);
    EXPECT_EQ(mProduct.ChooseStartupPerformance(), ourB);

    // "Select Set List A1 At Power On": item 0 loads and the slot becomes 0.
    SetSlot(0, ourA);
    // Slot 5 is still selected and would lead to ourB. Both ourA and the slot's return to 0
    // therefore come from this switch.
    Root().GetSelectSetListA1AtPowerOn().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    mProduct.SelectStartupPerformance();
    EXPECT_EQ(mSelect->GetSelectedRowId(), ourA);
    EXPECT_EQ(Root().GetSetListSlot().GetIntValue(), 0);
}

TEST_F(Tessal8ProductStartTest, TheRouterThePanelAndTheBlockScheduleAreWiredUntilDestroy)
{
    EngineBlockSchedule& schedule = mContext->GetBlockSchedule();
    // The schedule keeps a pointer to the hooks base class. The cast gives the address of that
    // base part, which need not equal the address of the whole product.
    EXPECT_EQ(schedule.GetStages().product, static_cast<ProductBlockHooks*>(&mProduct));
    mProduct.CreateMidiRouter();
    ASSERT_NE(mProduct.GetMidiRouter(), nullptr);
    EXPECT_EQ(mProduct.GetProgramHooks()->GetPerformanceMidiHandler(), mProduct.GetMidiRouter());
    // Without a panel the router takes no system exclusive.
    const std::uint8_t test[] = {0xF0, 0x7D, 0x01, 0xF7};
    EXPECT_FALSE(mProduct.HandleSysEx(MidiMessage::CreateSysEx(test, sizeof(test))));
    ASSERT_NE(mProduct.CreateFrontPanel(0), nullptr);
    // The first message came before the panel existed, so a count of 1 belongs to this one.
    mProduct.HandleSysEx(MidiMessage::CreateSysEx(test, sizeof(test)));
    EXPECT_EQ(mProduct.GetRecordingPanel()->activityNotices, 1);

    // The context and the sound library outlive the product and hold plain pointers to it. Destroy
    // has to clear them, or the next block would call into a dead object.
    mProduct.Destroy();
    EXPECT_EQ(schedule.GetStages().product, nullptr);
    EXPECT_EQ(mProduct.GetMidiRouter(), nullptr);
    EXPECT_EQ(mProduct.GetFrontPanel(), nullptr);
    EXPECT_EQ(mProduct.GetRandomizer(), nullptr);
    EXPECT_EQ(mContext->GetServerRoot().FindChildByName("tessaloom"), nullptr);
    EXPECT_EQ(SoundLibrary::GetInstance()->GetServices().product, nullptr);
}

TEST_F(Tessal8ProductStartTest, TheServerGetsTheProductServiceAndTheTimeStampRule)
{
    QRBServer server(*mContext);
    // Declared after the server, the service is destroyed before it.
    std::unique_ptr<rpcz::service> service = mProduct.CreateProductService(server);
    EXPECT_NE(service, nullptr);
    // No client has set the clock: records get no time stamps.
    EXPECT_FALSE(mProduct.IsDateAndTimeValid());
}

TEST_F(Tessal8ProductStartTest, TheFileSystemServiceAsksTheProductUntilDestroy)
{
    FileSystem& files = *FileSystem::GetInstance();
    mProduct.CreateFrontPanel(0);
    // Setting a field gives the panel a recognisable calibration, so the comparison below is not
    // between two empty strings.
    mProduct.GetRecordingPanel()->calibration.mutable_controllers_section()->mutable_mod_wheel()->set_max(0.5f);
    std::string bytes;
    ASSERT_TRUE(files.GetCalibrationData(bytes));
    EXPECT_EQ(bytes, mProduct.GetRecordingPanel()->calibration.SerializeAsString());
    // The first byte opens field 1 and the second announces nine bytes of content, but none
    // follow, so the message cannot be parsed.
    EXPECT_FALSE(files.SetCalibrationData(std::string("\x0a\x09", 2)));
    EXPECT_TRUE(files.SetCalibrationData(bytes));
    std::uint64_t free = 0;
    ASSERT_TRUE(files.GetAvailableUserStorageSpace(free, 0));
    // The product reports 104,861,696 free bytes, and 104,857,600 are held in reserve, which
    // leaves 4,096.
    EXPECT_EQ(free, 4096u);

    mProduct.Destroy();
    // FileSystem is a single instance that outlives the product, so it must stop asking once the
    // product is destroyed.
    EXPECT_FALSE(files.GetCalibrationData(bytes));
}

TEST_F(Tessal8ProductStartTest, TheSoundDataLoadLimitsThePerformancePool)
{
    // The limit is set on the context's pool, so one has to exist before the product configures
    // it. An installed pool is reused.
    PerformancePool* pool = PerformancePool::Get(*mContext);
    if (pool == nullptr)
        pool = PerformancePool::Install(*mContext);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(mProduct.GetPreloadHooks(), static_cast<PreloadProductHooks*>(&mProduct));
    EXPECT_FALSE(mProduct.GetPreloadHooks()->HasWaveMotionData());
    EXPECT_EQ(mProduct.GetPreloadHooks()->GetExtraPreloadAmount(), 0);
    // The limit of 96 applies even when null is passed in.
    mProduct.ConfigurePerformancePool(nullptr);
    EXPECT_EQ(pool->GetMaximumObjectCount(), 96);
}

TEST_F(Tessal8ProductStartTest, WithoutAPerformanceOfThisProductNothingIsSelected)
{
    // The database is not empty here. The result is 0 because its one added performance belongs to
    // another product, and 0 stands for no performance.
    AddOtherProductsPerformance("Aaron", kOther);
    Root().GetSetListSlot().SetValue(ParameterValue(std::int32_t{-1}), Object::DIRECT);
    EXPECT_EQ(mProduct.ChooseStartupPerformance(), 0);
    // A quote inside an SQL literal is written twice. Left single, the one in it's would end the
    // literal early and break the query.
    EXPECT_EQ(CommonProduct::Product::MakeFirstPerformanceQuery("SoundDatabase", "it's"),
              "SELECT ID FROM SoundDatabase WHERE DataType = 5 AND Product = 'it''s' ORDER BY Name LIMIT 1");
}

} // namespace
} // namespace Quorvane::Tessal8
