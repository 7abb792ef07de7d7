/*
 * Reads, prints and compares the variant inside a TSqlValue. The As readers try the stored
 * alternative first, then answer NULL with a zero or empty result, and otherwise raise through
 * RaiseKind, which names the kind found. ToString hides secrets, and SameBinding adds secrecy to
 * the equality that operator== defines.
 */
#include "core/database/sql/SqlValue.h"
#include "rtl/HexText.h"

#include <algorithm>
#include <bit>
#include <charconv>

namespace kord {

const char* const SDatabaseUnreachable = "Database unreachable: %s";

namespace {

const char* KindName(TSqlValueKind kind) {
    switch (kind) {
    case vkNull:
        return "NULL";
    case vkInteger:
        return "an integer";
    case vkDouble:
        return "a double";
    case vkText:
        return "text";
    case vkBlob:
        return "bytes";
    }
    return "a value";
}

[[noreturn]] void RaiseKind(TSqlValueKind actual, const char* wanted) {
    throw ESqlError(std::string("The value is ") + KindName(actual) + ", not " + wanted);
}

// Long byte values are cut in traces; their length is enough to recognise them.
constexpr std::size_t TracedBlobBytes = 32;

} // namespace

int64_t TSqlValue::AsInt64() const {
    if (auto v = std::get_if<int64_t>(&FValue)) return *v;
    if (IsNull()) return 0;
    RaiseKind(Kind(), "an integer");
}

double TSqlValue::AsDouble() const {
    if (auto v = std::get_if<double>(&FValue)) return *v;
    // Integers beyond 2^53 may round: 9007199254740993 reads as 9007199254740992.
    if (auto v = std::get_if<int64_t>(&FValue)) return static_cast<double>(*v);
    if (IsNull()) return 0.0;
    RaiseKind(Kind(), "a double");
}

const std::string& TSqlValue::AsText() const {
    // Static, because the returned reference must outlive the call.
    static const std::string empty;
    if (auto v = std::get_if<std::string>(&FValue)) return *v;
    if (IsNull()) return empty;
    RaiseKind(Kind(), "text");
}

const TSqlBlob& TSqlValue::AsBlob() const {
    static const TSqlBlob empty;
    if (auto v = std::get_if<TSqlBlob>(&FValue)) return *v;
    if (IsNull()) return empty;
    RaiseKind(Kind(), "bytes");
}

std::string TSqlValue::ToString() const {
    // Tested before the kind, so even a secret NULL shows only the stars.
    if (FSecret) return "********";
    switch (Kind()) {
    case vkNull:
        return "NULL";
    case vkInteger:
        return std::to_string(std::get<int64_t>(FValue));
    case vkDouble: {
        // The shortest text that reads back as the same double.
        char buffer[32];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(FValue));
        return std::string(buffer, ec == std::errc() ? end : buffer);
    }
    case vkText:
        return std::get<std::string>(FValue);
    case vkBlob: {
        const auto& bytes = std::get<TSqlBlob>(FValue);
        // A 40-byte value gives the hex of its first 32 bytes and "... (40 bytes)"; one of exactly
        // 32 is shown whole.
        std::string text = "0x" + HexEncode(std::span(bytes).first(std::min(bytes.size(), TracedBlobBytes)));
        if (bytes.size() > TracedBlobBytes) text += "... (" + std::to_string(bytes.size()) + " bytes)";
        return text;
    }
    }
    return {};
}

bool operator==(const TSqlValue& a, const TSqlValue& b) noexcept {
    // Comparing bits also makes a NaN equal to a NaN of the same bits, which the variant's own
    // comparison would deny.
    if (a.Kind() == vkDouble && b.Kind() == vkDouble)
        return std::bit_cast<uint64_t>(std::get<double>(a.FValue)) ==
               std::bit_cast<uint64_t>(std::get<double>(b.FValue));
    // Different alternatives are unequal, so integer 1 differs from double 1.0; two NULLs are
    // equal, unlike in SQL.
    return a.FValue == b.FValue;
}

bool SameBinding(const TSqlParams& a, const TSqlParams& b) noexcept {
    // Given both ends, std::equal also rejects lists of different lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TSqlValue& x, const TSqlValue& y) {
        return x == y && x.IsSecret() == y.IsSecret();
    });
}

} // namespace kord
