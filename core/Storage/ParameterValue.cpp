/*
 * Stores one tagged value and converts it between number, text, UUID and protobuf form. The tag
 * says which payload member is live, and LONG_STRING is the one tag whose payload owns memory. The
 * setters therefore go through FreeText before they overwrite the payload; copying reuses the
 * setters, while moving takes over the payload with its pointer. ConvertedTo builds a new value
 * from the GetAs functions and ToString, and FromMessageAs chains FromMessage with it.
 */
#include "Storage/ParameterValue.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "Parameter/Value.pb.h"
#include "Storage/NumberText.h"

namespace Quorvane {

namespace {

// Drops the fraction and saturates at the limits, since casting an out-of-range float is
// undefined. For int32 the upper limit becomes 2147483648.0 as a float, so 3e9 gives 2147483647,
// while 2147483520, the largest float below it, still goes through the cast.
template <class Int>
Int TruncateToInteger(float value)
{
    // A NaN fails both range comparisons below and would reach the cast, so it has to be caught
    // first.
    if (std::isnan(value))
        return 0;
    // Both limits of the integer types are powers of two (minus one), so the
    // float comparisons are exact.
    if (value >= static_cast<float>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    if (value <= static_cast<float>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

} // namespace

// Takes over the whole payload, including a heap pointer, and leaves the source null so that its
// destructor does not free the same text.
ParameterValue::ParameterValue(ParameterValue&& other) noexcept : mPayload(other.mPayload), mType(other.mType)
{
    other.mType = NONE;
    other.mPayload.int32 = 0;
}

ParameterValue& ParameterValue::operator=(const ParameterValue& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

ParameterValue& ParameterValue::operator=(ParameterValue&& other) noexcept
{
    if (this != &other) {
        // The old heap text must go before its pointer is overwritten; the self-check above keeps
        // a value from freeing the text it is about to take.
        FreeText();
        mPayload = other.mPayload;
        mType = other.mType;
        other.mType = NONE;
        other.mPayload.int32 = 0;
    }
    return *this;
}

// Falls back to null after freeing, so a second call finds nothing to free. With any other tag
// nothing changes.
void ParameterValue::FreeText()
{
    if (mType == LONG_STRING) {
        delete[] mPayload.heapText;
        mType = NONE;
        mPayload.int32 = 0;
    }
}

// Copies through the setters, so a long text gets its own heap block. The copy constructor relies
// on the default tag NONE, with which FreeText leaves the still unset payload alone.
void ParameterValue::CopyFrom(const ParameterValue& other)
{
    switch (other.mType) {
    case INT:
        SetInt(other.mPayload.int32);
        break;
    case INT64:
        SetInt64(other.mPayload.int64);
        break;
    case FLOAT:
        SetFloat(other.mPayload.float32);
        break;
    case SHORT_STRING:
    case LONG_STRING:
        SetString(other.GetString());
        break;
    case UUID:
        SetUuid(other.GetUuid());
        break;
    default:
        Clear();
        break;
    }
}

void ParameterValue::SetNumberTag(Type type)
{
    FreeText();
    mType = type;
}

void ParameterValue::Clear()
{
    FreeText();
    mType = NONE;
    mPayload.int32 = 0;
}

void ParameterValue::SetInt(std::int32_t value)
{
    SetNumberTag(INT);
    mPayload.int32 = value;
}

void ParameterValue::SetInt64(std::int64_t value)
{
    SetNumberTag(INT64);
    mPayload.int64 = value;
}

void ParameterValue::SetFloat(float value)
{
    SetNumberTag(FLOAT);
    mPayload.float32 = value;
}

void ParameterValue::SetString(const char* text)
{
    if (text == nullptr)
        text = "";
    // A text of 55 bytes still fits inline with its terminator; 56 bytes go to the heap.
    const std::size_t length = std::strlen(text);
    if (length <= kMaxShortStringLength) {
        // The source may be this value's own text: copy before freeing.
        char copy[kPayloadSize];
        std::memcpy(copy, text, length + 1);
        FreeText();
        std::memcpy(mPayload.text, copy, length + 1);
        mType = SHORT_STRING;
    } else {
        // Allocate and copy before freeing: the source may lie in this value's own heap text, and
        // if new throws, the old value is still intact.
        char* heapText = new char[length + 1];
        std::memcpy(heapText, text, length + 1);
        FreeText();
        mPayload.heapText = heapText;
        mType = LONG_STRING;
    }
}

void ParameterValue::SetUuid(const Uuid& uuid)
{
    FreeText();
    std::memcpy(mPayload.uuid, uuid.GetBytes().data(), Uuid::kSize);
    mType = UUID;
}

Uuid ParameterValue::GetUuid() const
{
    if (mType != UUID)
        return Uuid();
    Uuid::Bytes bytes;
    std::memcpy(bytes.data(), mPayload.uuid, Uuid::kSize);
    return Uuid(bytes);
}

const char* ParameterValue::GetString() const
{
    switch (mType) {
    case SHORT_STRING:
        return mPayload.text;
    case LONG_STRING:
        return mPayload.heapText;
    default:
        return "";
    }
}

std::int32_t ParameterValue::GetAsInt() const
{
    switch (mType) {
    case INT:
        return mPayload.int32;
    case INT64:
        // Keeps the low 32 bits and reads them as signed: 4294967301 (2^32 + 5) gives 5 and
        // 4294967295 gives -1. Unlike the float case, this wraps instead of saturating.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(mPayload.int64 & 0xFFFFFFFF));
    case FLOAT:
        return TruncateToInteger<std::int32_t>(mPayload.float32);
    case SHORT_STRING:
    case LONG_STRING: {
        std::int32_t value = 0;
        return TryParseInteger(GetString(), value) ? value : 0;
    }
    default:
        return 0;
    }
}

std::int64_t ParameterValue::GetAsInt64() const
{
    switch (mType) {
    case INT:
        return mPayload.int32;
    case INT64:
        return mPayload.int64;
    case FLOAT:
        return TruncateToInteger<std::int64_t>(mPayload.float32);
    case SHORT_STRING:
    case LONG_STRING: {
        std::int64_t value = 0;
        return TryParseInteger(GetString(), value) ? value : 0;
    }
    default:
        return 0;
    }
}

float ParameterValue::GetAsFloat() const
{
    switch (mType) {
    case INT:
        return static_cast<float>(mPayload.int32);
    case INT64:
        return static_cast<float>(mPayload.int64);
    case FLOAT:
        return mPayload.float32;
    case SHORT_STRING:
    case LONG_STRING: {
        double value = 0.0;
        return TryParseDecimal(GetString(), value) ? static_cast<float>(value) : 0.0f;
    }
    default:
        return 0.0f;
    }
}

std::string ParameterValue::ToString() const
{
    // Large enough for "%f" of the largest float (39 integer digits).
    char buffer[64];
    switch (mType) {
    case INT:
        std::snprintf(buffer, sizeof buffer, "%" PRId32, mPayload.int32);
        return buffer;
    case INT64:
        std::snprintf(buffer, sizeof buffer, "%" PRId64, mPayload.int64);
        return buffer;
    case FLOAT:
        // Six decimals: 1.5 becomes 1.500000 and 0.0000001 becomes 0.000000, so a float may lose
        // digits on its way through text.
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(mPayload.float32));
        return buffer;
    case SHORT_STRING:
    case LONG_STRING:
        return GetString();
    case UUID:
        return GetUuid().ToString();
    default:
        return "<null>";
    }
}

Uuid ParameterValue::GetAsUuid() const
{
    switch (mType) {
    case SHORT_STRING:
    case LONG_STRING:
        return Uuid::Parse(GetString());
    case UUID:
        return GetUuid();
    default:
        return Uuid();
    }
}

// Stores the answer in a fresh value, so this one is unchanged. Null converted to text becomes the
// six characters of "<null>", not an empty text.
ParameterValue ParameterValue::ConvertedTo(int type) const
{
    ParameterValue result;
    switch (type) {
    case INT:
        result.SetInt(GetAsInt());
        break;
    case INT64:
        result.SetInt64(GetAsInt64());
        break;
    case FLOAT:
        result.SetFloat(GetAsFloat());
        break;
    case SHORT_STRING:
    case LONG_STRING:
        result.SetString(ToString());
        break;
    case UUID:
        result.SetUuid(GetAsUuid());
        break;
    default:
        break;
    }
    return result;
}

void ParameterValue::ToMessage(ZarnProtocolMessage::Value& message) const
{
    switch (mType) {
    case INT:
        message.set_int_value(mPayload.int32);
        break;
    case INT64:
        message.set_int_64_value(mPayload.int64);
        break;
    case FLOAT:
        message.set_float_value(mPayload.float32);
        break;
    case SHORT_STRING:
    case LONG_STRING:
        message.set_string_value(GetString());
        break;
    case UUID:
        message.set_uuid_value(GetUuid().ToBuffer());
        break;
    default:
        message.set_null_value(0);
        break;
    }
}

// Goes by the field that is set, not by the current tag; the setter it calls frees an old heap
// text.
void ParameterValue::FromMessage(const ZarnProtocolMessage::Value& message)
{
    using Message = ZarnProtocolMessage::Value;
    switch (message.value_type_case()) {
    case Message::kIntValue:
        SetInt(message.int_value());
        break;
    case Message::kInt64Value:
        SetInt64(message.int_64_value());
        break;
    case Message::kFloatValue:
        SetFloat(message.float_value());
        break;
    case Message::kStringValue:
        SetString(message.string_value());
        break;
    case Message::kUuidValue:
        SetUuid(Uuid::FromBuffer(message.uuid_value()));
        break;
    default:
        Clear();
        break;
    }
}

// The field is read with its own type first and converted afterwards: a float field 2.7 read as
// INT gives 2.
void ParameterValue::FromMessageAs(const ZarnProtocolMessage::Value& message, int type)
{
    FromMessage(message);
    *this = ConvertedTo(type);
}

bool operator==(const ParameterValue& a, const ParameterValue& b)
{
    if (a.mType != b.mType)
        return false;
    switch (a.mType) {
    case ParameterValue::INT:
    case ParameterValue::FLOAT:
        // Compares just the bytes of the live member, because the rest of the 56-byte payload may
        // hold leftovers of an earlier value.
        return std::memcmp(&a.mPayload, &b.mPayload, 4) == 0;
    case ParameterValue::INT64:
        return std::memcmp(&a.mPayload, &b.mPayload, 8) == 0;
    case ParameterValue::SHORT_STRING:
    case ParameterValue::LONG_STRING:
        return std::strcmp(a.GetString(), b.GetString()) == 0;
    case ParameterValue::UUID:
        return std::memcmp(a.mPayload.uuid, b.mPayload.uuid, Uuid::kSize) == 0;
    default:
        return true;
    }
}

} // namespace Quorvane
