#pragma once

#include <functional>
#include <memory>

#include "Bank/ScaleLibraryRecords.h"
#include "Database/SoundLibraryBase.h"

namespace Quorvane {

class Context;
class GlobalScaleSettings;
class ScaleTable;
class SystemPreferences;

// The scales the program runs with:
// - construction, once the engine context exists: the context's scale table
//   over the scale records of the sound library's open database (loaded at
//   once), the context's ScaleSettingsRefresh, whose function refreshes the
//   global scale settings, and the context's GlobalScaleSlot, where the
//   sounding tracks find those settings while they are connected; the object
//   joins the sound library's listeners;
// - GetRefreshFunction: the same refresh, for the system preferences'
//   Options::refreshScaleSettings (given before the preferences are built);
// - Connect, once the preferences exist: the GlobalScaleSettings of the
//   preferences over the table, built under the object-tree write lock; from
//   here on both refreshes reach it;
// - whenever the library opens its database (again), under the object-tree
//   write lock: the table loads anew, the scale entries that have resolved
//   through it resolve again (those set while no database, or another one,
//   was open find their scales now) and the global scale settings refresh;
// - Disconnect, before the preferences go: the object leaves the library's
//   listeners (waiting for a reload that runs), both refreshes do nothing
//   again, the settings are deleted and the table reads no records any
//   more (its scales stay).
// A refresh before Connect or after Disconnect does nothing.
//
// Threads: control side. The refreshes run where their callers run them
// (under the object-tree lock); the reload on the thread that opens the
// database, which holds no lock of the object tree. Disconnect is not called
// under the object-tree lock.
class DefaultScaleSettings : private SoundLibraryBase::Listener {
public:
    // Installs the table and the refresh; `context` outlives the object (or
    // Disconnect has been called before it goes) and has neither yet.
    explicit DefaultScaleSettings(Context& context);
    // Disconnects.
    ~DefaultScaleSettings() override;
    DefaultScaleSettings(const DefaultScaleSettings&) = delete;
    DefaultScaleSettings& operator=(const DefaultScaleSettings&) = delete;

    // Valid as long as the object lives.
    std::function<void()> GetRefreshFunction();

    // `preferences` outlives the connection. Connect while connected, or
    // after Disconnect, does nothing.
    void Connect(SystemPreferences& preferences);
    void Disconnect();

    ScaleTable& GetTable() const { return mTable; }
    // Null outside Connect .. Disconnect.
    GlobalScaleSettings* GetSettings() const { return mSettings.get(); }

private:
    void Refresh();
    void DatabaseOpened(SoundLibraryBase* library) override;

    Context* mContext;
    ScaleLibraryRecords mRecords;
    ScaleTable& mTable;
    std::unique_ptr<GlobalScaleSettings> mSettings;
    bool mListening = false;
};

} // namespace Quorvane
