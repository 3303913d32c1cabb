#include "MIDI/SerialPortSpeed.h"

// The kernel's termios2 interface; it cannot share a unit with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace Quorvane {

bool SetSerialPortSpeed(int fd, unsigned baud)
{
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baud;
    settings.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &settings) != 0)
        return false;
    struct termios2 check {};
    if (ioctl(fd, TCGETS2, &check) != 0)
        return false;
    // A driver may round to the nearest rate its clock divider can make.
    const unsigned actual = check.c_ospeed;
    const unsigned deviation = actual > baud ? actual - baud : baud - actual;
    return deviation <= baud / 50;
}

} // namespace Quorvane
