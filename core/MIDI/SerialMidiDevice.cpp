/*
 * Runs a MIDI port over a serial line, with input and output on separate paths. Open prepares the
 * terminal, builds the device and starts its output thread. SendMessage only appends bytes to a
 * queue under a mutex; RunOutput, on the output thread, takes the queue and writes it to the
 * descriptor. Input is driven by a poll loop that calls FillPollDescriptors and HandlePollEvents,
 * which feeds the parser. Both paths share the descriptor and the failed flag, and once that flag
 * is set sending is refused and HandlePollEvents returns false.
 */
#include "MIDI/SerialMidiDevice.h"

#include "MIDI/SerialPortSpeed.h"
#include "System/SystemPaths.h"
#include "System/Thread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace Quorvane {

namespace {

// Bounds each wait for a full line, because notifying mOutputReady does not wake poll(); a stop
// request is noticed after 100 ms at the latest.
constexpr int kOutputPollMs = 100;

std::string SystemError(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

class SerialMidiDevice::OutputThread : public Thread {
public:
    explicit OutputThread(SerialMidiDevice& device)
        : Thread(kOutputThreadName), mDevice(device)
    {
    }

    // Stops here and not in the base destructor, because by then the overrides below and mDevice
    // would be gone.
    ~OutputThread() override { Stop(kDefaultStopTimeoutMs); }

protected:
    void Run() override { mDevice.RunOutput(*this); }
    void OnStopRequested() override { mDevice.WakeOutput(); }

private:
    SerialMidiDevice& mDevice;
};

std::string SerialMidiDevice::MakePortId(const std::string& systemPath)
{
    return "serial:" + systemPath;
}

std::shared_ptr<SerialMidiDevice> SerialMidiDevice::Open(const std::string& systemPath, std::string& error,
                                                         const std::string& name)
{
    const std::string path = SystemPaths::Map(systemPath);
    // O_NONBLOCK keeps write() from holding the output thread on a full line, and O_NOCTTY keeps
    // the port from becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(("cannot open " + path).c_str(), errno);
        return nullptr;
    }
    if (!::isatty(fd)) {
        error = path + " is not a terminal";
        ::close(fd);
        return nullptr;
    }

    struct termios settings {};
    if (::tcgetattr(fd, &settings) != 0) {
        error = SystemError(("cannot read the settings of " + path).c_str(), errno);
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver; the next line turns
    // off hardware flow control, the second stop bit and parity.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        error = SystemError(("cannot set raw mode on " + path).c_str(), errno);
        ::close(fd);
        return nullptr;
    }
    // A refused speed does not fail Open; the device keeps the result in mMidiSpeed.
    const bool midiSpeed = SetSerialPortSpeed(fd, kBaudRate);
    if (!midiSpeed)
        std::fprintf(stderr, "SerialMidiDevice: %s does not take %u baud; its speed is left as it is\n", path.c_str(),
                     kBaudRate);
    ::tcflush(fd, TCIOFLUSH);

    // From here the device owns fd and its destructor closes it, so the failure path below has no
    // close of its own. The port id comes from the unmapped systemPath, while path is what was
    // really opened.
    std::shared_ptr<SerialMidiDevice> device(new SerialMidiDevice(systemPath, name, fd, path, midiSpeed));
    if (!device->mOutputThread->Start()) {
        error = "cannot start the thread \"" + std::string(kOutputThreadName) + "\"";
        return nullptr;
    }
    return device;
}

// Creates the thread object without starting it; Open starts it after construction, so RunOutput
// cannot meet members that are not yet initialised.
SerialMidiDevice::SerialMidiDevice(const std::string& systemPath, const std::string& name, int fd,
                                   std::string devicePath, bool midiSpeed)
    : MidiDevice(MakePortId(systemPath), name, true, true),
      mFd(fd),
      mDevicePath(std::move(devicePath)),
      mMidiSpeed(midiSpeed),
      mParser([this](const MidiMessage& message) { DeliverMessage(message); }),
      mOutputThread(std::make_unique<OutputThread>(*this))
{
    mOutputQueue.reserve(256);
}

SerialMidiDevice::~SerialMidiDevice()
{
    {
        std::lock_guard<std::mutex> lock(mOutputMutex);
        mOutputStopping = true;
    }
    mOutputReady.notify_all();
    mOutputThread->Stop(Thread::kDefaultStopTimeoutMs);
    // The thread object must be gone before the descriptor is closed, since RunOutput writes to
    // mFd and the system may give the same number to another file.
    mOutputThread.reset();
    ::close(mFd);
}

bool SerialMidiDevice::SendMessage(const MidiMessage& message)
{
    if (message.IsEmpty() || HasFailed())
        return false;
    {
        std::lock_guard<std::mutex> lock(mOutputMutex);
        // A message is queued whole or not at all, so a full queue never leaves half of one on the
        // line. Bytes already taken by RunOutput do not count towards the limit.
        if (mOutputStopping || mOutputQueue.size() + message.GetSize() > kMaxQueuedBytes)
            return false;
        mOutputQueue.insert(mOutputQueue.end(), message.GetData(), message.GetData() + message.GetSize());
    }
    mOutputReady.notify_one();
    // True means queued, not written; a later write error shows up only through the failed flag.
    return true;
}

std::size_t SerialMidiDevice::GetQueuedByteCount() const
{
    std::lock_guard<std::mutex> lock(mOutputMutex);
    return mOutputQueue.size();
}

void SerialMidiDevice::WakeOutput()
{
    {
        std::lock_guard<std::mutex> lock(mOutputMutex);
        // Set under the mutex so that the change cannot slip between RunOutput's check of the
        // condition and its sleep, which would lose the wake-up.
        mOutputStopping = true;
    }
    mOutputReady.notify_all();
}

void SerialMidiDevice::RunOutput(OutputThread& thread)
{
    std::vector<std::uint8_t> pending;
    pending.reserve(256);
    while (!thread.ShouldStop()) {
        {
            std::unique_lock<std::mutex> lock(mOutputMutex);
            mOutputReady.wait(lock, [&] { return mOutputStopping || !mOutputQueue.empty(); });
            // An empty queue after the wait means that a stop was asked for; bytes still queued
            // are taken first.
            if (mOutputQueue.empty())
                break;
            // Swapping empties the queue in one step and lets both vectors reuse their capacity,
            // and the slow writing below runs without the lock, so SendMessage is not held up by
            // the line.
            pending.swap(mOutputQueue);
        }
        std::size_t written = 0;
        while (written < pending.size() && !thread.ShouldStop()) {
            const ssize_t result = ::write(mFd, pending.data() + written, pending.size() - written);
            if (result > 0) {
                written += static_cast<std::size_t>(result);
                continue;
            }
            if (result < 0 && errno == EINTR)
                continue;
            // Only a real error ends the thread. A full line falls through to the poll below,
            // which waits until more can be written.
            if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                std::fprintf(stderr, "ERROR: SerialMidiDevice: writing %s failed: %s\n", mDevicePath.c_str(),
                             std::strerror(errno));
                // The next HandlePollEvents call sees this flag and returns false, which is how
                // the input side learns of a failed write.
                mFailed.store(true, std::memory_order_release);
                std::lock_guard<std::mutex> lock(mOutputMutex);
                mOutputQueue.clear();
                return;
            }
            struct pollfd descriptor {mFd, POLLOUT, 0};
            ::poll(&descriptor, 1, kOutputPollMs);
        }
        pending.clear();
    }
}

