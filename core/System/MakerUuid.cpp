/*
 * Builds 16-byte identifiers from a fixed prefix, a kind and a number, writing the bytes by shifts
 * so that the result does not depend on the host's byte order.
 */
#include "System/MakerUuid.h"

namespace Quorvane {

namespace {

void PutLittleEndian(std::array<std::uint8_t, 16>& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::array<std::uint8_t, 16> MakeMakerUuid(std::uint32_t kind, std::uint32_t number)
{
    // The unnamed elements start as zero, which supplies bytes 4 to 7.
    std::array<std::uint8_t, 16> bytes{'Z', 'a', 'r', 'n'};
    PutLittleEndian(bytes, 8, kind << 8);
    PutLittleEndian(bytes, 12, number);
    return bytes;
}

std::array<std::uint8_t, 16> MakeMakerUuid(std::uint32_t number)
{
    return MakeMakerUuid(8, number);
}

} // namespace Quorvane
