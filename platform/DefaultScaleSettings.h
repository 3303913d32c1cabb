#pragma once

#include <functional>
#include <memory>

namespace Quorvane {

class Context;
class GlobalScaleSettings;
class ScaleTable;
class SystemPreferences;

// The scales the program runs with until the sound library gives the scale
// table its records:
// - construction, once the engine context exists: the context's scale table,
//   without records (nothing loads, every lookup answers no scale), the
//   context's ScaleSettingsRefresh, whose function refreshes the global scale
//   settings, and the context's GlobalScaleSlot, where the sounding tracks
//   find those settings while they are connected;
// - GetRefreshFunction: the same refresh, for the system preferences'
//   Options::refreshScaleSettings (given before the preferences are built);
// - Connect, once the preferences exist: the GlobalScaleSettings of the
//   preferences over the table, built under the object-tree write lock; from
//   here on both refreshes reach it;
// - Disconnect, before the preferences go: both refreshes do nothing again
//   and the settings are deleted.
// A refresh before Connect or after Disconnect does nothing.
//
// Threads: control side. The refreshes run where their callers run them
// (under the object-tree lock).
class DefaultScaleSettings {
public:
    // Installs the table and the refresh; `context` outlives the object (or
    // Disconnect has been called before it goes) and has neither yet.
    explicit DefaultScaleSettings(Context& context);
    // Disconnects.
    ~DefaultScaleSettings();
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

    Context* mContext;
    ScaleTable& mTable;
    std::unique_ptr<GlobalScaleSettings> mSettings;
};

} // namespace Quorvane
