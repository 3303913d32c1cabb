#pragma once

#include "Storage/Object.h"

namespace Quorvane {

// The change type of the value change whose listeners the calling thread is
// telling now (the innermost one when changes nest), so that a listener can
// tell a user's edit (EDIT, performed as an UNDO_REDO action) from a change
// made by undo, redo or reading stored data. DIRECT while no value change
// is being told.
Object::ChangeType GetNotifiedChangeType();

// Marks the calling thread as telling the listeners of a change of
// `changeType` while it lives (ServerObject's value changes use it).
class ValueChangeNoticeScope {
public:
    explicit ValueChangeNoticeScope(Object::ChangeType changeType);
    ~ValueChangeNoticeScope();
    ValueChangeNoticeScope(const ValueChangeNoticeScope&) = delete;
    ValueChangeNoticeScope& operator=(const ValueChangeNoticeScope&) = delete;

private:
    Object::ChangeType mPrevious;
};

} // namespace Quorvane
