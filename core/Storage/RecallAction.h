#pragma once

#include <cstdint>
#include <string>

#include "Storage/UndoableAction.h"

namespace Quorvane {

class ServerObject;

// An edit that replaces an object's whole state (reading a buffer, recalling
// default settings, copying a database row). Perform saves the object's
// stored state once and applies the recall; Undo restores the saved state,
// which is kept, so Redo re-applies the recall without saving again.
class RecallActionBase : public UndoableAction {
public:
    explicit RecallActionBase(Object* object);

    // False when saving or the recall itself failed.
    bool Perform() override;
    bool Undo() override;

    // The stored bytes the recall reads; null when it reads none.
    virtual const std::string* GetBufferToRead() { return nullptr; }
    virtual bool ApplyRecall(ServerObject* object) = 0;

    const std::string& GetObjectPath() const { return mObjectPath; }
    bool IsApplied() const { return mApplied; }

protected:
    std::string mObjectPath;
    std::string mSavedState;
    bool mApplied = false;
};

class ReadFromBufferAction : public RecallActionBase {
public:
    ReadFromBufferAction(Object* object, const std::string& buffer);
    const std::string* GetBufferToRead() override { return &mBuffer; }
    bool ApplyRecall(ServerObject* object) override;

private:
    std::string mBuffer;
};

class RecallDefaultSettingsAction : public RecallActionBase {
public:
    using RecallActionBase::RecallActionBase;
    bool ApplyRecall(ServerObject* object) override;
};

class CopyFromDatabaseAction : public RecallActionBase {
public:
    CopyFromDatabaseAction(Object* object, std::int64_t rowId);
    bool ApplyRecall(ServerObject* object) override;

private:
    std::int64_t mRowId;
};

} // namespace Quorvane
