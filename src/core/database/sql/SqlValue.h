#pragma once
// One value that goes into or comes out of the SQL layer, and the error that layer raises.
#include "rtl/Exception.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kord {

// Raised for every failure of the SQL layer; the message is the database server's own text.
class ESqlError : public Exception {
public:
    explicit ESqlError(const std::string& message, bool damaged = false)
        : Exception(message), FDamaged(damaged) {}
    // What the statement read is damaged or gone: a file's pages that do not read as a database
    // (SQLite), data or an index found corrupt, or a table or schema missing (PostgreSQL).
    bool IsDamaged() const { return FDamaged; }

private:
    bool FDamaged;
};

// The database server could not be reached.
extern const char* const SDatabaseUnreachable;

// Raw bytes; the same type as TByteArray of the class registry.
using TSqlBlob = std::vector<uint8_t>;

enum TSqlValueKind : uint8_t {
    vkNull,
    vkInteger,
    vkDouble,
    vkText,
    vkBlob
};

// NULL, a 64-bit integer, a double, UTF-8 text or raw bytes. Integers of every width travel as int64_t;
// unsigned 64-bit values above INT64_MAX wrap (the object model stores none).
class TSqlValue {
public:
    TSqlValue() noexcept = default;
    TSqlValue(std::nullptr_t) noexcept {}
    template <std::integral T>
    TSqlValue(T value) noexcept : FValue(static_cast<int64_t>(value)) {}
    template <std::floating_point T>
    TSqlValue(T value) noexcept : FValue(static_cast<double>(value)) {}
    TSqlValue(std::string value) noexcept : FValue(std::move(value)) {}
    TSqlValue(std::string_view value) : FValue(std::string(value)) {}
    TSqlValue(const char* value) {
        if (value) FValue = std::string(value);
    }
    TSqlValue(TSqlBlob value) noexcept : FValue(std::move(value)) {}

    // The same value, shown as "********" wherever a statement's parameters are traced.
    static TSqlValue Secret(TSqlValue value) noexcept {
        value.FSecret = true;
        return value;
    }

    TSqlValueKind Kind() const noexcept { return static_cast<TSqlValueKind>(FValue.index()); }
    bool IsNull() const noexcept { return Kind() == vkNull; }
    bool IsSecret() const noexcept { return FSecret; }

    // Reading NULL gives 0, 0.0, "" or no bytes; any other kind than the one asked for raises ESqlError,
    // except that AsDouble also reads an integer.
    int64_t AsInt64() const;
    double AsDouble() const;
    const std::string& AsText() const;
    const TSqlBlob& AsBlob() const;

    // The text form for traces: NULL, the number, the text, or the bytes in hex (long ones cut short).
    std::string ToString() const;

    // Same kind and same content; doubles compare bit for bit, so -0.0 differs from 0.0. Secrecy is
    // not part of the value.
    friend bool operator==(const TSqlValue& a, const TSqlValue& b) noexcept;

private:
    std::variant<std::monostate, int64_t, double, std::string, TSqlBlob> FValue;
    bool FSecret = false;
};

// The values of $1, $2, ... in order.
using TSqlParams = std::vector<TSqlValue>;

// The same values to bind, one for one, their secrecy included (a secret is kept out of traces).
bool SameBinding(const TSqlParams& a, const TSqlParams& b) noexcept;

} // namespace kord
