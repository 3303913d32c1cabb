#pragma once

#include "System/Thread.h"
#include "platform/Microcontroller/PanelScriptRunner.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace Quorvane::TovikPi {

// Serves the panel script on a Unix stream socket, so a person or a script
// can drive the emulated panel with `nc -U <path>`: every line received is
// one step (PanelScript.h), run in order, and answered with one line: "ok",
// "ok <answer>" for a reading step, or "error: line <n>: <why>" (lines are
// numbered per connection). A refused line changes nothing and the next one
// is read. One connection is served at a time, on the thread "Panel Script".
//
// The socket is made with mode 0600 and removed when the server closes. It
// serves only emulated controllers: the instrument's own devices are never
// driven from it.
class PanelScriptSocket : public Thread {
public:
    static constexpr const char* kThreadName = "Panel Script";
    // The socket's path; unset: no socket.
    static constexpr const char* kSocketVariable = "TOVIKSYNTH_PANEL_SOCKET";
    // Where `save` writes; unset: the socket's folder.
    static constexpr const char* kScreenFolderVariable = "TOVIKSYNTH_PANEL_SCREENS";
    static constexpr std::size_t kMaxLineBytes = 4096;

    PanelScriptSocket(EmulatedMicroControllers& controllers, PanelScriptHost& host, std::string path, PanelScriptRunner::Options options);
    ~PanelScriptSocket() override;

    // Makes the socket and starts serving. False, with `error` set, when the
    // path is too long, names something that is not a socket, is served by
    // another process, or the socket cannot be made.
    bool Open(std::string& error);
    // Stops serving and removes the socket.
    void Close();
    const std::string& GetPath() const { return mPath; }
    // Where `save` writes its pictures.
    const std::string& GetScreenFolder() const { return mScreenFolder; }

    // A socket at the path `TOVIKSYNTH_PANEL_SOCKET` gives, serving `host`
    // on `controllers`, already open; nothing when the variable is unset or
    // empty. With the instrument's controllers, or when the socket cannot be
    // made, it says why on stderr ("ERROR: ...") and gives nothing.
    static std::unique_ptr<PanelScriptSocket> FromEnvironment(MicroControllers& controllers, PanelScriptHost& host,
                                                              const std::function<const char*(const char*)>& lookup = {});

protected:
    void Run() override;
    void OnStopRequested() override;

private:
    void Serve(int connection);
    bool Answer(int connection, const std::string& line);

    const std::string mScreenFolder;
    PanelScriptRunner mRunner;
    const std::string mPath;
    int mListener = -1;
    int mWake[2] = {-1, -1};
    // The socket file this server made (removed only while it is that file).
    dev_t mDevice = 0;
    ino_t mInode = 0;
};

} // namespace Quorvane::TovikPi
