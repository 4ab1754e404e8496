// The numeric side of SData: storage, reads and writes through a double, type changes with range and
// fraction checks, copies between types, equality and raw access to the four value bytes.
#include "data/SData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

// The exported signatures use `char` for the signed 8-bit type.
static_assert(std::is_signed_v<char>, "SData needs a signed char");
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "TD_FLOAT holds an IEEE 754 single-precision number");
// Host code compiled against the header relies on this layout: four value bytes, the tag, the last error.
static_assert(sizeof(TD_TYPE) == 4 && sizeof(SDATA_ERR) == 4 && sizeof(SData) == 12,
              "the field layout of SData is part of the exported interface");

namespace {

struct TypeTraits {
    int width;
    double min;
    double max;
};

constexpr double kFloatMax = std::numeric_limits<float>::max();

// Indexed by tag; a tag outside the table answers like TD_NONE.
constexpr TypeTraits kTypeTable[] = {
    {-1, 0, 0},                     // TD_NONE
    {1, -128, 127},                 // TD_CHAR
    {1, 0, 1},                      // TD_BOOL
    {1, 0, 255},                    // TD_BYTE
    {2, -32768, 32767},             // TD_SHORT
    {2, 0, 65535},                  // TD_WORD
    {4, -2147483648.0, 2147483647}, // TD_LONG
    {4, 0, 4294967295.0},           // TD_DWORD
    {4, -kFloatMax, kFloatMax},     // TD_FLOAT
    {1, 0, 255},                    // TD_HEX8
    {2, 0, 65535},                  // TD_HEX16
    {4, 0, 4294967295.0},           // TD_HEX32
};
constexpr int kTagCount = static_cast<int>(std::size(kTypeTable));

const TypeTraits& TraitsOf(TD_TYPE tag) {
    return tag >= 0 && tag < kTagCount ? kTypeTable[tag] : kTypeTable[TD_NONE];
}

bool IsTyped(TD_TYPE tag) {
    return tag > TD_NONE && tag < kTagCount;
}

// The value area is little-endian whatever the host.
std::uint32_t LoadBits(const unsigned char* area, int width) {
    std::uint32_t bits = 0;
    for (int i = 0; i < width; ++i)
        bits |= static_cast<std::uint32_t>(area[i]) << (8 * i);
    return bits;
}

void StoreBits(unsigned char* area, std::uint32_t bits, int width) {
    for (int i = 0; i < width; ++i)
        area[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float FloatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t BitsFromFloat(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Truncation toward zero; a value no 64-bit integer holds (not a number, magnitude 2^63 or more) gives 0
// instead of the undefined conversion.
std::int64_t TruncateToInt64(double value) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!(std::fabs(value) < kTwoTo63)) return 0;
    return static_cast<std::int64_t>(value);
}

std::uint32_t Low32Bits(double value) {
    return static_cast<std::uint32_t>(TruncateToInt64(value));
}

bool ReadAsDouble(const unsigned char* area, TD_TYPE tag, double& value) {
    switch (tag) {
    case TD_CHAR:
        value = static_cast<std::int8_t>(area[0]);
        return true;
    case TD_BOOL:
    case TD_BYTE:
    case TD_HEX8:
        value = area[0];
        return true;
    case TD_SHORT:
        value = static_cast<std::int16_t>(LoadBits(area, 2));
        return true;
    case TD_WORD:
    case TD_HEX16:
        value = LoadBits(area, 2);
        return true;
    case TD_LONG:
        value = static_cast<std::int32_t>(LoadBits(area, 4));
        return true;
    case TD_DWORD:
    case TD_HEX32:
        value = LoadBits(area, 4);
        return true;
    case TD_FLOAT:
        value = FloatFromBits(LoadBits(area, 4));
        return true;
    default:
        return false;
    }
}

// Clamps to the type's limits; a number that is not one ends at the maximum.
SDATA_ERR Clamp(double& value, const TypeTraits& traits) {
    SDATA_ERR outcome = SD_OK;
    if (traits.min > value) {
        value = traits.min;
        outcome = SD_ERR_MIN;
    }
    if (!(value <= traits.max)) {
        value = traits.max;
        outcome = SD_ERR_MAX;
    }
    return outcome;
}

// Stores a number that already lies within the tag's limits; only the type's own bytes are written.
void StoreNumber(unsigned char* area, TD_TYPE tag, double value) {
    if (!IsTyped(tag)) return;
    if (tag == TD_BOOL)
        area[0] = value != 0 ? 1 : 0;
    else if (tag == TD_FLOAT)
        StoreBits(area, BitsFromFloat(static_cast<float>(value)), 4);
    else
        StoreBits(area, Low32Bits(value), TraitsOf(tag).width);
}

double ValueOrZero(const SData& data) {
    double value = 0;
    data.GetData(value);
    return value;
}

} // namespace

SData::SData() : m_value{}, m_type(TD_NONE), m_error(SD_OK) {}

SData::SData(SData& other) : m_value{}, m_type(other.m_type), m_error(SD_OK) {
    std::copy_n(other.m_value, sizeof m_value, m_value);
}

SData::SData(char value) : SData() {
    *this = value;
}
SData::SData(bool value) : SData() {
    *this = value;
}
SData::SData(unsigned char value) : SData() {
    *this = value;
}
SData::SData(short value) : SData() {
    *this = value;
}
SData::SData(unsigned short value) : SData() {
    *this = value;
}
SData::SData(long value) : SData() {
    *this = value;
}
SData::SData(unsigned long value) : SData() {
    *this = value;
}
SData::SData(float value) : SData() {
    *this = value;
}

SData& SData::operator=(const SData& other) {
    std::copy_n(other.m_value, sizeof m_value, m_value);
    m_type = other.m_type;
    return *this;
}

SData& SData::operator=(char value) {
    StoreBits(m_value, static_cast<unsigned char>(value), 1);
    m_type = TD_CHAR;
    return *this;
}

SData& SData::operator=(bool value) {
    m_value[0] = value ? 1 : 0;
    m_type = TD_BOOL;
    return *this;
}

SData& SData::operator=(unsigned char value) {
    StoreBits(m_value, value, 1);
    m_type = TD_BYTE;
    return *this;
}

SData& SData::operator=(short value) {
    StoreBits(m_value, static_cast<std::uint16_t>(value), 2);
    m_type = TD_SHORT;
    return *this;
}

SData& SData::operator=(unsigned short value) {
    StoreBits(m_value, value, 2);
    m_type = TD_WORD;
    return *this;
}

// Where long is 64 bits wide only its low 32 bits are a value of this type.
SData& SData::operator=(long value) {
    StoreBits(m_value, static_cast<std::uint32_t>(value), 4);
    m_type = TD_LONG;
    return *this;
}

SData& SData::operator=(unsigned long value) {
    StoreBits(m_value, static_cast<std::uint32_t>(value), 4);
    m_type = TD_DWORD;
    return *this;
}

SData& SData::operator=(float value) {
    StoreBits(m_value, BitsFromFloat(value), 4);
    m_type = TD_FLOAT;
    return *this;
}

TD_TYPE SData::GetType() const {
    return m_type;
}

int SData::GetDataLen() const {
    return TraitsOf(m_type).width;
}

double SData::LimMin() {
    return TraitsOf(m_type).min;
}

double SData::LimMax() {
    return TraitsOf(m_type).max;
}

void SData::GetData(double& value) const {
    ReadAsDouble(m_value, m_type, value);
}

// The narrow reads: the signed and the unsigned output of one width receive the same bits.
void SData::GetData(char& value) const {
    value = static_cast<char>(TruncateToInt64(ValueOrZero(*this)));
}

void SData::GetData(unsigned char& value) const {
    value = static_cast<unsigned char>(TruncateToInt64(ValueOrZero(*this)));
}

void SData::GetData(short& value) const {
    value = static_cast<short>(TruncateToInt64(ValueOrZero(*this)));
}

void SData::GetData(unsigned short& value) const {
    value = static_cast<unsigned short>(TruncateToInt64(ValueOrZero(*this)));
}

void SData::GetData(long& value) const {
    value = static_cast<std::int32_t>(Low32Bits(ValueOrZero(*this)));
}

void SData::GetData(unsigned long& value) const {
    value = Low32Bits(ValueOrZero(*this));
}

void SData::GetData(float& value) const {
    value = static_cast<float>(ValueOrZero(*this));
}

void SData::GetData(bool& value) const {
    const double number = ValueOrZero(*this);
    value = !std::isnan(number) && number != 0;
}

void SData::SetData(double* value) {
    m_error = Clamp(*value, TraitsOf(m_type));
    StoreNumber(m_value, m_type, *value);
}

SDATA_ERR SData::SetType(TD_TYPE type) {
    // An untyped value holds no number to convert: it simply takes the tag.
    if (!IsTyped(m_type)) {
        m_type = type;
        m_error = SD_OK;
        return m_error;
    }
    // A typed value never becomes untyped, and a tag outside the table would make it so.
    if (!IsTyped(type)) {
        m_error = SD_ERR_TYPE;
        return m_error;
    }
    double value = ValueOrZero(*this);
    m_type = type;
    m_error = Clamp(value, TraitsOf(type));
    const double magnitude = std::fabs(value);
    if (type != TD_FLOAT && std::floor(magnitude) != magnitude) m_error = SD_ERR_FRACTION;
    StoreNumber(m_value, type, value);
    return m_error;
}

SDATA_ERR SData::CopyValue(const SData& source) {
    if (m_type == TD_NONE) {
        *this = source;
        return SD_OK;
    }
    if (!IsTyped(m_type) || !IsTyped(source.m_type)) return SD_ERR_TYPE;
    const double value = ValueOrZero(source);
    if (m_type == TD_FLOAT) {
        if (!(value <= kFloatMax)) return SD_ERR_MAX;
        // The lower bound is judged on the rounded number: only an infinity lies below it.
        const float rounded = static_cast<float>(value);
        if (static_cast<double>(rounded) < -kFloatMax) return SD_ERR_MIN;
        StoreBits(m_value, BitsFromFloat(rounded), 4);
        return SD_OK;
    }
    const TypeTraits& traits = TraitsOf(m_type);
    if (!(value <= traits.max)) return SD_ERR_MAX;
    if (value < traits.min) return SD_ERR_MIN;
    if (source.m_type == TD_FLOAT || TraitsOf(source.m_type).width < traits.width) {
        // A narrower source arrives as its value, extended over all four bytes.
        StoreBits(m_value, Low32Bits(value), 4);
    } else {
        std::copy_n(source.m_value, sizeof m_value, m_value);
    }
    return SD_OK;
}

int SData::operator==(const SData& other) {
    return m_type == other.m_type && std::memcmp(m_value, other.m_value, sizeof m_value) == 0 ? 1 : 0;
}

const void* SData::GetBuffer() {
    return m_value;
}

void SData::BufferGet(char* bytes) const {
    std::memcpy(bytes, m_value, sizeof m_value);
}

void SData::BufferSet(const char* bytes) {
    std::memcpy(m_value, bytes, sizeof m_value);
}

void SData::GetData(void* bytes) const {
    const int width = GetDataLen();
    if (width > 0) std::memcpy(bytes, m_value, static_cast<std::size_t>(width));
}

void SData::SetData(void* bytes) {
    const int width = GetDataLen();
    if (width > 0) std::memcpy(m_value, bytes, static_cast<std::size_t>(width));
}

SDATA_ERR SData::LastError() {
    return m_error;
}

void SData::ClearErr() {
    m_error = SD_OK;
}
