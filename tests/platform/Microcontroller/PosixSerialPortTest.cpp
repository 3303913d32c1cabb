/*
 * Exercises the serial port against a pseudo-terminal pair, so no hardware is needed. The port
 * opens the slave side by its path while the test acts as the attached device on the master
 * descriptor. Bytes are checked in both directions, then a silent line, and paths that are no
 * terminal must fail with a telling error. The last test puts an emulated boot loader on a second
 * thread and flashes a whole image through the port.
 */
#include "platform/Microcontroller/PosixSerialPort.h"

#include "platform/Microcontroller/EmulatedStm32BootLoader.h"
#include "platform/Microcontroller/Stm32BootLoaderClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace Quorvane::TovikPi {
namespace {

// Owns both descriptors of the pair. An empty path is the sign that openpty failed, and the tests
// that need a terminal then skip. The slave stays open here as well, so the pair keeps an open
// slave end whatever the port does with its own descriptor.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
    }
    ~PseudoTerminal()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

TEST(PosixSerialPortTest, RawBytesBothWaysAndTimeouts)
{
    PseudoTerminal terminal;
    if (terminal.path.empty())
        GTEST_SKIP() << "no pseudo-terminals (openpty failed)";
    std::string error;
    auto port = PosixSerialPort::Open(terminal.path, 115200, ByteStream::Parity::kNone, error);
    ASSERT_NE(port, nullptr) << error;
    termios raw{};
    tcgetattr(terminal.master, &raw);
    // Raw mode keeps the line discipline from changing the data: in the usual cooked mode 0x0D
    // becomes 0x0A on input, 0x03 raises an interrupt and input is echoed back.
    cfmakeraw(&raw);
    tcsetattr(terminal.master, TCSANOW, &raw);

    const std::uint8_t out[] = {0x7F, 0x00, 0x0A, 0x0D, 0xFF, 0x03};
    ASSERT_TRUE(port->Write(out, sizeof out));
    std::uint8_t got[16] = {};
    std::size_t total = 0;
    // A read may return fewer bytes than were written, so the pieces are gathered at a growing
    // offset. The poll bounds the wait for each piece to two seconds.
    while (total < sizeof out) {
        pollfd descriptor{terminal.master, POLLIN, 0};
        ASSERT_GT(::poll(&descriptor, 1, 2000), 0);
        const ssize_t n = ::read(terminal.master, got + total, sizeof got - total);
        ASSERT_GT(n, 0);
        total += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + total), std::vector<std::uint8_t>(out, out + sizeof out));

    ASSERT_EQ(::write(terminal.master, out, sizeof out), static_cast<ssize_t>(sizeof out));
    std::uint8_t in[16] = {};
    ASSERT_TRUE(port->ReadExactly(in, sizeof out, 2000));
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + sizeof out), std::vector<std::uint8_t>(out, out + sizeof out));
    // The line is silent now: a timeout is reported as 0 bytes, not as an error.
    EXPECT_EQ(port->Read(in, sizeof in, 20), 0);
    EXPECT_TRUE(port->SetLineSettings(115200, ByteStream::Parity::kEven));
}

TEST(PosixSerialPortTest, OpeningSomethingElseFails)
{
    std::string error;
    EXPECT_EQ(PosixSerialPort::Open("/nonexistent/tty", 115200, ByteStream::Parity::kNone, error), nullptr);
    EXPECT_NE(error.find("/nonexistent/tty"), std::string::npos);
    EXPECT_EQ(PosixSerialPort::Open("/dev/null", 115200, ByteStream::Parity::kNone, error), nullptr);
    EXPECT_NE(error.find("not a terminal"), std::string::npos);
}

TEST(PosixSerialPortTest, FlashesAnEmulatedBootLoaderOverAPseudoTerminal)
{
    PseudoTerminal terminal;
    if (terminal.path.empty())
        GTEST_SKIP() << "no pseudo-terminals (openpty failed)";
    termios raw{};
    tcgetattr(terminal.master, &raw);
    cfmakeraw(&raw);
    tcsetattr(terminal.master, TCSANOW, &raw);
    EmulatedStm32BootLoader loader;
    std::atomic<bool> stop{false};
    std::thread device([&] {
        std::uint8_t buffer[512];
        std::vector<std::uint8_t> answers;
        while (!stop.load()) {
            // The short wait lets the loop look at `stop` again at least about every 10 ms when
            // the line is quiet.
            pollfd descriptor{terminal.master, POLLIN, 0};
            if (::poll(&descriptor, 1, 10) <= 0)
                continue;
            const ssize_t n = ::read(terminal.master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            answers.clear();
            for (ssize_t i = 0; i < n; ++i)
                loader.Feed(buffer[i], answers);
            if (!answers.empty() && ::write(terminal.master, answers.data(), answers.size()) < 0)
                break;
        }
    });
    std::string error;
    auto port = PosixSerialPort::Open(terminal.path, 115200, ByteStream::Parity::kNone, error);
    ASSERT_NE(port, nullptr) << error;
    std::vector<std::uint8_t> image(3000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 31 + 7);
    Stm32BootLoaderClient client(*port);
    const bool flashed = FlashStm32Image(client, image, 128 * 1024, error);
    // The thread must be joined before a failing ASSERT can leave the test, because destroying a
    // joinable std::thread ends the program. The join also makes it sound to read `loader` from
    // this thread.
    stop.store(true);
    device.join();
    ASSERT_TRUE(flashed) << error;
    EXPECT_EQ(loader.GetWrittenImage(), image);
}

} // namespace
} // namespace Quorvane::TovikPi
