#pragma once

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "DatabaseTestFolder.h"

#include "Poco/Data/Extraction.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane {

// A sounds table opened the program's way (created with its indexes) in a
// fresh database file, with a statement log that collects display texts.
class OpenSoundDatabase {
public:
    using Record = SoundDatabase::Record;

    OpenSoundDatabase()
    {
        mDatabase.Open(mFolder.File("quorvane.db"), false, true);
        Session().SetStatementLog([this](const std::string& text) {
            std::lock_guard lock(mLogMutex);
            mLog.push_back(text);
        });
    }
    ~OpenSoundDatabase() { Session().SetStatementLog({}); }

    SoundDatabase& Database() { return mDatabase; }
    SQLiteSession& Session() { return *mDatabase.GetConnection(); }
    std::string File() const { return mFolder.File("quorvane.db"); }

    std::vector<std::string> TakeLog()
    {
        std::lock_guard lock(mLogMutex);
        return std::exchange(mLog, {});
    }

    // One value of a statement that answers one row, unlogged.
    template <class T>
    T Query(const std::string& text)
    {
        T value{};
        Session().SetStatementLog({});
        Session().Execute(SqlStatement(text), Poco::Data::Keywords::into(value));
        Session().SetStatementLog([this](const std::string& logged) {
            std::lock_guard lock(mLogMutex);
            mLog.push_back(logged);
        });
        return value;
    }

    // Writes a record with the fields the tests use and returns its row id.
    std::int64_t Add(std::int32_t dataType, const std::string& name, const std::string& collection,
        std::uint8_t uuidByte, std::vector<std::string> additionalTypes = {})
    {
        Record record;
        record.set_data_type(static_cast<ZarnProtocolMessage::SoundDatabase::DataType>(dataType));
        record.mutable_info()->set_name(name);
        record.mutable_info()->set_collection_name(collection);
        record.mutable_info()->set_uuid(MakeUuid(uuidByte).ToBuffer());
        for (std::string& type : additionalTypes)
            record.mutable_info()->add_additional_type(std::move(type));
        const std::int64_t id = mDatabase.WriteRecordGetRowId(record);
        TakeLog();
        return id;
    }

    static Uuid MakeUuid(std::uint8_t byte)
    {
        Uuid::Bytes bytes{};
        bytes.fill(byte);
        return Uuid(bytes);
    }

private:
    DatabaseTestFolder mFolder;
    SoundDatabase mDatabase{"SoundDatabase"};
    std::mutex mLogMutex;
    std::vector<std::string> mLog;
};

} // namespace Quorvane
