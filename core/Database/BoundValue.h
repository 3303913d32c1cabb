#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Quorvane {

// One value bound to a "?" placeholder of a statement: null, a 64-bit
// integer, a double, a text (any bytes, NUL included: its length travels with
// it) or a blob. The value is copied into the statement when it runs, so it
// need not outlive the call.
class BoundValue {
public:
    using Blob = std::vector<unsigned char>;
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

    BoundValue() = default;
    BoundValue(std::nullptr_t) {}
    BoundValue(int value) : mValue(static_cast<std::int64_t>(value)) {}
    BoundValue(long value) : mValue(static_cast<std::int64_t>(value)) {}
    BoundValue(long long value) : mValue(static_cast<std::int64_t>(value)) {}
    BoundValue(double value) : mValue(value) {}
    BoundValue(std::string value) : mValue(std::move(value)) {}
    BoundValue(const char* value) : mValue(std::string(value)) {}
    BoundValue(Blob value) : mValue(std::move(value)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(mValue); }
    const Storage& Get() const { return mValue; }

    // The value as it would stand in SQL text: NULL, the decimal integer, the
    // shortest round-tripping double, a text between single quotes with every
    // single quote doubled, or a blob as X'..' in upper-case hexadecimal.
    // For display and logs only: statements never run this text.
    std::string GetDisplayText() const;

    bool operator==(const BoundValue& other) const = default;

private:
    Storage mValue;
};

} // namespace Quorvane
