/*
 * Keeps the open MIDI ports in step with what the sources list, and reads their input on one
 * thread. ScanLocked compares each source's ports with the open ones, closes those that are gone
 * and opens new ones, which join or leave the group accordingly. RunInput polls for wake-ups,
 * source changes and device input, lets the devices read, and scans when the interval is over, a
 * rescan was requested or a source saw a change. Sources and open ports are shared under a
 * recursive mutex.
 */
#include "MIDI/MidiDeviceManager.h"

#include "MIDI/AlsaRawMidiDeviceSource.h"
#include "MIDI/SerialMidiDeviceSource.h"
#include "System/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Quorvane {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// Connects the thread to the manager. A stop request must also call Wake, because the poll in
// RunInput may otherwise sleep until the next scan is due.
class MidiDeviceManager::InputThread : public Thread {
public:
    explicit InputThread(MidiDeviceManager& manager)
        : Thread(kThreadName), mManager(manager)
    {
    }

    // Stops here and not in the base destructor: by then the overrides that the running thread
    // calls would already be gone.
    ~InputThread() override { Stop(kDefaultStopTimeoutMs); }

protected:
    void OnThreadStart() override
    {
        if (mManager.mOnThreadStart)
            mManager.mOnThreadStart();
    }
    void Run() override { mManager.RunInput(*this); }
    void OnThreadExit() override
    {
        if (mManager.mOnThreadExit)
            mManager.mOnThreadExit();
    }
    void OnStopRequested() override { mManager.Wake(); }

private:
    MidiDeviceManager& mManager;
};

MidiDeviceManager::MidiDeviceManager(MidiDeviceGroup& group, MidiPortSelection selection)
    : mGroup(group), mSelection(std::move(selection))
{
    // Nonblocking, so that reading a counter of 0 returns at once. If eventfd fails, the
    // descriptor is negative: Wake does nothing and poll ignores the entry, so requests are
    // noticed when the wait ends.
    mWakeDescriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MidiDeviceManager::~MidiDeviceManager()
{
    // The thread polls the wake descriptor, so it is stopped before the descriptor is closed.
    Stop();
    if (mWakeDescriptor >= 0)
        ::close(mWakeDescriptor);
}

void MidiDeviceManager::AddSource(std::unique_ptr<MidiDeviceSource> source)
{
    if (!source)
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mSources.push_back(std::move(source));
}

void MidiDeviceManager::AddSystemSources()
{
    AddSource(std::make_unique<AlsaRawMidiDeviceSource>());
    AddSource(std::make_unique<SerialMidiDeviceSource>());
}

void MidiDeviceManager::SetRescanInterval(int milliseconds)
{
    // The lower limit of 10 ms keeps 0 or a negative value from making the thread scan without
    // pause. RunInput reads the interval when it sets the next scan time, so a wait already begun
    // keeps its length.
    mRescanIntervalMs.store(std::max(milliseconds, 10), std::memory_order_relaxed);
}

void MidiDeviceManager::SetThreadHooks(std::function<void()> onThreadStart, std::function<void()> onThreadExit)
{
    // Stored without a lock although the input thread's callbacks read them, so they have to be
    // set before Start.
    mOnThreadStart = std::move(onThreadStart);
    mOnThreadExit = std::move(onThreadExit);
}

bool MidiDeviceManager::Start()
{
    if (IsRunning())
        return true;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        // The first scan runs on the calling thread, so ports already present are opened before
        // the input thread begins to poll.
        ScanLocked();
        if (!mSelection.IsOmni() && !mSelectedPortListed)
                std::printf("MIDI port \"%s\" is not present; it is opened when it appears\n",
                            mSelection.GetArgument().c_str());
    }
    mThread = std::make_unique<InputThread>(*this);
    if (!mThread->Start()) {
        std::fprintf(stderr, "ERROR: cannot start the thread \"%s\"\n", kThreadName);
        mThread.reset();
        return false;
    }
    return true;
}

void MidiDeviceManager::Stop()
{
    if (mThread) {
        // mMutex is not held while waiting here, because RunInput takes it in every round and
        // could not reach its stop check. The ports are closed afterwards.
        mThread->Stop(Thread::kDefaultStopTimeoutMs);
        mThread.reset();
    }
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    CloseAllLocked();
}

bool MidiDeviceManager::IsRunning() const
{
    return mThread && mThread->IsRunning();
}

