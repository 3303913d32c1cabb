#pragma once

#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"

namespace Quorvane::Tessal8 {

// The instrument's kinds of stored objects: the common table with the master
// lane writable, the value lanes' additional types set, and the wave
// sequence, sample lane and gate lane added.
class Tessal8DataTypeTable : public CommonProduct::DataTypeTable {
public:
    Tessal8DataTypeTable();
};

// The product's table, built on first use (before any thread but the
// starting one asks) and never changed afterwards.
const CommonProduct::DataTypeTable& GetDataTypeTable();

} // namespace Quorvane::Tessal8
