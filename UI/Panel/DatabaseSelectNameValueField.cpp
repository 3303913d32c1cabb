/*
 * Lets the user pick a stored sound from a field and keeps the field's text current. Enter or the
 * encoder leads to OpenBrowser, which finds the browser page, sets it up with the field's search
 * condition and pushes it if records were found. Library changes travel the other way, through
 * RedrawLater and a signal to the panel's thread. The preset field adds a second listener on its
 * object's "Name" child, bound again whenever the object or its record changes.
 */
#include "UI/Panel/DatabaseSelectNameValueField.h"

#include <cctype>

#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundLibrary.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/ListenerRemoval.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::CommonPanel {

namespace {

std::string UpperCased(std::string text, bool upperCase)
{
    if (upperCase) {
        // toupper is undefined for negative values, so a char above 0x7F has to pass through
        // unsigned char first.
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

DatabaseSelectNameValueField::DatabaseSelectNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name,
                                                           const PanelRect& nameRect, const PanelRect& valueRect,
                                                           const char* unitText)
    : PanelScreenNameValueField(page, font, name, nameRect, valueRect, unitText, 0, 0)
{
    // The signal exists before the field joins the library's list: a notification can arrive on
    // another thread at once, and RedrawLater reads mRedraw without a lock.
    if (PanelBase* panel = GetPanel())
        mRedraw = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] {
            mLibraryRedraws.fetch_add(1, std::memory_order_relaxed);
            RedrawIfShown();
        });
    SoundLibrary* library = SoundLibrary::GetInstance();
    // Stored before AddListener, so that a SoundLibraryDeleted arriving right after it finds the
    // pointer to clear.
    mLibrary.store(library, std::memory_order_release);
    if (library != nullptr)
        library->AddListener(this);
}

DatabaseSelectNameValueField::~DatabaseSelectNameValueField()
{
    // The exchange takes the pointer out in one step; if SoundLibraryDeleted has already cleared
    // it, there is no list left to leave.
    if (SoundLibraryBase* library = mLibrary.exchange(nullptr, std::memory_order_acq_rel))
        RemoveListenerAndWait(*library, static_cast<SoundLibraryBase::Listener*>(this));
    // Released only after the removal, because a notification still running until then may raise
    // the signal.
    mRedraw.reset();
}

void DatabaseSelectNameValueField::SoundLibraryDeleted(SoundLibraryBase* library)
{
    // Clears the pointer only while it still names this library; once the destructor has taken it,
    // nothing changes.
    mLibrary.compare_exchange_strong(library, nullptr, std::memory_order_acq_rel);
}

void DatabaseSelectNameValueField::RedrawLater()
{
    if (mRedraw) {
        mRedraw->Raise();
        return;
    }
    // Without a signal, the calling thread does the same count and redraw that the signal's
    // callback does.
    mLibraryRedraws.fetch_add(1, std::memory_order_relaxed);
    RedrawIfShown();
}

bool DatabaseSelectNameValueField::EnterPressed()
{
    PanelBase* panel = GetPanel();
    if (panel != nullptr && panel->IsShifted())
        return false;
    OpenBrowser();
    return true;
}

DatabaseBrowser* DatabaseSelectNameValueField::FindBrowser() const
{
    PanelObjectScreen* screen = GetScreen();
    if (screen == nullptr)
        return nullptr;
    // The cast gives null when that page is not a DatabaseBrowser, so callers must check the
    // result.
    return dynamic_cast<DatabaseBrowser*>(screen->GetPageManager().GetPage(DatabaseBrowser::kPageIndex));
}

std::string DatabaseSelectNameValueField::GetCurrentValueText()
{
    DatabaseBrowser* browser = FindBrowser();
    return browser != nullptr ? UpperCased(browser->GetCurrentItemText(), mUpperCase) : std::string();
}

void DatabaseSelectNameValueField::SetUpSearchCondition(ZarnProtocolMessage::SoundDatabase::SearchCondition& condition)
{
    condition.Clear();
}

void DatabaseSelectNameValueField::OpenBrowser()
{
    DatabaseBrowser* browser = FindBrowser();
    if (browser == nullptr)
        return;
    ZarnProtocolMessage::SoundDatabase::SearchCondition condition;
    SetUpSearchCondition(condition);
    // Setup runs before GetResultCount, whose answer belongs to this query. The condition is a
    // local and lives only until this function returns.
    browser->Setup(GetPage(), mDataType, GetCurrentObject(), GetCurrentItemPath(), condition, mBrowserFlag);
    // With no records the current page stays, and the browser's delegate is left as it was.
    if (browser->GetResultCount() == 0)
        return;
    browser->SetFilterPageEnabled(mDataType != kNoFilterDataType);
    browser->SetDelegate(this);
    // GetScreen needs no check here: FindBrowser has already returned a page through it.
    GetScreen()->GetPageManager().PushPage(DatabaseBrowser::kPageIndex, PageLocation{});
}

DatabasePresetNameValueField::~DatabasePresetNameValueField()
{
    // The listener calls back into this field, so it is unbound while the whole field still
    // exists.
    mNameListener.SetServerObject(nullptr, false);
}

void DatabasePresetNameValueField::BindName(Object* object)
{
    Object* name = object != nullptr ? object->FindChildByName("Name") : nullptr;
    mNameListener.SetServerObject(AsServerObject(name), false);
}

void DatabasePresetNameValueField::SetServerObject(ServerObject* object, bool objectGone)
{
    // Both old pointers serve only for comparison below and are not dereferenced, as the objects
    // may be going away.
    const ServerObject* before = GetServerObject();
    const ServerObject* nameBefore = mNameListener.GetServerObject();
    DatabaseSelectNameValueField::SetServerObject(object, objectGone);
    // Binds to what the base class now holds rather than to the argument, so the name and the
    // field's object agree.
    BindName(GetServerObject());
    // Bound again to what it shows already (a layer change rebinding the
    // page): the value on the screen stays right.
    if (objectGone)
        mRedrawAfterDeletion.store(true, std::memory_order_relaxed);
    else if (GetServerObject() != before || mNameListener.GetServerObject() != nameBefore)
        RedrawIfShown();
}

void DatabasePresetNameValueField::ObjectDeleted(Object* object)
{
    DatabaseSelectNameValueField::ObjectDeleted(object);
    // Reads and clears the flag in one step, so a flag set by SetServerObject leads to one redraw.
    if (mRedrawAfterDeletion.exchange(false, std::memory_order_relaxed))
        RedrawIfShown();
}

void DatabasePresetNameValueField::ObjectDatabaseIdChanged(Object* object)
{
    // The name is looked up again before the redraw, since the text is read through the name
    // listener.
    BindName(object);
    RedrawIfShown();
}

std::string DatabasePresetNameValueField::GetCurrentValueText()
{
    ServerObject* object = GetServerObject();
    if (object == nullptr)
        return {};
    std::string text;
    if (ServerObject* name = mNameListener.GetServerObject()) {
        const ParameterValue value = name->GetValue();
        // A string value is shown as it is; other values go through the name object's own text
        // conversion.
        text = value.IsString() ? std::string(value.GetString()) : name->GetValueAsText(value);
    } else {
        text = object->GetValueAsText(object->GetValue());
    }
    return UpperCased(std::move(text), mUpperCase);
}

void DatabasePresetNameValueField::OpenBrowser()
{
    // The base class would set up the browser even with a null object; a preset field needs one to
    // browse for.
    if (GetCurrentObject() != nullptr)
        DatabaseSelectNameValueField::OpenBrowser();
}

} // namespace Quorvane::CommonPanel
