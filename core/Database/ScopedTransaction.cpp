#include "Database/ScopedTransaction.h"

#include "Database/SQLiteSession.h"

#include "Poco/Exception.h"

#include <cstdio>

namespace Quorvane {

SQLiteDatabase::ScopedTransaction::ScopedTransaction(SQLiteDatabase& database_)
    : database(database_)
{
    database.RequireConnection();
    mSession = database.GetConnection();
    mSession->BeginTransaction();
}

SQLiteDatabase::ScopedTransaction::~ScopedTransaction()
{
    try {
        mSession->EndTransaction(commit);
        return;
    } catch (const Poco::Exception& exception) {
        std::fprintf(stderr, "ERROR: the database transaction could not be %s: %s\n",
            commit ? "committed" : "rolled back", exception.displayText().c_str());
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: the database transaction could not be %s: %s\n",
            commit ? "committed" : "rolled back", exception.what());
    }
    // Whatever failed, the thread's connection must not stay inside it.
    try {
        if (mSession->IsInTransaction())
            mSession->EndTransaction(false);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: the database transaction could not be rolled back: %s\n",
            exception.what());
    }
}

} // namespace Quorvane
