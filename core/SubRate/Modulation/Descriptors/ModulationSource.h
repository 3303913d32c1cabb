#pragma once

namespace Quorvane {

// A source of modulation values that modulations and the modulation matrix
// refer to, named for display. Sources are long-lived objects (many are
// static) and are not copied.
class ModulationSource {
public:
    // `name` is not copied: the text must outlive the source.
    explicit ModulationSource(const char* name) : mName(name) {}
    virtual ~ModulationSource() = default;

    ModulationSource(const ModulationSource&) = delete;
    ModulationSource& operator=(const ModulationSource&) = delete;

    const char* GetName() const { return mName; }

private:
    const char* mName;
};

} // namespace Quorvane
