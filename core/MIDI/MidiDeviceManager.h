#pragma once

#include "MIDI/MidiDeviceGroup.h"
#include "MIDI/MidiDeviceSource.h"
#include "MIDI/MidiPortSelection.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Quorvane {

// Keeps a MidiDeviceGroup ("External MIDI") in step with the MIDI ports that
// are present: at Start, and whenever a source reports a change or the
// rescan interval has passed, every source is listed; ports that appeared
// (and that the port selection takes) are opened and added to the group,
// ports that disappeared are removed from it and closed, and a port whose
// input fails (unplugged mid-stream) is removed at once and reopened by a
// later scan if it is still listed.
//
// While started, the "MIDI Input" thread does all of this and reads every
// open port, so port input reaches the group's listeners on that thread;
// the audio threads are never involved. Not started, Rescan runs on the
// caller (tests drive hot-plug that way). The group must outlive the
// manager.
class MidiDeviceManager {
public:
    static constexpr const char* kThreadName = "MIDI Input";
    static constexpr int kDefaultRescanIntervalMs = 2000;
    // After a source reports a change the ports are listed at once and once
    // more this much later, when permissions of new device nodes are set.
    static constexpr int kSettleDelayMs = 500;

    explicit MidiDeviceManager(MidiDeviceGroup& group, MidiPortSelection selection = MidiPortSelection());
    ~MidiDeviceManager();

    MidiDeviceManager(const MidiDeviceManager&) = delete;
    MidiDeviceManager& operator=(const MidiDeviceManager&) = delete;

    // Adds a kind of port to watch. Before Start.
    void AddSource(std::unique_ptr<MidiDeviceSource> source);
    // Adds the instrument's sources: ALSA raw MIDI with the virtual port, and
    // the serial MIDI port.
    void AddSystemSources();

    void SetRescanInterval(int milliseconds);

    // Functions the "MIDI Input" thread calls on itself when it starts and
    // before it ends (the engine installs its thread-locals). Before Start.
    void SetThreadHooks(std::function<void()> onThreadStart, std::function<void()> onThreadExit);

    // Lists the ports once on the calling thread, then starts the thread.
    // Prints a line when the selection names no port that is present.
    bool Start();
    // Stops the thread and closes every port this manager opened (each is
    // removed from the group first).
    void Stop();
    bool IsRunning() const;

    // Lists the ports now (not started) or asks the thread to (started).
    void Rescan();

    const MidiPortSelection& GetSelection() const { return mSelection; }
    std::vector<std::string> GetOpenPortIds() const;

private:
    class InputThread;
    struct OpenPort {
        std::shared_ptr<MidiDevice> device;
        std::size_t source = 0;
    };

    void RunInput(InputThread& thread);
    void ScanLocked();
    void ClosePortLocked(std::string id, const char* why);
    void CloseAllLocked();
    void Wake();

    MidiDeviceGroup& mGroup;
    const MidiPortSelection mSelection;
    std::atomic<int> mRescanIntervalMs{kDefaultRescanIntervalMs};
    std::function<void()> mOnThreadStart;
    std::function<void()> mOnThreadExit;

    // Sources and open ports; held while scanning and reading, so listener
    // callbacks run with it held (it is recursive for callbacks that ask the
    // manager for its ports).
    mutable std::recursive_mutex mMutex;
    std::vector<std::unique_ptr<MidiDeviceSource>> mSources;
    std::map<std::string, OpenPort> mOpenPorts;
    std::set<std::string> mReportedFailures;  // open errors already printed
    bool mSelectedPortListed = false;         // a selectable port passed the selection

    int mWakeDescriptor = -1;
    std::atomic<bool> mRescanRequested{false};
    std::unique_ptr<InputThread> mThread;
};

} // namespace Quorvane
