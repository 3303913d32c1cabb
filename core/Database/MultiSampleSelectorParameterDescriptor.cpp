/*
 * Names a multisample UUID for display by one of two routes. A maker UUID is mapped through the
 * sample bank manager to a bank key and a position, and the name comes from that bank. Any other
 * value goes to the base class. The shared instance registers its accepted data types through a
 * zero-terminated list.
 */
#include "Database/MultiSampleSelectorParameterDescriptor.h"

#include <cstdint>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/ZarnUuid.h"

namespace Quorvane {

namespace {

constexpr int kMultiSampleDataTypes[] = {ZarnProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE, 0};

} // namespace

MultiSampleSelectorParameterDescriptor& MultiSampleSelectorParameterDescriptor::GetInstance()
{
    static MultiSampleSelectorParameterDescriptor instance;
    return instance;
}

MultiSampleSelectorParameterDescriptor::MultiSampleSelectorParameterDescriptor()
    : DatabaseUuidSelectorParameterDescriptor("MultiSampleSelectorParameterDescriptor", kMultiSampleDataTypes, true)
{
}

std::string MultiSampleSelectorParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    const Uuid uuid = value.GetType() == ParameterValue::UUID ? value.GetUuid() : Uuid();
    if (!IsMakerUuid(uuid))
        return DatabaseUuidSelectorParameterDescriptor::ConvertValueToText(value);
    const SampleBankManager* manager = SampleBankManager::GetInstance();
    const ZarnUuid::Bytes r = manager->FindSampleBankUuid(ZarnUuid(uuid.GetBytes())).GetBytes();
    // The bank key packs three bytes: r[4] = 1, r[10] = 2 and r[11] = 3 give 65536 + 2 + 768 =
    // 66306.
    const std::int32_t bankKey = r[4] * 65536 + r[10] + r[11] * 256;
    // Little-endian: bytes 5, 1, 0, 0 give 261. Widening to unsigned before the shift keeps a high
    // r[15] out of the sign bit of an int.
    const std::uint32_t position = static_cast<std::uint32_t>(r[12]) | static_cast<std::uint32_t>(r[13]) << 8 |
                                   static_cast<std::uint32_t>(r[14]) << 16 | static_cast<std::uint32_t>(r[15]) << 24;
    const SampleBankBase* bank = manager->FindBank(bankKey);
    if (bank == nullptr)
        return "None";
    // Positions beyond the int range name no multisample.
    const MultiSampleBase* multiSample =
        position <= static_cast<std::uint32_t>(INT32_MAX) ? bank->GetMultiSample(static_cast<int>(position)) : nullptr;
    if (multiSample == nullptr)
        return "None";
    return std::string(multiSample->GetName());
}

} // namespace Quorvane
