#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Storage/Uuid.h"

namespace ZarnProtocolMessage {
class Value;
}

namespace Quorvane {

// The one value type of the object interface: null, a 32- or 64-bit
// integer, a float, a text or a UUID, told apart by a one-byte tag.
//
// A text of up to kMaxShortStringLength bytes is held inline (tag
// SHORT_STRING); a longer one on the heap (tag LONG_STRING), owned by the
// value and deep-copied with it. Which of the two a text gets depends only on
// its length. Texts are zero-terminated: an embedded zero ends the text.
//
// Values of different tags are never equal (INT 1 differs from INT64 1), and
// numbers compare by their bits (the floats 0.0 and -0.0 differ, a NaN
// equals the same NaN); see operator==.
//
// Not thread-safe; a value is copied, not shared, between threads.
class ParameterValue {
public:
    enum Type : std::uint8_t {
        NONE = 0,
        INT = 1,
        INT64 = 2,
        FLOAT = 3,
        SHORT_STRING = 4,
        LONG_STRING = 5,
        UUID = 6,
    };

    static constexpr std::size_t kPayloadSize = 56;
    static constexpr std::size_t kMaxShortStringLength = kPayloadSize - 1;

    ParameterValue() { mPayload.int32 = 0; }
    explicit ParameterValue(std::int32_t value) { SetInt(value); }
    explicit ParameterValue(std::int64_t value) { SetInt64(value); }
    explicit ParameterValue(float value) { SetFloat(value); }
    explicit ParameterValue(const char* text) { SetString(text); }
    explicit ParameterValue(const std::string& text) { SetString(text); }
    explicit ParameterValue(const Uuid& uuid) { SetUuid(uuid); }

    ParameterValue(const ParameterValue& other) { CopyFrom(other); }
    ParameterValue(ParameterValue&& other) noexcept;
    ParameterValue& operator=(const ParameterValue& other);
    ParameterValue& operator=(ParameterValue&& other) noexcept;
    ~ParameterValue() { FreeText(); }

    Type GetType() const { return mType; }
    bool IsNull() const { return mType == NONE; }
    bool IsString() const { return mType == SHORT_STRING || mType == LONG_STRING; }

    // Back to the null value.
    void Clear();
    void SetInt(std::int32_t value);
    void SetInt64(std::int64_t value);
    void SetFloat(float value);
    // A null pointer sets the empty text.
    void SetString(const char* text);
    // The text up to its first zero byte, if any.
    void SetString(const std::string& text) { SetString(text.c_str()); }
    void SetUuid(const Uuid& uuid);

    // The stored UUID for tag UUID, else the null UUID (no conversion; see
    // GetAsUuid).
    Uuid GetUuid() const;
    // The text for the two text tags, else the empty text. Valid until the
    // value is next changed or destroyed.
    const char* GetString() const;

    // Conversions:
    //   from       GetAsInt            GetAsInt64          GetAsFloat      ToString       GetAsUuid
    //   NONE       0                   0                   0               "<null>"       null
    //   INT        the value           the value           as float        "%d"           null
    //   INT64      low 32 bits         the value           as float        "%ld"          null
    //   FLOAT      toward zero         toward zero         the value       "%f"           null
    //   text       parsed integer      parsed integer      parsed decimal  the text       parsed UUID
    //   UUID       0                   0                   0               UUID text      the UUID
    // Texts are parsed as TryParseInteger / TryParseDecimal / Uuid::TryParse
    // read them; a text that does not parse gives 0 or the null UUID. A float
    // outside the integer range saturates and a NaN gives 0.
    std::int32_t GetAsInt() const;
    std::int64_t GetAsInt64() const;
    float GetAsFloat() const;
    std::string ToString() const;
    Uuid GetAsUuid() const;

    // This value converted to `type` by the table above (a text keeps tag
    // SHORT_STRING or LONG_STRING by its length, whichever of the two is
    // asked for); an unknown type gives the null value.
    ParameterValue ConvertedTo(int type) const;

    // The stored form: NONE sets null_value 0, the numbers their fields, both
    // texts string_value, UUID the 16 bytes of uuid_value.
    void ToMessage(ZarnProtocolMessage::Value& message) const;
    // Reads the stored form back. uuid_value gives tag UUID in every case:
    // the null UUID unless it holds exactly 16 bytes. null_value or no field
    // gives the null value.
    void FromMessage(const ZarnProtocolMessage::Value& message);
    // FromMessage, then ConvertedTo(type).
    void FromMessageAs(const ZarnProtocolMessage::Value& message, int type);

    friend bool operator==(const ParameterValue& a, const ParameterValue& b);
    friend bool operator!=(const ParameterValue& a, const ParameterValue& b) { return !(a == b); }

private:
    void FreeText();
    void CopyFrom(const ParameterValue& other);
    void SetNumberTag(Type type);

    union Payload {
        std::int32_t int32;
        std::int64_t int64;
        float float32;
        char text[kPayloadSize];
        char* heapText;
        Uuid::Bytes::value_type uuid[Uuid::kSize];
    };

    Payload mPayload;
    Type mType = NONE;
};

static_assert(sizeof(ParameterValue) == 64, "a value is its 56-byte payload and its tag, padded to 8 bytes");

} // namespace Quorvane