void MidiDeviceManager::Rescan()
{
    if (IsRunning()) {
        // The flag is set before the wake-up, so the round it triggers finds the request. The scan
        // then happens on the input thread, possibly after this call has returned.
        mRescanRequested.store(true, std::memory_order_release);
        Wake();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    ScanLocked();
}

std::vector<std::string> MidiDeviceManager::GetOpenPortIds() const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    std::vector<std::string> ids;
    ids.reserve(mOpenPorts.size());
    for (const auto& entry : mOpenPorts)
        ids.push_back(entry.first);
    return ids;
}

void MidiDeviceManager::Wake()
{
    if (mWakeDescriptor >= 0) {
        // An eventfd adds up what is written, so several wake-ups before the next read merge into
        // one.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(mWakeDescriptor, &one, sizeof(one));
    }
}

// The caller holds mMutex. Sources are handled in the order they were added.
void MidiDeviceManager::ScanLocked()
{
    for (std::size_t index = 0; index < mSources.size(); ++index) {
        MidiDeviceSource& source = *mSources[index];
        std::vector<MidiPortInfo> ports = source.ListPorts();
        // A port that the selection rejects counts as not listed: it is not opened, and if it is
        // open it is closed below.
        std::erase_if(ports, [&](const MidiPortInfo& port) { return !mSelection.Matches(port); });
        if (std::any_of(ports.begin(), ports.end(), [](const MidiPortInfo& port) { return port.selectable; }))
            mSelectedPortListed = true;

        // Ports of this source that are gone.
        std::vector<std::string> gone;
        // Ids are collected first and closed after the loop, because ClosePortLocked erases from
        // mOpenPorts and would invalidate the iterator. The index check keeps this source's list
        // from closing ports that belong to another source.
        for (const auto& entry : mOpenPorts) {
            const std::string& id = entry.first;
            if (entry.second.source == index
                && std::none_of(ports.begin(), ports.end(), [&](const MidiPortInfo& port) { return port.id == id; }))
                gone.push_back(id);
        }
        for (const auto& id : gone)
            ClosePortLocked(id, "removed");
        for (auto it = mReportedFailures.begin(); it != mReportedFailures.end();) {
            const std::string& id = *it;
            const bool listed =
                std::any_of(ports.begin(), ports.end(), [&](const MidiPortInfo& port) { return port.id == id; });
            it = listed ? std::next(it) : mReportedFailures.erase(it);
        }

        // Ports that appeared.
        for (const MidiPortInfo& port : ports) {
            // Ids are looked up across the sources, so whichever source opened an id first keeps
            // it.
            if (mOpenPorts.count(port.id) != 0)
                continue;
            std::string error;
            std::shared_ptr<MidiDevice> device = source.OpenPort(port, error);
            if (!device) {
                if (mReportedFailures.insert(port.id).second)
                    std::fprintf(stderr, "ERROR: cannot open MIDI port \"%s\" (%s): %s\n", port.name.c_str(),
                                 port.id.c_str(), error.c_str());
                continue;
            }
            // The device must carry the listed id, since ClosePortLocked uses that id to remove it
            // from the group.
            if (device->GetPortId() != port.id || !mGroup.AddDevice(device)) {
                std::fprintf(stderr, "ERROR: MIDI port \"%s\" (%s) is already in \"%s\"\n", port.name.c_str(),
                             port.id.c_str(), mGroup.GetName().c_str());
                continue;
            }
            mReportedFailures.erase(port.id);
            // The index still names the same source after later AddSource calls, as they append at
            // the end.
            mOpenPorts[port.id] = OpenPort{device, index};
            std::printf("MIDI port \"%s\" (%s) opened\n", port.name.c_str(), port.id.c_str());
        }
    }
}

// The id is a copy because CloseAllLocked passes a key of mOpenPorts, which the erase below
// destroys while the id is still needed. An id that is not open is ignored.
void MidiDeviceManager::ClosePortLocked(std::string id, const char* why)
{
    const auto it = mOpenPorts.find(id);
    if (it == mOpenPorts.end())
        return;
    // Holds the device past both removals, as its name is printed after them.
    std::shared_ptr<MidiDevice> device = it->second.device;
    mOpenPorts.erase(it);
    mGroup.RemoveDevice(id);
    std::printf("MIDI port \"%s\" (%s) %s\n", device->GetName().c_str(), id.c_str(), why);
    // The device closes when the last holder lets go of it.
}

void MidiDeviceManager::CloseAllLocked()
{
    // Begins at the front again each time, since closing erases the entry.
    while (!mOpenPorts.empty())
        ClosePortLocked(mOpenPorts.begin()->first, "closed");
}

