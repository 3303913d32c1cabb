/*
 * Keeps a per-thread change type that a scope object sets and later restores, so nested scopes
 * must end in reverse order of creation.
 */
#include "Storage/ValueChangeNotice.h"

namespace Quorvane {

namespace {

thread_local Object::ChangeType tNotifiedChangeType = Object::DIRECT;

} // namespace

Object::ChangeType GetNotifiedChangeType()
{
    return tNotifiedChangeType;
}

ValueChangeNoticeScope::ValueChangeNoticeScope(Object::ChangeType changeType) : mPrevious(tNotifiedChangeType)
{
    tNotifiedChangeType = changeType;
}

ValueChangeNoticeScope::~ValueChangeNoticeScope()
{
    tNotifiedChangeType = mPrevious;
}

} // namespace Quorvane
