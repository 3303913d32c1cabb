/*
 * Gives byte-wise access to a serial terminal through a non-blocking descriptor that the port
 * object owns and closes. Open and Adopt are the two ways in, and both put the line into raw mode
 * through MakeRaw. Read and Write try the system call first and use poll only when the descriptor
 * has nothing to give or no room, which is how they bound their waiting.
 */
#include "platform/Microcontroller/PosixSerialPort.h"

#include "MIDI/SerialPortSpeed.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Quorvane::TovikPi {

namespace {

// cfmakeraw turns off echo, line editing and character translation and selects 8 data bits. CLOCAL
// ignores the modem control lines, and clearing PARODD makes PARENB mean even parity.
bool MakeRaw(int fd, ByteStream::Parity parity)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~(CSTOPB | CRTSCTS | PARODD);
    if (parity == ByteStream::Parity::kEven) {
        settings.c_cflag |= PARENB;
        settings.c_iflag |= INPCK;
    } else {
        settings.c_cflag &= ~PARENB;
        settings.c_iflag &= ~INPCK;
    }
    // With both at 0, a read returns at once with what has arrived, possibly nothing, so a result
    // of 0 does not mean end of file.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

} // namespace

std::unique_ptr<PosixSerialPort> PosixSerialPort::Open(const std::string& path, unsigned baud, Parity parity, std::string& error)
{
    // O_NOCTTY keeps the device from becoming the process's controlling terminal. O_NONBLOCK also
    // keeps open itself from waiting for a carrier, as CLOCAL is not set yet.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }
    if (!isatty(fd)) {
        error = "\"" + path + "\" is not a terminal";
        ::close(fd);
        return nullptr;
    }
    // From here the port owns the descriptor, so the failure return below closes it without an
    // explicit call.
    std::unique_ptr<PosixSerialPort> port(new PosixSerialPort(fd, path));
    if (!port->SetLineSettings(baud, parity)) {
        error = "cannot set the line settings of \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }
    return port;
}

// Takes over an open descriptor, which the port closes in its destructor. The result of MakeRaw is
// not checked, so a descriptor that is not a terminal is adopted too, and the speed is left as it
// is.
std::unique_ptr<PosixSerialPort> PosixSerialPort::Adopt(int fd, const std::string& name)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    MakeRaw(fd, Parity::kNone);
    return std::unique_ptr<PosixSerialPort>(new PosixSerialPort(fd, name));
}

PosixSerialPort::PosixSerialPort(int fd, std::string name)
    : mFd(fd)
    , mName(std::move(name))
{
}

PosixSerialPort::~PosixSerialPort()
{
    if (mFd >= 0)
        ::close(mFd);
}

bool PosixSerialPort::SetLineSettings(unsigned baud, Parity parity)
{
    if (!MakeRaw(mFd, parity))
        return false;
    // A pseudo-terminal has no line speed; any rate is fine there.
    SetSerialPortSpeed(mFd, baud);
    return true;
}

// Sends all bytes or returns false, in which case some may already have gone out. The one-second
// limit applies to each wait for room, not to the whole call, so a long block on a slow line may
// take longer.
bool PosixSerialPort::Write(const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(mFd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd descriptor{mFd, POLLOUT, 0};
            if (::poll(&descriptor, 1, 1000) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Returns the number of bytes read, 0 when nothing came in time, or -1 when the port failed or was
// hung up during the wait.
int PosixSerialPort::Read(std::uint8_t* out, std::size_t capacity, int timeoutMs)
{
    for (;;) {
        const ssize_t got = ::read(mFd, out, capacity);
        if (got > 0)
            return static_cast<int>(got);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (timeoutMs <= 0)
            return 0;
        pollfd descriptor{mFd, POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        if ((descriptor.revents & (POLLERR | POLLNVAL)) != 0)
            return -1;
        // A hang-up with data still waiting is not reported yet: the remaining bytes are read
        // first.
        if ((descriptor.revents & POLLIN) == 0 && (descriptor.revents & POLLHUP) != 0)
            return -1;
        timeoutMs = 0;  // data is there; the next read takes it
    }
}

void PosixSerialPort::DiscardInput()
{
    // Drops only what was received and not yet read; output still being sent is untouched.
    tcflush(mFd, TCIFLUSH);
}

} // namespace Quorvane::TovikPi
