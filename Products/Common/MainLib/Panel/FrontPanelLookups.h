#pragma once

namespace Quorvane {
class Object;
namespace CommonProduct {
class DataTypeTable;
}
}

namespace Quorvane::CommonPanel {

class FrontPanel;

// The product's table of sound-database object types (the sound browser's
// pages look types up by its index); the family's table without a product.
const CommonProduct::DataTypeTable& GetProductTypeInfoTable(const FrontPanel& panel);

// The content of the voice's modulator `index`: its "Modulators" child at
// that index, then "Object"; null when the voice or a step is missing.
Object* GetVoiceModulatorObject(Object* voice, int index);

} // namespace Quorvane::CommonPanel
