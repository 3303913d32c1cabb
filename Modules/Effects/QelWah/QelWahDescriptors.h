#pragma once

#include "Effects/QelWah/QelWahEffect.pb.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {
namespace QelWahParameterDescriptors {

// "QEL Wah Type": "W470", "W471", stored as QelWahEffect.Type 0 and 1
// (TYPE_JW20, TYPE_JW21); another stored number reads as "W471".
// Modulatable.
class TypeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::QelWahEffect_Type, int, 2, 1> {
    public:
        StorageConverter()
            : TableMappingStorageConverter(
                  {ZarnProtocolMessage::QelWahEffect_Type_TYPE_JW20, ZarnProtocolMessage::QelWahEffect_Type_TYPE_JW21})
        {
        }
    };

    TypeParameterDescriptor();

private:
    StorageConverter mStorageConverter;
};

// "QEL Wah Mode": "Manual", "Auto", stored as QelWahEffect.Mode 0 and 1;
// another stored number reads as "Auto". Modulatable.
class ModeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::QelWahEffect_Mode, int, 2, 1> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::QelWahEffect_Mode_MODE_MANUAL,
                                            ZarnProtocolMessage::QelWahEffect_Mode_MODE_AUTO})
        {
        }
    };

    ModeParameterDescriptor();

private:
    StorageConverter mStorageConverter;
};

// "QEL Wah Auto Polarity": "Up", "Down", stored as QelWahEffect.AutoPolarity
// 0 and 1; another stored number reads as "Up". Modulatable.
class AutoPolarityParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::QelWahEffect_AutoPolarity, int, 2, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::QelWahEffect_AutoPolarity_AUTO_POLARITY_UP,
                                            ZarnProtocolMessage::QelWahEffect_AutoPolarity_AUTO_POLARITY_DOWN})
        {
        }
    };

    AutoPolarityParameterDescriptor();

private:
    StorageConverter mStorageConverter;
};

} // namespace QelWahParameterDescriptors

// The QEL Wah's descriptors, in the order the unit builds them.
struct QelWahDescriptors {
    QelWahParameterDescriptors::TypeParameterDescriptor type;
    QelWahParameterDescriptors::ModeParameterDescriptor mode;
    QelWahParameterDescriptors::AutoPolarityParameterDescriptor autoPolarity;
};

const QelWahDescriptors& GetQelWahDescriptors();

} // namespace Quorvane