// Each round gathers the descriptors under mMutex, polls without it so that other calls are not
// held up, and handles the results under it again. The array holds the wake descriptor, then the
// change descriptors, then the devices: with one change descriptor and a device that fills two,
// these are index 0, 1, and 2 to 3.
void MidiDeviceManager::RunInput(InputThread& thread)
{
    struct PolledDevice {
        std::string id;
        // A reference of its own keeps the device alive if the port is closed between the poll and
        // its handling.
        std::shared_ptr<MidiDevice> device;
        std::size_t first = 0;
        int count = 0;
    };
    std::vector<struct pollfd> descriptors;
    std::vector<PolledDevice> polled;
    std::vector<std::size_t> sourceOfDescriptor;

    auto nextScan = Clock::now() + std::chrono::milliseconds(mRescanIntervalMs.load(std::memory_order_relaxed));
    while (!thread.ShouldStop()) {
        descriptors.clear();
        polled.clear();
        sourceOfDescriptor.clear();
        descriptors.push_back({mWakeDescriptor, POLLIN, 0});
        {
            std::lock_guard<std::recursive_mutex> lock(mMutex);
            for (std::size_t index = 0; index < mSources.size(); ++index) {
                const int change = mSources[index]->GetChangeDescriptor();
                if (change >= 0) {
                    descriptors.push_back({change, POLLIN, 0});
                    // Entry i here belongs to descriptor 1 + i, which relies on the change
                    // descriptors following the wake descriptor directly.
                    sourceOfDescriptor.push_back(index);
                }
            }
            for (const auto& [id, open] : mOpenPorts) {
                const int wanted = open.device->GetPollDescriptorCount();
                if (wanted <= 0)
                    continue;
                const std::size_t first = descriptors.size();
                // Makes room for the wanted number, then cuts back to what was filled: with 3
                // wanted and 2 filled, the array ends at first + 2 and no unfilled entry is
                // polled.
                descriptors.resize(first + static_cast<std::size_t>(wanted));
                const int filled = open.device->FillPollDescriptors(&descriptors[first], wanted);
                descriptors.resize(first + static_cast<std::size_t>(std::max(filled, 0)));
                if (filled > 0)
                    polled.push_back({id, open.device, first, filled});
            }
        }

        const auto now = Clock::now();
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextScan - now).count();
        // A scan that is overdue gives a negative wait; it is raised to 0 so that poll returns at
        // once, as a negative timeout would wait without limit.
        const int result = ::poll(descriptors.data(), descriptors.size(), static_cast<int>(std::max<long long>(wait, 0)));
        // A poll interrupted by a signal goes on with the round, so a due scan still happens.
        // After other errors the pause keeps a lasting failure from spinning.
        if (result < 0 && errno != EINTR) {
            std::fprintf(stderr, "ERROR: MIDI input poll failed\n");
            Thread::SleepMilliseconds(100);
            continue;
        }
        if (thread.ShouldStop())
            break;

        bool scan = Clock::now() >= nextScan;
        if (descriptors[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // The read resets the counter; left unread, it would make every following poll return
            // at once.
            [[maybe_unused]] const ssize_t got = ::read(mWakeDescriptor, &count, sizeof(count));
        }
        // Checked after the wake-up is read: a request that arrives later writes the counter again
        // and ends the next poll, so it is not lost.
        if (mRescanRequested.exchange(false, std::memory_order_acq_rel))
            scan = true;

        std::lock_guard<std::recursive_mutex> lock(mMutex);
        bool changed = false;
        for (std::size_t i = 0; i < sourceOfDescriptor.size(); ++i) {
            if (descriptors[1 + i].revents & POLLIN) {
                mSources[sourceOfDescriptor[i]]->ConsumeChange();
                changed = true;
            }
        }
        for (PolledDevice& entry : polled) {
            const bool anyEvent = std::any_of(descriptors.begin() + static_cast<std::ptrdiff_t>(entry.first),
                                              descriptors.begin() + static_cast<std::ptrdiff_t>(entry.first + entry.count),
                                              [](const struct pollfd& d) { return d.revents != 0; });
            // The port may have been closed since the poll list was built.
            if (!anyEvent || mOpenPorts.count(entry.id) == 0)
                continue;
            // The device delivers its messages with mMutex held; as the mutex is recursive, a
            // listener on this thread can still call GetOpenPortIds.
            if (!entry.device->HandlePollEvents(&descriptors[entry.first], entry.count))
                ClosePortLocked(entry.id, "failed and was closed");
        }
        if (scan || changed) {
            ScanLocked();
            // After a change the next scan follows kSettleDelayMs later instead of after the usual
            // interval, which gives a port that could not be opened yet another try. Each further
            // change starts that delay anew.
            nextScan = Clock::now() + std::chrono::milliseconds(changed ? kSettleDelayMs : mRescanIntervalMs.load(std::memory_order_relaxed));
        }
    }
}

} // namespace Quorvane
