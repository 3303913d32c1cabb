#pragma once

// An engine context over a sandbox data root with an open sound database,
// "Current Performance" under the server root, and helpers that write the
// records the root object looks for.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bank/PerformanceSelect.h"
#include "Database/FixedSizeSoundList.h"
#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Products/Tessal8/Product/Tessal8RootObject.h"
#include "Storage/ObjectInfo.pb.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane::Testing {

// The tessaloom's root object with its settings writes counted instead of
// scheduled on the engine.
class CountingRootObject : public Tessal8::RootObject {
public:
    int writes = 0;

protected:
    void ScheduleSettingsWrite() override { ++writes; }
};

class RootObjectFixture : public EngineContextSandbox {
protected:
    using Record = SoundDatabase::Record;

    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        if (HasFatalFailure())
            return;
        mLibrary = Build();
        ASSERT_NE(mLibrary, nullptr);
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        mSelect = &PerformanceSelect::Install(*mContext, mContext->GetServerRoot());
    }

    void TearDown() override
    {
        StopLog();
        if (mSelect != nullptr)
            mSelect->Stop(true);
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    SoundDatabase& Database() { return *mLibrary->GetDatabase(); }

    // A record of the data type with the UUID (no stored file).
    std::int64_t AddRecord(std::int32_t dataType, const std::string& name, const Uuid& uuid)
    {
        Record record;
        record.set_data_type(static_cast<ZarnProtocolMessage::SoundDatabase::DataType>(dataType));
        record.mutable_info()->set_name(name);
        record.mutable_info()->set_product(Tessal8::RootObject::kModelCode);
        record.mutable_info()->set_uuid(uuid.ToBuffer());
        return Database().WriteRecordGetRowId(record);
    }

    std::int64_t AddPerformance(const std::string& name, const Uuid& uuid)
    {
        return AddRecord(ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE, name, uuid);
    }

    std::int64_t AddDefaultPerformance()
    {
        return AddPerformance("Default", Uuid::Parse(Tessal8::RootObject::kDefaultPerformanceUuid));
    }

    // A stored set list of the product (record and file) whose first slots
    // hold `slots`; with a UUID, under that UUID.
    std::int64_t AddSetList(const std::string& name, const std::vector<std::int64_t>& slots, const Uuid* uuid = nullptr)
    {
        FixedSizeSoundList<64> list("Set List");
        list.GetNameParameter().SetValue(ParameterValue(name), Object::DIRECT);
        for (std::size_t i = 0; i < slots.size(); ++i)
            list.GetItem(static_cast<int>(i))->SetValue(ParameterValue(slots[i]), Object::DIRECT);
        ZarnProtocolMessage::ObjectInfo info;
        info.set_name(name);
        info.set_product(Tessal8::RootObject::kModelCode);
        list.SetObjectInfo(info);
        return list.WriteToDatabase(0, uuid);
    }

    void DeleteRecord(std::int64_t rowId)
    {
        Database().RequireConnection().Execute(
            SqlStatement("DELETE FROM " + Database().GetTableName() + " WHERE ID = " + std::to_string(rowId)));
    }

    void DeleteRecords()
    {
        Database().RequireConnection().Execute(SqlStatement("DELETE FROM " + Database().GetTableName()));
    }

    std::int64_t CountSetListsOfProduct()
    {
        std::vector<Poco::Int64> count;
        Database().RequireConnection().Execute(
            SqlStatement("SELECT COUNT(*) FROM SoundDatabase WHERE DataType = 16 AND Product = 'm52730'"),
            Poco::Data::Keywords::into(count));
        return count.empty() ? -1 : count.front();
    }

    // Collects the statements run from now on (display texts).
    void StartLog()
    {
        Database().GetConnection()->SetStatementLog([this](const std::string& text) {
            std::lock_guard lock(mLogMutex);
            mLog.push_back(text);
        });
    }
    void StopLog()
    {
        if (mLibrary != nullptr && mLibrary->GetDatabase() != nullptr && mLibrary->GetDatabase()->GetConnection())
            mLibrary->GetDatabase()->GetConnection()->SetStatementLog({});
    }
    bool Logged(const std::string& text)
    {
        std::lock_guard lock(mLogMutex);
        for (const std::string& entry : mLog) {
            if (entry == text)
                return true;
        }
        return false;
    }

    // The logged statements that contain `text`.
    std::vector<std::string> LoggedWith(const std::string& text)
    {
        std::lock_guard lock(mLogMutex);
        std::vector<std::string> found;
        for (const std::string& entry : mLog) {
            if (entry.find(text) != std::string::npos)
                found.push_back(entry);
        }
        return found;
    }

    static std::int64_t Slot(Tessal8::RootObject& root, int index)
    {
        return root.GetSetList().GetItem(index)->GetRawValue();
    }

    // Waits (without a time limit that a test relies on) until the root
    // object has loaded its set list `count` times.
    static bool WaitForLoads(Tessal8::RootObject& root, int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (root.GetSetListLoadCount() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    SoundLibrary* mLibrary = nullptr;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    PerformanceSelect* mSelect = nullptr;
    std::mutex mLogMutex;
    std::vector<std::string> mLog;
};

} // namespace Quorvane::Testing
