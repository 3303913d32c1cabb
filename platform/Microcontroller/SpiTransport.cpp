/*
 * Sets up a Linux spidev device and exchanges bytes over it, with one ioctl for each transfer. The
 * factory configures the descriptor before it builds the object, so a transfer finds the mode and
 * speed in place. The object owns the descriptor and closes it when destroyed.
 */
#include "platform/Microcontroller/SpiTransport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Quorvane::TovikPi {

std::unique_ptr<SpidevTransport> SpidevTransport::Open(const std::string& path, std::uint32_t speedHz, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }
    std::uint8_t mode = SPI_MODE_0;
    std::uint8_t bits = 8;
    // The chain stops at the first ioctl that fails, so errno still describes that one when the
    // message is built, before close can change it.
    if (ioctl(fd, SPI_IOC_WR_MODE, &mode) < 0 || ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0 ||
        ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speedHz) < 0) {
        error = "cannot configure \"" + path + "\": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SpidevTransport>(new SpidevTransport(fd, speedHz));
}

SpidevTransport::SpidevTransport(int fd, std::uint32_t speedHz)
    : mFd(fd)
    , mSpeedHz(speedHz)
{
}

SpidevTransport::~SpidevTransport()
{
    ::close(mFd);
}

bool SpidevTransport::Transfer(const std::uint8_t* send, std::uint8_t* receive, std::size_t count)
{
    // The braces zero the fields not set below, which the driver reads too.
    spi_ioc_transfer transfer{};
    transfer.tx_buf = reinterpret_cast<std::uintptr_t>(send);
    transfer.rx_buf = reinterpret_cast<std::uintptr_t>(receive);
    transfer.len = static_cast<std::uint32_t>(count);
    transfer.speed_hz = mSpeedHz;
    transfer.bits_per_word = 8;
    return ioctl(mFd, SPI_IOC_MESSAGE(1), &transfer) >= 0;
}

} // namespace Quorvane::TovikPi