int SerialMidiDevice::FillPollDescriptors(struct pollfd* descriptors, int space)
{
    if (space < 1)
        return 0;
    descriptors[0].fd = mFd;
    descriptors[0].events = POLLIN;
    descriptors[0].revents = 0;
    return 1;
}

bool SerialMidiDevice::HandlePollEvents(struct pollfd* descriptors, int count)
{
    // With no descriptor to look at, the answer is simply whether the device still works.
    if (count < 1 || HasFailed())
        return !HasFailed();
    const short events = descriptors[0].revents;
    if (events & POLLNVAL) {
        mFailed.store(true, std::memory_order_release);
        return false;
    }
    if (!(events & (POLLIN | POLLERR | POLLHUP)))
        return true;

    std::uint8_t buffer[256];
    for (;;) {
        const ssize_t result = ::read(mFd, buffer, sizeof(buffer));
        if (result > 0) {
            mParser.Parse(buffer, static_cast<std::size_t>(result));
            if (static_cast<std::size_t>(result) < sizeof(buffer))
                break;
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file or a read error: the line is gone (a pseudo-terminal
        // whose other side closed, an unplugged adapter).
        std::fprintf(stderr, "SerialMidiDevice: %s closed: %s\n", mDevicePath.c_str(),
                     result == 0 ? "end of input" : std::strerror(errno));
        mFailed.store(true, std::memory_order_release);
        return false;
    }
    // A hang-up reported together with POLLIN does not fail the device yet, as input may still be
    // waiting; without POLLIN it does.
    if ((events & (POLLERR | POLLHUP)) && !(events & POLLIN)) {
        mFailed.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

} // namespace Quorvane
