#include "core/database/sql/PgConnection.h"

#include "core/database/sql/SqlCommandHelpers.h"
#include "rtl/HexText.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>

namespace kord {

namespace {

// Type oids of pg_type (fixed since the catalogue began).
constexpr Oid BoolOid = 16;
constexpr Oid ByteaOid = 17;
constexpr Oid NameOid = 19;
constexpr Oid Int8Oid = 20;
constexpr Oid Int2Oid = 21;
constexpr Oid Int4Oid = 23;
constexpr Oid TextOid = 25;
constexpr Oid OidOid = 26;
constexpr Oid Float4Oid = 700;
constexpr Oid Float8Oid = 701;
constexpr Oid BpcharOid = 1042;
constexpr Oid VarcharOid = 1043;
constexpr Oid NumericOid = 1700;

constexpr int BinaryFormat = 1;
constexpr int TextFormat = 0;

struct TResultClear {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using TPgResult = std::unique_ptr<PGresult, TResultClear>;

std::string ResultError(const PGresult* result, const PGconn* connection) {
    if (result)
        if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) return primary;
    std::string message = std::string(StrTrimRight(result ? PQresultErrorMessage(result) : ""));
    if (message.empty()) message = std::string(StrTrimRight(PQerrorMessage(connection)));
    if (message.empty() && result)
        message = std::string("Unexpected result ") + PQresStatus(PQresultStatus(result));
    return message.empty() ? "Unknown PostgreSQL error" : message;
}

// The server found data or an index corrupt, or the statement names a table or schema that is gone.
bool IsDamage(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) return false;
    const std::string_view code(state);
    return code == "XX001" || code == "XX002" || code == "42P01" || code == "3F000";
}

bool Succeeded(const PGresult* result) {
    if (!result) return false;
    const auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

// Rows inserted, updated or deleted; libpq also counts the rows a SELECT returned.
int64_t RowsChanged(const PGresult* result) {
    const std::string_view status = PQcmdStatus(const_cast<PGresult*>(result));
    if (!status.starts_with("INSERT") && !status.starts_with("UPDATE") && !status.starts_with("DELETE") &&
        !status.starts_with("MERGE"))
        return 0;
    const std::string_view rows = PQcmdTuples(const_cast<PGresult*>(result));
    int64_t count = 0;
    std::from_chars(rows.data(), rows.data() + rows.size(), count);
    return count;
}

// A column of a row as an integer (answered in text form); none without that row or column or
// without an integer there.
std::optional<int64_t> IntegerAt(const PGresult* result, int row, int column = 0) {
    if (PQntuples(result) <= row || PQnfields(result) <= column || PQgetisnull(result, row, column))
        return std::nullopt;
    const char* text = PQgetvalue(result, row, column);
    const char* end = text + PQgetlength(result, row, column);
    int64_t value = 0;
    const auto [stop, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The values of $1, $2, ... as libpq takes them: numbers and bytes in binary form, NULL without a
// type so that the server infers it from the statement.
class TPgParams {
public:
    explicit TPgParams(const TSqlParams& params) {
        const std::size_t count = params.size();
        Types.resize(count);
        Values.resize(count);
        Lengths.resize(count);
        Formats.resize(count, BinaryFormat);
        FNumbers.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const TSqlValue& value = params[i];
            switch (value.Kind()) {
            case vkNull:
                Formats[i] = TextFormat;
                break;
            case vkInteger:
                Number(i, Int8Oid, static_cast<uint64_t>(value.AsInt64()));
                break;
            case vkDouble:
                Number(i, Float8Oid, std::bit_cast<uint64_t>(value.AsDouble()));
                break;
            case vkText:
                Types[i] = TextOid;
                Values[i] = value.AsText().data();
                Lengths[i] = static_cast<int>(value.AsText().size());
                break;
            case vkBlob: {
                static const char none = 0;
                const TSqlBlob& bytes = value.AsBlob();
                Types[i] = ByteaOid;
                // A null pointer would send NULL.
                Values[i] = bytes.empty() ? &none : reinterpret_cast<const char*>(bytes.data());
                Lengths[i] = static_cast<int>(bytes.size());
                break;
            }
            }
        }
    }

    int Count() const { return static_cast<int>(Types.size()); }

    std::vector<Oid> Types;
    std::vector<const char*> Values;
    std::vector<int> Lengths;
    std::vector<int> Formats;

private:
    void Number(std::size_t i, Oid type, uint64_t bits) {
        for (int byte = 0; byte < 8; ++byte)
            FNumbers[i][byte] = static_cast<char>(bits >> (56 - 8 * byte));
        Types[i] = type;
        Values[i] = FNumbers[i].data();
        Lengths[i] = 8;
    }

    std::vector<std::array<char, 8>> FNumbers;
};

// Whether values of `types` may run a statement prepared for `prepared` (0 is a NULL, which fits any).
bool TypesFit(const std::vector<Oid>& types, const std::vector<Oid>& prepared) {
    if (types.size() != prepared.size()) return false;
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i] != 0 && types[i] != prepared[i]) return false;
    return true;
}

// Sends `sql` with its values, or runs the server-side statement `name` when there is one; its rows
// come in binary form when `binary`.
bool SendStatement(PGconn* connection, const std::string& name, const std::string& sql,
                   const TPgParams& values, bool binary = false) {
    const int rowFormat = binary ? BinaryFormat : TextFormat;
    return name.empty() ? PQsendQueryParams(connection, sql.c_str(), values.Count(), values.Types.data(),
                                            values.Values.data(), values.Lengths.data(),
                                            values.Formats.data(), rowFormat)
                        : PQsendQueryPrepared(connection, name.c_str(), values.Count(), values.Values.data(),
                                              values.Lengths.data(), values.Formats.data(), rowFormat);
}

// The types whose binary form the readers decode. Rows come in binary form only when every column is
// of one of these: others (dates, intervals, arrays...) have layouts of their own and come as text.
bool DecodedInBinary(Oid type) {
    switch (type) {
    case BoolOid:
    case ByteaOid:
    case NameOid:
    case Int8Oid:
    case Int2Oid:
    case Int4Oid:
    case TextOid:
    case OidOid:
    case Float4Oid:
    case Float8Oid:
    case BpcharOid:
    case VarcharOid:
    case NumericOid:
        return true;
    default:
        return false;
    }
}

bool IsTextType(Oid type) {
    return type == TextOid || type == VarcharOid || type == BpcharOid || type == NameOid;
}

bool IsIntegerType(Oid type) {
    return type == BoolOid || type == Int2Oid || type == Int4Oid || type == Int8Oid || type == OidOid;
}

// The unsigned integer in the first bytes of `bytes`, most significant first (the caller checked their
// number): a load and a byte swap, values being read by the million.
template <class TUnsigned>
TUnsigned BigEndian(std::string_view bytes) {
    TUnsigned value;
    std::memcpy(&value, bytes.data(), sizeof value);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof value == 2)
            value = __builtin_bswap16(value);
        else if constexpr (sizeof value == 4)
            value = __builtin_bswap32(value);
        else
            value = __builtin_bswap64(value);
    }
    return value;
}

// The value in binary form of a column of an integer type (bool as 0 or 1); none for a value of
// another size.
std::optional<int64_t> BinaryInteger(Oid type, std::string_view bytes) {
    switch (type) {
    case BoolOid:
        if (bytes.size() == 1) return bytes[0] ? 1 : 0;
        break;
    case Int2Oid:
        if (bytes.size() == 2) return static_cast<int16_t>(BigEndian<uint16_t>(bytes));
        break;
    case Int4Oid:
        if (bytes.size() == 4) return static_cast<int32_t>(BigEndian<uint32_t>(bytes));
        break;
    case OidOid:
        if (bytes.size() == 4) return BigEndian<uint32_t>(bytes);
        break;
    case Int8Oid:
        if (bytes.size() == 8) return static_cast<int64_t>(BigEndian<uint64_t>(bytes));
        break;
    }
    return std::nullopt;
}

// A float as the server writes it with extra_float_digits above 0: the shortest digits that read back
// exactly, in fixed notation from the decimal exponent -4 up to below `fixedBelow` (15 for float8, 6 for
// float4, as printf), else in exponent notation.
template <class TFloat>
std::string FloatText(TFloat value, int fixedBelow) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    std::array<char, 64> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string_view text(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
    const std::size_t e = text.find('e');
    int exponent = 0;
    std::from_chars(text.data() + e + 2, text.data() + text.size(), exponent);
    if (text[e + 1] == '-') exponent = -exponent;
    if (exponent < -4 || exponent >= fixedBelow) return std::string(text);
    std::string result;
    if (text.front() == '-') {
        result += '-';
        text.remove_prefix(1);
    }
    // The digits without the point: "d" or "d.ddd".
    std::string digits(1, text.front());
    if (text[1] == '.') digits.append(text.substr(2, text.find('e') - 2));
    if (exponent < 0) {
        result += "0.";
        result.append(static_cast<std::size_t>(-exponent - 1), '0');
        result += digits;
    } else if (digits.size() <= static_cast<std::size_t>(exponent) + 1) {
        result += digits;
        result.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        result.append(digits, 0, static_cast<std::size_t>(exponent) + 1);
        result += '.';
        result.append(digits, static_cast<std::size_t>(exponent) + 1);
    }
    return result;
}

// A numeric as the server writes it, from its binary form: the digit count, the weight of the first
// digit, the sign, the scale shown, then the digits in base 10000.
std::optional<std::string> NumericText(std::string_view bytes) {
    if (bytes.size() < 8) return std::nullopt;
    const auto count = static_cast<int16_t>(BigEndian<uint16_t>(bytes.substr(0, 2)));
    const auto weight = static_cast<int16_t>(BigEndian<uint16_t>(bytes.substr(2, 2)));
    const auto sign = BigEndian<uint16_t>(bytes.substr(4, 2));
    const auto scale = static_cast<int16_t>(BigEndian<uint16_t>(bytes.substr(6, 2)));
    if (count < 0 || scale < 0 || bytes.size() != 8 + 2 * static_cast<std::size_t>(count))
        return std::nullopt;
    switch (sign) {
    case 0x0000:
    case 0x4000:
        break;
    case 0xC000:
        return "NaN";
    case 0xD000:
        return "Infinity";
    case 0xF000:
        return "-Infinity";
    default:
        return std::nullopt;
    }
    auto digit = [&](int at) -> int {
        return at >= 0 && at < count ? static_cast<int16_t>(BigEndian<uint16_t>(bytes.substr(8 + 2 * at, 2)))
                                     : 0;
    };
    std::string text = sign == 0x4000 ? "-" : "";
    if (weight < 0) text += '0';
    for (int at = 0; at <= weight; ++at) {
        const std::string group = std::to_string(digit(at));
        if (at > 0) text.append(4 - std::min<std::size_t>(group.size(), 4), '0');
        text += group;
    }
    if (scale > 0) {
        text += '.';
        std::string fraction;
        for (int at = weight + 1; static_cast<int>(fraction.size()) < scale; ++at) {
            const std::string group = std::to_string(digit(at));
            fraction.append(4 - std::min<std::size_t>(group.size(), 4), '0');
            fraction += group;
        }
        text.append(fraction, 0, static_cast<std::size_t>(scale));
    }
    return text;
}

// A column's value in its binary form as the server would have written it as text; none for a type
// not decoded or a value of the wrong size.
std::optional<std::string> BinaryAsText(Oid type, std::string_view bytes) {
    switch (type) {
    case BoolOid:
        if (bytes.size() != 1) return std::nullopt;
        return bytes[0] ? "t" : "f";
    case Int2Oid:
    case Int4Oid:
    case OidOid:
    case Int8Oid:
        if (const auto value = BinaryInteger(type, bytes)) return std::to_string(*value);
        return std::nullopt;
    case Float4Oid:
        if (bytes.size() != 4) return std::nullopt;
        return FloatText(std::bit_cast<float>(BigEndian<uint32_t>(bytes)), 6);
    case Float8Oid:
        if (bytes.size() != 8) return std::nullopt;
        return FloatText(std::bit_cast<double>(BigEndian<uint64_t>(bytes)), 15);
    case NumericOid:
        return NumericText(bytes);
    case ByteaOid: {
        // As bytea_output 'hex' writes it.
        return "\\x" + HexEncode(bytes, THexLetters::Lower);
    }
    default:
        if (IsTextType(type)) return std::string(bytes);
        return std::nullopt;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void OnNotice(void*, const char* message) {
    Trace("PostgreSQL: " + std::string(StrTrimRight(message)), tlDetail);
}

} // namespace

// Rows arrive one by one in single-row mode. While the reader owns the connection it pulls them
// from the server; when another statement needs the connection it takes the rest into memory. A whole
// read takes its one answer, every row in it, as it starts.
class TPgReader : public TPgRowsReader {
public:
    TPgReader(TPgConnection& connection, std::string text, TSqlParams params, bool whole = false)
        : FConnection(&connection), FText(std::move(text)), FParams(std::move(params)), FWhole(whole) {}

    ~TPgReader() override {
        if (!FConnection) return;
        // A pipeline of its own is read to its end, so that the connection leaves it.
        if (FPipeline) {
            TakeRest();
            return;
        }
        while (PGresult* result = PQgetResult(Handle()))
            PQclear(result);
        Stop();
    }

    // The reader answers a pipeline of its own (TPgConnection::SendRead): `sent` went before its
    // statement, in a savepoint released after it when `savepoint`.
    void OwnPipeline(std::vector<TPgConnection::TDeferred> sent, bool savepoint,
                     TPgConnection::TStatementToRun statement) {
        FPipeline =
            std::make_unique<TOwnPipeline>(TOwnPipeline{std::move(sent), savepoint, std::move(statement)});
    }

    // Called right after the statement was sent: takes the connection and, unless `pending`, waits for
    // the first row (or the error, or the end). Pending, the answer is read at the first step, or when
    // another statement needs the connection.
    void Start(bool pending = false) {
        if (!FWhole) PQsetSingleRowMode(Handle());
        FConnection->StartStreaming(*this);
        if (pending) return;
        Pull();
        // Whole: one answer holds every row; the statement's end follows it.
        while (FWhole && FConnection)
            Pull();
        RaiseFailure();
    }

    void TakeRest() noexcept {
        try {
            while (FConnection)
                Pull();
        } catch (...) {
            FFailure = "Out of memory while reading rows";
            if (FConnection) {
                if (FPipeline) {
                    FConnection->ClosePipeline(false);
                    FPipeline.reset();
                } else {
                    while (PGresult* result = PQgetResult(Handle()))
                        PQclear(result);
                }
                Stop();
            }
        }
    }

    void Detach() noexcept {
        FConnection = nullptr;
        if (FFailure.empty()) FFailure = "The connection was closed";
    }

    bool Next() override {
        try {
            while (true) {
                if (FCurrent && ++FRow < PQntuples(FCurrent.get())) return true;
                if (!FResults.empty()) {
                    FCurrent = std::move(FResults.front());
                    FResults.pop_front();
                    FRow = -1;
                    continue;
                }
                FCurrent.reset();
                if (!FConnection) break;
                Pull();
            }
            RaiseFailure();
        } catch (...) {
            TraceFailedCommand(FText, FParams);
            throw;
        }
        return false;
    }

    int GetFieldCount() const override { return static_cast<int>(FNames.size()); }

    std::string GetColumnName(int index) const override {
        CheckIndex(index);
        return FNames[index];
    }

    bool IsNull(int index) const override {
        CheckRow(index);
        return PQgetisnull(FCurrent.get(), FRow, index) != 0;
    }

    int64_t GetInt64(int index) const override {
        if (IsNull(index)) return 0;
        if (FBinary && IsIntegerType(FTypes[index])) {
            if (const auto value = BinaryInteger(FTypes[index], Raw(index))) return *value;
            throw ESqlError("Column \"" + FNames[index] + "\" holds no integer");
        }
        std::string buffer;
        return IntegerOf(TextOf(Raw(index), index, buffer), index);
    }

    double GetDouble(int index) const override {
        if (IsNull(index)) return 0.0;
        if (FBinary && FTypes[index] == Float8Oid) return BinaryDouble(Raw(index), index);
        // The text of a bool is no number.
        if (FBinary && FTypes[index] != BoolOid && IsIntegerType(FTypes[index]))
            return static_cast<double>(BinaryIntegerOf(Raw(index), index));
        std::string buffer;
        return DoubleOf(TextOf(Raw(index), index, buffer), index);
    }

    std::string GetText(int index) const override {
        if (IsNull(index)) return {};
        const std::string_view raw = Raw(index);
        if (!FBinary || IsTextType(FTypes[index])) return std::string(raw);
        std::string buffer;
        TextOf(raw, index, buffer);
        return buffer;
    }

    TSqlBlob GetBlob(int index) const override {
        if (IsNull(index)) return {};
        const std::string_view raw = Raw(index);
        if (FBinary && FTypes[index] == ByteaOid) return TSqlBlob(raw.begin(), raw.end());
        std::string buffer;
        return BlobOf(TextOf(raw, index, buffer), index);
    }

    TSqlValue GetValue(int index) const override {
        CheckRow(index);
        return ValueOf(FCurrent.get(), FRow, index);
    }

    void GetValues(std::span<const int> columns, std::span<TSqlValue> values) const override {
        if (values.size() != columns.size()) throw ESqlError("The values asked for do not fit their room");
        if (!FCurrent || FRow < 0 || FRow >= PQntuples(FCurrent.get()))
            throw ESqlError("The reader is not on a row");
        const PGresult* result = FCurrent.get();
        // A number is made where it goes, not moved there from a temporary; making one cannot fail.
        auto put = [](TSqlValue& room, auto number) noexcept {
            std::destroy_at(&room);
            ::new (static_cast<void*>(&room)) TSqlValue(number);
        };
        for (size_t i = 0; i < columns.size(); ++i) {
            const int index = columns[i];
            if (index < 0 || index >= static_cast<int>(FTypes.size())) CheckIndex(index);
            // Numbers in binary form, the usual keys, go into the room straight from their bytes: a
            // NULL has none, so a value of its type's size needs no look at its NULL flag.
            if (FBinary) {
                const Oid type = FTypes[index];
                const std::string_view raw{PQgetvalue(result, FRow, index),
                                           static_cast<std::size_t>(PQgetlength(result, FRow, index))};
                if (type == Int8Oid && raw.size() == 8) {
                    put(values[i], static_cast<int64_t>(BigEndian<uint64_t>(raw)));
                    continue;
                }
                if (type == Float8Oid && raw.size() == 8) {
                    put(values[i], BinaryDouble(raw, index));
                    continue;
                }
                if (!raw.empty() && IsIntegerType(type)) {
                    put(values[i], BinaryIntegerOf(raw, index));
                    continue;
                }
            }
            values[i] = ValueOf(result, FRow, index);
        }
    }

    int64_t GetRowCount() const override {
        int64_t count = FCurrent ? PQntuples(FCurrent.get()) : 0;
        for (const TPgResult& result : FResults)
            count += PQntuples(result.get());
        return count;
    }

    TSqlValue GetValueAt(int64_t row, int index) const override {
        CheckIndex(index);
        const PGresult* at = nullptr;
        auto look = [&](const PGresult* result) {
            if (at || !result) return;
            if (row < PQntuples(result))
                at = result;
            else
                row -= PQntuples(result);
        };
        look(FCurrent.get());
        for (const TPgResult& result : FResults)
            look(result.get());
        if (!at || row < 0) throw ESqlError("No row " + std::to_string(row) + " in the result");
        return ValueOf(at, static_cast<int>(row), index);
    }

    bool IsBinaryReadable() const override { return RowForm() == TPgConnection::rfBinary; }

    void Wait() override {
        try {
            while (FConnection)
                Pull();
            RaiseFailure();
        } catch (...) {
            TraceFailedCommand(FText, FParams);
            throw;
        }
    }

    // How the statement's rows may come when it runs again: in binary form when every column is of a
    // type decoded from it; unknown before the columns were seen.
    TPgConnection::TRowForm RowForm() const {
        if (!FDescribed) return TPgConnection::rfUnknown;
        return std::all_of(FTypes.begin(), FTypes.end(), DecodedInBinary) ? TPgConnection::rfBinary
                                                                          : TPgConnection::rfText;
    }

private:
    int64_t IntegerOf(std::string_view text, int index) const {
        if (FTypes[index] == BoolOid) return text == "t" ? 1 : 0;
        int64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size())
            throw ESqlError("Column \"" + FNames[index] + "\" holds no integer");
        return value;
    }

    double DoubleOf(std::string_view text, int index) const {
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size())
            throw ESqlError("Column \"" + FNames[index] + "\" holds no number");
        return value;
    }

    TSqlBlob BlobOf(std::string_view text, int index) const {
        if (FTypes[index] != ByteaOid) return TSqlBlob(text.begin(), text.end());
        // bytea_output is hex on every connection: "\x" and two digits per byte.
        if (!text.starts_with("\\x") || text.size() % 2 != 0)
            throw ESqlError("Column \"" + FNames[index] + "\" is not in hex form");
        TSqlBlob bytes((text.size() - 2) / 2);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const int high = HexDigit(text[2 + 2 * i]);
            const int low = HexDigit(text[3 + 2 * i]);
            if (high < 0 || low < 0) throw ESqlError("Column \"" + FNames[index] + "\" is not in hex form");
            bytes[i] = static_cast<uint8_t>(high * 16 + low);
        }
        return bytes;
    }

    // The value in binary form of an integer column (bool as 0 or 1).
    int64_t BinaryIntegerOf(std::string_view bytes, int index) const {
        if (const auto value = BinaryInteger(FTypes[index], bytes)) return *value;
        throw ESqlError("Column \"" + FNames[index] + "\" holds no integer");
    }

    double BinaryDouble(std::string_view bytes, int index) const {
        if (bytes.size() != 8) throw ESqlError("Column \"" + FNames[index] + "\" holds no number");
        const double value = std::bit_cast<double>(BigEndian<uint64_t>(bytes));
        // As "NaN" reads, whatever the sign or payload the server's NaN had.
        return std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
    }

    // The value as the server writes it as text: the value itself in text form, else made from the binary
    // form into `buffer`.
    std::string_view TextOf(std::string_view raw, int index, std::string& buffer) const {
        if (!FBinary || IsTextType(FTypes[index])) return raw;
        std::optional<std::string> text = BinaryAsText(FTypes[index], raw);
        if (!text) throw ESqlError("Column \"" + FNames[index] + "\" holds a value that cannot be read");
        buffer = std::move(*text);
        return buffer;
    }

    TSqlValue ValueOf(const PGresult* result, int row, int index) const {
        if (PQgetisnull(result, row, index)) return {};
        const std::string_view raw{PQgetvalue(result, row, index),
                                   static_cast<std::size_t>(PQgetlength(result, row, index))};
        if (FBinary) {
            const Oid type = FTypes[index];
            if (IsIntegerType(type)) return BinaryIntegerOf(raw, index);
            if (type == Float8Oid) return BinaryDouble(raw, index);
            if (type == ByteaOid) return TSqlBlob(raw.begin(), raw.end());
        }
        std::string buffer;
        const std::string_view text = TextOf(raw, index, buffer);
        switch (FTypes[index]) {
        case BoolOid:
        case Int2Oid:
        case Int4Oid:
        case Int8Oid:
        case OidOid:
            return IntegerOf(text, index);
        case NumericOid: {
            // Sums and the like of integers come as whole numerics: read them as integers, as SQLite does.
            int64_t value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec == std::errc() && end == text.data() + text.size()) return value;
            return DoubleOf(text, index);
        }
        case Float4Oid:
        case Float8Oid:
            return DoubleOf(text, index);
        case ByteaOid:
            return BlobOf(text, index);
        default:
            return std::string(text);
        }
    }

private:
    PGconn* Handle() const noexcept { return FConnection->FConnection.get(); }

    // Takes the next result of the statement from the server; at the end gives the connection back.
    void Pull() {
        if (FPipeline) {
            CollectPipeline();
            return;
        }
        TPgResult result(PQgetResult(Handle()));
        if (!result) {
            Stop();
            return;
        }
        switch (PQresultStatus(result.get())) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
            if (!FDescribed) Describe(result.get());
            if (PQntuples(result.get()) > 0) FResults.push_back(std::move(result));
            break;
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            FDescribed = true;
            break;
        default:
            // The server sends nothing more than the end of the statement after an error.
            if (FFailure.empty()) {
                FFailure = ResultError(result.get(), Handle());
                FFailureDamaged = IsDamage(result.get());
            }
            break;
        }
    }

    // Reads the reader's own pipeline whole: the answers of the statements sent before its own, its
    // rows, the savepoint's release and the pipeline's end. After a failure the transaction goes back
    // to the savepoint.
    void CollectPipeline() {
        PGconn* connection = Handle();
        TOwnPipeline* const pipeline = FPipeline.get();
        std::size_t failed = pipeline->Sent.size();
        bool synced = false;
        bool damaged = false;
        std::string failure = FConnection->ReadPipelineAnswers(pipeline->Sent, failed, synced, &damaged);
        if (!failure.empty()) {
            FFailure = std::move(failure);
            FFailureDamaged = damaged;
            if (failed < pipeline->Sent.size())
                TraceFailedCommand(pipeline->Sent[failed].Text, pipeline->Sent[failed].Params);
        }
        // Its own answer, then the release's.
        const int answers = pipeline->Savepoint ? 2 : 1;
        for (int answer = 0; answer < answers && !synced; ++answer)
            while (TPgResult result{PQgetResult(connection)}) {
                const auto status = PQresultStatus(result.get());
                if (status == PGRES_PIPELINE_SYNC) {
                    synced = true;
                    break;
                }
                if (status == PGRES_PIPELINE_ABORTED || status == PGRES_COMMAND_OK) continue;
                if (status == PGRES_TUPLES_OK && answer == 0) {
                    if (!FDescribed) Describe(result.get());
                    if (PQntuples(result.get()) > 0) FResults.push_back(std::move(result));
                    continue;
                }
                if (FFailure.empty()) {
                    FFailure = ResultError(result.get(), connection);
                    FFailureDamaged = IsDamage(result.get());
                }
            }
        if (!synced && PQstatus(connection) == CONNECTION_BAD && FFailure.empty())
            FFailure = ResultError(nullptr, connection);
        FConnection->ClosePipeline(synced);
        if (FFailure.empty()) {
            FConnection->LearnRowForm(FText, pipeline->Statement, *this);
        } else {
            // Its preparing may have failed with it.
            if (pipeline->Statement.Prepare) FConnection->ForgetCachedName(FText);
            if (pipeline->Savepoint) FConnection->RollbackToReadSavepoint();
        }
        FPipeline.reset();
        Stop();
    }

    void Describe(const PGresult* result) {
        const int count = PQnfields(result);
        // One form for every column.
        FBinary = count > 0 && PQfformat(result, 0) == BinaryFormat;
        for (int i = 0; i < count; ++i) {
            FNames.emplace_back(PQfname(result, i));
            FTypes.push_back(PQftype(result, i));
        }
        FDescribed = true;
    }

    void Stop() noexcept {
        FConnection->StopStreaming(*this);
        FConnection = nullptr;
    }

    void RaiseFailure() {
        if (FFailure.empty()) return;
        throw ESqlError(std::exchange(FFailure, {}), std::exchange(FFailureDamaged, false));
    }

    std::string_view Raw(int index) const {
        return {PQgetvalue(FCurrent.get(), FRow, index),
                static_cast<std::size_t>(PQgetlength(FCurrent.get(), FRow, index))};
    }

    void CheckIndex(int index) const {
        if (index < 0 || index >= GetFieldCount())
            throw ESqlError("No column " + std::to_string(index) + " in the result");
    }

    void CheckRow(int index) const {
        if (!FCurrent || FRow < 0 || FRow >= PQntuples(FCurrent.get()))
            throw ESqlError("The reader is not on a row");
        CheckIndex(index);
    }

    struct TOwnPipeline {
        std::vector<TPgConnection::TDeferred> Sent;
        bool Savepoint = false;
        // The server-side statement it ran, whose rows' form is learned from them.
        TPgConnection::TStatementToRun Statement;
    };

    // Set while the statement's results still come from the server.
    TPgConnection* FConnection;
    // Set while its own pipeline is to be read.
    std::unique_ptr<TOwnPipeline> FPipeline;
    std::string FText;
    TSqlParams FParams;
    // Every row in one answer (no single-row mode), taken before the first is given.
    bool FWhole;
    std::vector<std::string> FNames;
    std::vector<Oid> FTypes;
    // The rows came in binary form.
    bool FBinary = false;
    bool FDescribed = false;
    std::deque<TPgResult> FResults;
    TPgResult FCurrent;
    int FRow = -1;
    std::string FFailure;
    bool FFailureDamaged = false;
};

// Prepared on the server at its first run, for the types of the values then bound; prepared again
// under a new name when later values have other types (a NULL takes any type).
class TPgCommand : public TSqlCommand {
public:
    TPgCommand(TPgConnection& connection, const std::string& sql)
        : TSqlCommand(connection, sql), FConnection(connection) {}

    ~TPgCommand() override {
        if (!FName.empty() && FSession == FConnection.FSession)
            FConnection.KeepPrepared(GetText(), std::move(FName), std::move(FTypes), FForm);
    }

protected:
    void DoExecuteDeferred(int64_t* rowsChanged) override { Send(rowsChanged, nullptr); }
    void DoQueryIntegerDeferred(std::optional<int64_t>* value) override { Send(nullptr, value); }
    void DoQueryIntegersDeferred(std::vector<int64_t>* values) override { Send(nullptr, nullptr, values); }
    void DoQueryIntegerRowsDeferred(std::vector<int64_t>* values) override {
        Send(nullptr, nullptr, nullptr, values);
    }
    int64_t DoExecute() override {
        FConnection.MakeIdle();
        ForgetStale();
        const TPgParams params(GetParams());
        Ready(params);
        TPgResult result(PQexecPrepared(Handle(), FName.c_str(), params.Count(), params.Values.data(),
                                        params.Lengths.data(), params.Formats.data(), TextFormat));
        if (!Succeeded(result.get())) FConnection.RaiseError(result.get());
        return RowsChanged(result.get());
    }

    std::unique_ptr<TSqlReader> DoExecuteQuery() override {
        ForgetStale();
        const TPgParams params(GetParams());
        if (!FConnection.FDeferred.empty()) return QueryJoined(params);
        FConnection.MakeIdle();
        Ready(params);
        if (!SendStatement(Handle(), FName, GetText(), params, FForm == TPgConnection::rfBinary))
            FConnection.RaiseError(nullptr);
        auto reader = std::make_unique<TPgReader>(FConnection, GetText(), GetParams());
        reader->Start();
        if (FForm == TPgConnection::rfUnknown) FForm = reader->RowForm();
        return reader;
    }

private:
    PGconn* Handle() const noexcept { return FConnection.FConnection.get(); }

    // After the deferred statements, in their pipeline: one round trip for all (a transaction's first
    // read goes with its BEGIN). A statement kept for the text is taken without a round trip; a new one
    // is prepared in the pipeline.
    std::unique_ptr<TSqlReader> QueryJoined(const TPgParams& params) {
        bool prepare = false;
        if (FName.empty() || !Fits(params)) {
            if (!FName.empty()) FConnection.ReleasePrepared(std::exchange(FName, {}));
            if (auto kept = FConnection.TakePrepared(GetText(), params.Types)) {
                FName = std::move(kept->Name);
                FTypes = std::move(kept->Types);
                FForm = kept->Form;
            } else {
                FName = FConnection.NewStatementName();
                FTypes = params.Types;
                FForm = TPgConnection::rfUnknown;
                prepare = true;
            }
            FSession = FConnection.FSession;
        }
        const bool inTransaction = FConnection.FInTransactionWhilePipelining;
        const TPgConnection::TStatementToRun statement{FName, prepare, FForm};
        {
            TUndoOnFailure forget([&] {
                if (prepare) FName.clear();
            });
            FConnection.SendJoined(GetText(), GetParams(), true, &statement);
        }
        // The rows come as usual; the pipeline ends with the statement's last row.
        FConnection.FClosePipelineAfterStream = true;
        FConnection.FInTransactionWhileStreaming = inTransaction;
        auto reader = std::make_unique<TPgReader>(FConnection, GetText(), GetParams());
        reader->Start();
        if (FForm == TPgConnection::rfUnknown) FForm = reader->RowForm();
        return reader;
    }

    void Send(int64_t* rowsChanged, std::optional<int64_t>* integer, std::vector<int64_t>* integers = nullptr,
              std::vector<int64_t>* integerRows = nullptr) {
        ForgetStale();
        const TPgParams params(GetParams());
        // Preparing waits for the server: outside the pipeline.
        if (FConnection.FDeferred.empty() || FName.empty() || !Fits(params)) {
            FConnection.MakeIdle();
            Ready(params);
        }
        FConnection.SendDeferred(FName, GetText(), GetParams(), rowsChanged, integer, integers, integerRows);
    }

    // The statement prepared on an earlier connection to the server is gone with it.
    void ForgetStale() noexcept {
        if (FSession != FConnection.FSession) FName.clear();
    }

    void Ready(const TPgParams& params) {
        if (!FName.empty() && Fits(params)) return;
        if (!FName.empty()) FConnection.ReleasePrepared(std::exchange(FName, {}));
        if (auto kept = FConnection.TakePrepared(GetText(), params.Types)) {
            FName = std::move(kept->Name);
            FTypes = std::move(kept->Types);
            FForm = kept->Form;
            FSession = FConnection.FSession;
            return;
        }
        std::string name = FConnection.NewStatementName();
        TPgResult result(
            PQprepare(Handle(), name.c_str(), GetText().c_str(), params.Count(), params.Types.data()));
        if (!Succeeded(result.get())) FConnection.RaiseError(result.get());
        FName = std::move(name);
        FTypes = params.Types;
        FForm = TPgConnection::rfUnknown;
        FSession = FConnection.FSession;
    }

    bool Fits(const TPgParams& params) const { return TypesFit(params.Types, FTypes); }

    TPgConnection& FConnection;
    std::string FName;
    std::vector<Oid> FTypes;
    TPgConnection::TRowForm FForm = TPgConnection::rfUnknown;
    // The connection to the server that FName was prepared on.
    uint64_t FSession = 0;
};

std::string TPgDialect::ColumnType(TSqlColumnKind kind) const {
    switch (kind) {
    case ckInt8:
    case ckUInt8:
    case ckInt16:
        return "smallint";
    case ckUInt16:
    case ckInt32:
        return "integer";
    case ckUInt32:
    case ckInt64:
        return "bigint";
    case ckDouble:
    case ckDateTime:
        return "double precision";
    case ckString:
        return "character varying(255)";
    case ckText:
        return "text";
    case ckBlob:
        return "bytea";
    }
    throw ESqlError("Unknown column kind " + std::to_string(kind));
}

std::string TPgDialect::IdentityPrimaryKey() const {
    return "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
}

void TPgConnection::TCloser::operator()(PGconn* connection) const noexcept {
    PQfinish(connection);
}

TPgConnection::TPgConnection(const std::string& conninfo) : FConnInfo(conninfo) {
    FConnection.reset(PQconnectdb(conninfo.c_str()));
    if (!FConnection) throw ESqlError("Cannot connect to the PostgreSQL database: out of memory");
    if (PQstatus(FConnection.get()) != CONNECTION_OK)
        throw ESqlError(
            "Cannot connect to the PostgreSQL database " + RedactConnectionString(conninfo) + ": " +
            RedactPasswordsIn(std::string(StrTrimRight(PQerrorMessage(FConnection.get()))), conninfo));
    PQsetNoticeProcessor(FConnection.get(), &OnNotice, nullptr);
    SetUpSession();
    SetCommandTimeout(SqlCommandTimeout);
    NoteSqlConnectionOpened();
}

void TPgConnection::SetUpSession() {
    if (PQsetClientEncoding(FConnection.get(), "UTF8") != 0) RaiseError(nullptr);
    // Doubles as text in their shortest exact form, bytes as hex.
    DoExecute("SELECT set_config('extra_float_digits', '3', false), set_config('bytea_output', 'hex', false)",
              {});
}

bool TPgConnection::IsConnectionLost() {
    PGconn* connection = FConnection.get();
    if (PQstatus(connection) == CONNECTION_BAD) return true;
    // Only a connection waiting for no answer is looked at (one whose pipeline is not synced yet waits
    // for none): anything it may read is a message of the server's own (the error that a shutting-down
    // server sends) or the end of the stream.
    if (FStreamingReader || (FDeferred.empty() && PQisBusy(connection))) return false;
    for (int round = 0; round < 2; ++round) {
        // A server that ends the session sends its error, then the end of the stream as its process
        // exits. Inside a pipeline not yet synced, answers come early only when they fill the server's
        // buffer: the end is waited for a moment.
        const int wait = round > 0 && !FDeferred.empty() ? 50 : 0;
        pollfd socket{PQsocket(connection), POLLIN, 0};
        if (poll(&socket, 1, wait) <= 0 || !(socket.revents & (POLLIN | POLLHUP | POLLERR))) break;
        if (!PQconsumeInput(connection)) break;
    }
    return PQstatus(connection) == CONNECTION_BAD;
}

void TPgConnection::Reconnect() {
    if (FStreamingReader) {
        FStreamingReader->Detach();
        FStreamingReader = nullptr;
    }
    FDeferred.clear();
    FClosePipelineAfterStream = false;
    PQexitPipelineMode(FConnection.get());
    // The statements prepared on the old connection died with it; none is deallocated on the new one.
    FReleasePending.clear();
    FCached.Clear([](TCachedStatement&) {});
    ++FSession;
    PQreset(FConnection.get());
    if (PQstatus(FConnection.get()) != CONNECTION_OK)
        throw ESqlError(StrFormat(
            SDatabaseUnreachable,
            {RedactPasswordsIn(std::string(StrTrimRight(PQerrorMessage(FConnection.get()))), FConnInfo)}));
    SetUpSession();
    DoSetCommandTimeout(GetCommandTimeout());
}

TPgConnection::~TPgConnection() {
    NoteSqlConnectionClosed();
    if (FStreamingReader) FStreamingReader->Detach();
}

const TSqlDialect& TPgConnection::Dialect() const noexcept {
    return TSqlDialect::For(sePostgres);
}

bool TPgConnection::InTransaction() const {
    if (PQstatus(FConnection.get()) == CONNECTION_BAD) return false;
    if (!FDeferred.empty()) return FInTransactionWhilePipelining;
    if (FStreamingReader) return FInTransactionWhileStreaming;
    const auto status = PQtransactionStatus(FConnection.get());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void TPgConnection::MakeIdle() {
    DoFlush(true);
    if (FStreamingReader) FStreamingReader->TakeRest();
    // DEALLOCATE outside transactions only: should it fail, it must not abort the caller's transaction.
    if (!FReleasePending.empty() && PQtransactionStatus(FConnection.get()) == PQTRANS_IDLE) {
        std::string script;
        for (const auto& name : FReleasePending)
            script += "DEALLOCATE " + QuoteIdentifier(name) + ";";
        FReleasePending.clear();
        PQclear(PQexec(FConnection.get(), script.c_str()));
    }
    FInTransactionWhileStreaming = InTransaction();
}

void TPgConnection::StartStreaming(TPgReader& reader) {
    FStreamingReader = &reader;
}

void TPgConnection::StopStreaming(TPgReader& reader) noexcept {
    if (FStreamingReader != &reader) return;
    FStreamingReader = nullptr;
    if (std::exchange(FClosePipelineAfterStream, false)) ClosePipeline(false);
}

void TPgConnection::ReleasePrepared(std::string name) noexcept {
    try {
        FReleasePending.push_back(std::move(name));
        // Deferred answers are left to the next statement, which raises their failure.
        if (!FStreamingReader && FDeferred.empty()) MakeIdle();
    } catch (...) {}
}

// At most this many statements wait for their answers: the server's answers must fit the socket
// buffers while the client is still sending.
constexpr std::size_t MaxDeferredStatements = 256;

void TPgConnection::SendDeferred(const std::string& name, const std::string& text, const TSqlParams& params,
                                 int64_t* rowsChanged, std::optional<int64_t>* integer,
                                 std::vector<int64_t>* integers, std::vector<int64_t>* integerRows) {
    PGconn* connection = FConnection.get();
    if (FDeferred.empty()) {
        FInTransactionWhilePipelining = InTransaction();
        if (!PQenterPipelineMode(connection)) RaiseError(nullptr);
    }
    const TPgParams values(params);
    if (!SendStatement(connection, name, text, values)) {
        const std::string failure = ResultError(nullptr, connection);
        DoFlush(false);
        throw ESqlError(failure);
    }
    FDeferred.push_back({text, params, rowsChanged, integer, integers, integerRows});
    if (FDeferred.size() >= MaxDeferredStatements) DoFlush(true);
}

void TPgConnection::DoFlush(bool raise) {
    if (FDeferred.empty()) return;
    PGconn* connection = FConnection.get();
    const std::vector<TDeferred> sent = std::move(FDeferred);
    FDeferred.clear();
    std::size_t failed = sent.size();
    bool synced = false;
    bool damaged = false;
    const std::string failure = PQpipelineSync(connection)
                                    ? ReadPipelineAnswers(sent, failed, synced, &damaged)
                                    : ResultError(nullptr, connection);
    ClosePipeline(synced);
    if (failure.empty() || !raise) return;
    if (failed < sent.size()) TraceFailedCommand(sent[failed].Text, sent[failed].Params);
    throw ESqlError(failure, damaged);
}

std::string TPgConnection::ReadPipelineAnswers(const std::vector<TDeferred>& sent, std::size_t& failed,
                                               bool& synced, bool* damaged) {
    PGconn* connection = FConnection.get();
    std::string failure;
    // Each statement's answer ends with a null result; after a failure the rest come as aborted.
    for (std::size_t index = 0; index < sent.size() && !synced; ++index) {
        while (TPgResult result{PQgetResult(connection)}) {
            const auto status = PQresultStatus(result.get());
            if (status == PGRES_PIPELINE_ABORTED) continue;
            if (Succeeded(result.get())) {
                if (sent[index].RowsChanged) *sent[index].RowsChanged = RowsChanged(result.get());
                if (sent[index].Integer) *sent[index].Integer = IntegerAt(result.get(), 0);
                if (sent[index].Integers)
                    for (int row = 0; row < PQntuples(result.get()); ++row)
                        if (const auto value = IntegerAt(result.get(), row))
                            sent[index].Integers->push_back(*value);
                if (sent[index].IntegerRows)
                    for (int row = 0; row < PQntuples(result.get()); ++row)
                        for (int column = 0; column < PQnfields(result.get()); ++column)
                            sent[index].IntegerRows->push_back(
                                IntegerAt(result.get(), row, column).value_or(0));
                continue;
            }
            if (status == PGRES_PIPELINE_SYNC) {
                // The pipeline ended before every statement answered: the answers are lost.
                synced = true;
                if (failure.empty()) failure = "The server's answers to a pipeline were lost";
                break;
            }
            if (failure.empty()) {
                failure = ResultError(result.get(), connection);
                failed = index;
                if (damaged) *damaged = IsDamage(result.get());
            }
        }
        if (PQstatus(connection) == CONNECTION_BAD) {
            if (failure.empty()) failure = ResultError(nullptr, connection);
            break;
        }
    }
    return failure;
}

void TPgConnection::ClosePipeline(bool synced) noexcept {
    PGconn* connection = FConnection.get();
    int nulls = 0;
    while (!synced && nulls < 2 && PQstatus(connection) != CONNECTION_BAD) {
        TPgResult result(PQgetResult(connection));
        if (!result) {
            ++nulls;
            continue;
        }
        nulls = 0;
        synced = PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC;
    }
    PQexitPipelineMode(connection);
}

TPgConnection::TStatementToRun TPgConnection::SendJoined(const std::string& sql, const TSqlParams& params,
                                                         bool rows, const TStatementToRun* given) {
    PGconn* connection = FConnection.get();
    const TPgParams values(params);
    const TStatementToRun statement = given ? *given : CachedStatement(sql, values.Types, true);
    std::vector<TDeferred> sent = std::move(FDeferred);
    FDeferred.clear();
    // A statement run for the second time is prepared in the same pipeline.
    bool queued =
        !statement.Prepare || PQsendPrepare(connection, statement.Name.c_str(), sql.c_str(),
                                            static_cast<int>(values.Types.size()), values.Types.data());
    if (queued && statement.Prepare) sent.push_back({sql, {}});
    queued =
        queued && SendStatement(connection, statement.Name, sql, values, rows && statement.Form == rfBinary);
    std::string failure = queued ? std::string() : ResultError(nullptr, connection);
    std::size_t failed = sent.size();
    bool damaged = false;
    // What was sent is answered in any case, so that the connection stays usable.
    bool synced = !PQpipelineSync(connection);
    if (synced) {
        if (failure.empty()) failure = ResultError(nullptr, connection);
    } else if (std::string answers = ReadPipelineAnswers(sent, failed, synced, &damaged); !answers.empty()) {
        failure = std::move(answers);
    }
    if (failure.empty()) return statement;
    // A failure before the statement skips its preparing, too.
    if (statement.Prepare && !given) ForgetCachedName(sql);
    ClosePipeline(synced);
    if (failed < sent.size()) TraceFailedCommand(sent[failed].Text, sent[failed].Params);
    throw ESqlError(failure, damaged);
}

TPgConnection::TJoinedAnswer TPgConnection::ExecuteJoined(const std::string& sql, const TSqlParams& params) {
    SendJoined(sql, params);
    PGconn* connection = FConnection.get();
    TPgResult last;
    std::string failure;
    while (TPgResult result{PQgetResult(connection)}) {
        if (failure.empty() && !Succeeded(result.get())) failure = ResultError(result.get(), connection);
        last = std::move(result);
    }
    ClosePipeline(false);
    if (failure.empty() && !last) failure = ResultError(nullptr, connection);
    if (!failure.empty()) throw ESqlError(failure);
    return {RowsChanged(last.get()), PQcmdStatus(last.get())};
}

std::string TPgConnection::NewStatementName() {
    return "kord_" + std::to_string(++FStatementCounter);
}

void TPgConnection::RaiseError(const PGresult* result) const {
    throw ESqlError(ResultError(result, FConnection.get()), IsDamage(result));
}

namespace {

// The statement's first keyword, in capitals (blanks and opening parentheses skipped).
std::string FirstKeyword(std::string_view sql) {
    std::string word;
    size_t i = sql.find_first_not_of(" \t\r\n(");
    for (; i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])); ++i)
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
    return word;
}

// Statements worth keeping prepared: those the server plans. Utility statements (BEGIN, DDL) are not
// planned, and a prepared one would outlive the objects it names.
bool IsPlannable(const std::string& keyword) {
    return keyword == "SELECT" || keyword == "INSERT" || keyword == "UPDATE" || keyword == "DELETE" ||
           keyword == "WITH";
}

// Statements after which a kept one may answer rows of another type, which the server refuses ("cached
// plan must not change result type"): the kept ones are let go.
bool ChangesSchema(const std::string& keyword) {
    return keyword == "CREATE" || keyword == "ALTER" || keyword == "DROP" || keyword == "TRUNCATE";
}

} // namespace

void TPgConnection::ForgetCachedStatements() noexcept {
    // Deallocated at the next statement outside a transaction.
    try {
        FCached.Clear([&](TCachedStatement& cached) {
            if (!cached.Name.empty()) FReleasePending.push_back(std::move(cached.Name));
        });
    } catch (...) {}
}

TPgConnection::TStatementToRun
TPgConnection::CachedStatement(const std::string& sql, const std::vector<unsigned>& types, bool inPipeline) {
    // Only plannable statements are kept, so a kept text needs no look at its keyword.
    TCachedStatement* cached = FCached.Find(sql);
    if (!cached) {
        const std::string keyword = FirstKeyword(sql);
        if (!IsPlannable(keyword)) {
            if (ChangesSchema(keyword)) ForgetCachedStatements();
            return {};
        }
        if (auto dropped = FCached.Add(sql, {}); dropped && !dropped->Name.empty())
            FReleasePending.push_back(std::move(dropped->Name));
        return {};
    }
    if (!cached->Name.empty() && TypesFit(types, cached->Types)) return {cached->Name, false, cached->Form};
    if (!cached->Name.empty()) FReleasePending.push_back(std::exchange(cached->Name, {}));
    std::string name = NewStatementName();
    if (!inPipeline) {
        TPgResult result(PQprepare(FConnection.get(), name.c_str(), sql.c_str(),
                                   static_cast<int>(types.size()), types.data()));
        if (!Succeeded(result.get())) RaiseError(result.get());
    }
    cached->Name = std::move(name);
    cached->Types = types;
    cached->Form = rfUnknown;
    return {cached->Name, inPipeline};
}

void TPgConnection::ForgetCachedName(const std::string& sql) noexcept {
    if (TCachedStatement* cached = FCached.Find(sql)) cached->Name.clear();
}

void TPgConnection::LearnRowForm(const std::string& sql, const TStatementToRun& statement,
                                 const TPgReader& reader) {
    if (statement.Name.empty() || statement.Form != rfUnknown) return;
    TCachedStatement* cached = FCached.Find(sql);
    if (cached && cached->Name == statement.Name) cached->Form = reader.RowForm();
}

void TPgConnection::KeepPrepared(const std::string& sql, std::string name, std::vector<unsigned> types,
                                 TRowForm form) noexcept {
    try {
        TCachedStatement* cached = FCached.Find(sql);
        if (cached && !cached->Name.empty()) {
            ReleasePrepared(std::move(name));
            return;
        }
        if (cached) {
            cached->Name = std::move(name);
            cached->Types = std::move(types);
            cached->Form = form;
            return;
        }
        if (auto dropped = FCached.Add(sql, {std::move(name), std::move(types), form});
            dropped && !dropped->Name.empty())
            ReleasePrepared(std::move(dropped->Name));
    } catch (...) {
        // Out of memory: freed as before.
        if (!name.empty()) ReleasePrepared(std::move(name));
    }
}

std::optional<TPgConnection::TCachedStatement>
TPgConnection::TakePrepared(const std::string& sql, const std::vector<unsigned>& types) {
    TCachedStatement* cached = FCached.Find(sql);
    if (!cached || cached->Name.empty() || !TypesFit(types, cached->Types)) return std::nullopt;
    TCachedStatement taken{std::exchange(cached->Name, {}), cached->Types, cached->Form};
    return taken;
}

int64_t TPgConnection::DoExecute(const std::string& sql, const TSqlParams& params) {
    if (!FDeferred.empty()) return ExecuteJoined(sql, params).Rows;
    MakeIdle();
    const TPgParams values(params);
    const TStatementToRun statement = CachedStatement(sql, values.Types, false);
    const std::string& name = statement.Name;
    TPgResult result(
        name.empty()
            ? PQexecParams(FConnection.get(), sql.c_str(), values.Count(), values.Types.data(),
                           values.Values.data(), values.Lengths.data(), values.Formats.data(), TextFormat)
            : PQexecPrepared(FConnection.get(), name.c_str(), values.Count(), values.Values.data(),
                             values.Lengths.data(), values.Formats.data(), TextFormat));
    if (!Succeeded(result.get())) RaiseError(result.get());
    return RowsChanged(result.get());
}

std::unique_ptr<TSqlReader> TPgConnection::DoQuery(const std::string& sql, const TSqlParams& params) {
    return SendQuery(sql, params, false);
}

std::unique_ptr<TPgReader> TPgConnection::SendQuery(const std::string& sql, const TSqlParams& params,
                                                    bool whole) {
    if (!FDeferred.empty()) {
        // The rows come as usual; the pipeline ends with the statement's last row.
        const bool inTransaction = FInTransactionWhilePipelining;
        const TStatementToRun statement = SendJoined(sql, params, true);
        FClosePipelineAfterStream = true;
        FInTransactionWhileStreaming = inTransaction;
        auto reader = std::make_unique<TPgReader>(*this, sql, params, whole);
        reader->Start();
        LearnRowForm(sql, statement, *reader);
        return reader;
    }
    MakeIdle();
    const TPgParams values(params);
    const TStatementToRun statement = CachedStatement(sql, values.Types, false);
    if (!SendStatement(FConnection.get(), statement.Name, sql, values, statement.Form == rfBinary))
        RaiseError(nullptr);
    auto reader = std::make_unique<TPgReader>(*this, sql, params, whole);
    reader->Start();
    LearnRowForm(sql, statement, *reader);
    return reader;
}

std::unique_ptr<TPgRowsReader> TPgConnection::QueryWhole(const std::string& sql, const TSqlParams& params) {
    LogStatement(sql);
    return ExecuteCommand(sql, params,
                          [&]() -> std::unique_ptr<TPgRowsReader> { return SendQuery(sql, params, true); });
}

namespace {

// The savepoint a read sent with SendRead runs in: one at a time, each released with its answer.
constexpr const char* ReadSavepoint = "kord_read";

} // namespace

std::unique_ptr<TPgRowsReader> TPgConnection::SendRead(std::vector<TPgStatement> before,
                                                       const std::string& sql, const TSqlParams& params,
                                                       bool binary) {
    LogStatement(sql);
    return ExecuteCommand(sql, params, [&]() -> std::unique_ptr<TPgRowsReader> {
        // Statements waiting in the pipeline have no reader reading: none streams.
        if (FDeferred.empty()) MakeIdle();
        PGconn* connection = FConnection.get();
        const bool inTransaction = InTransaction();
        if (FDeferred.empty()) {
            FInTransactionWhilePipelining = inTransaction;
            if (!PQenterPipelineMode(connection)) RaiseError(nullptr);
        }
        if (inTransaction) SendDeferred({}, std::string("SAVEPOINT ") + ReadSavepoint, {});
        for (const TPgStatement& statement : before) {
            LogStatement(statement.Text);
            SendDeferred({}, statement.Text, statement.Params);
        }
        const TPgParams values(params);
        // A statement run for the second time is prepared in the same pipeline.
        const TStatementToRun statement = CachedStatement(sql, values.Types, true);
        bool sent = !statement.Prepare || PQsendPrepare(connection, statement.Name.c_str(), sql.c_str(),
                                                        values.Count(), values.Types.data());
        if (sent && statement.Prepare) FDeferred.push_back({sql, {}});
        const std::string release = std::string("RELEASE SAVEPOINT ") + ReadSavepoint;
        sent = sent &&
               SendStatement(connection, statement.Name, sql, values, binary || statement.Form == rfBinary) &&
               (!inTransaction || PQsendQueryParams(connection, release.c_str(), 0, nullptr, nullptr, nullptr,
                                                    nullptr, TextFormat)) &&
               PQpipelineSync(connection);
        std::vector<TDeferred> deferred = std::move(FDeferred);
        FDeferred.clear();
        if (!sent) {
            const std::string failure = ResultError(nullptr, connection);
            if (statement.Prepare) ForgetCachedName(sql);
            PQpipelineSync(connection);
            ClosePipeline(false);
            throw ESqlError(failure);
        }
        auto reader = std::make_unique<TPgReader>(*this, sql, params, true);
        reader->OwnPipeline(std::move(deferred), inTransaction, statement);
        FInTransactionWhileStreaming = inTransaction;
        reader->Start(true);
        return reader;
    });
}

void TPgConnection::RollbackToReadSavepoint() noexcept {
    const std::string text =
        std::string("ROLLBACK TO SAVEPOINT ") + ReadSavepoint + "; RELEASE SAVEPOINT " + ReadSavepoint;
    PQclear(PQexec(FConnection.get(), text.c_str()));
}

std::unique_ptr<TSqlCommand> TPgConnection::DoPrepare(const std::string& sql) {
    return std::make_unique<TPgCommand>(*this, sql);
}

void TPgConnection::DoExecuteBatch(const std::string& script) {
    MakeIdle();
    // Scripts make and change tables.
    ForgetCachedStatements();
    if (!PQsendQuery(FConnection.get(), script.c_str())) RaiseError(nullptr);
    std::string failure;
    while (TPgResult result{PQgetResult(FConnection.get())}) {
        if (failure.empty() && !Succeeded(result.get()))
            failure = ResultError(result.get(), FConnection.get());
    }
    if (!failure.empty()) throw ESqlError(failure);
}

std::string TPgConnection::BeginStatement(TSqlTransactionMode mode) const {
    if (mode == tmSnapshot) return "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
    return "BEGIN ISOLATION LEVEL READ COMMITTED";
}

void TPgConnection::DoBegin(const std::string& statement) {
    // BEGIN goes out with the transaction's first statement, in one round trip.
    if (FStreamingReader) FStreamingReader->TakeRest();
    SendDeferred({}, statement, {});
    FInTransactionWhilePipelining = true;
}

void TPgConnection::DoCommit() {
    std::string status;
    if (!FDeferred.empty()) {
        status = ExecuteJoined("COMMIT", {}).Status;
    } else {
        MakeIdle();
        TPgResult result(PQexec(FConnection.get(), "COMMIT"));
        if (!Succeeded(result.get())) RaiseError(result.get());
        status = PQcmdStatus(result.get());
    }
    // COMMIT of a transaction in which a statement failed rolls it back without an error.
    if (status == "ROLLBACK")
        throw ESqlError("The transaction was rolled back because a statement in it failed");
}

void TPgConnection::DoCommitWithoutWaiting() {
    if (FStreamingReader) FStreamingReader->TakeRest();
    SendDeferred({}, "COMMIT", {});
    // The server ends the transaction when the COMMIT arrives, before any later statement of the pipeline.
    FInTransactionWhilePipelining = false;
    // A pipeline keeps what it sends until it is full or synced: this one goes now.
    if (PQflush(FConnection.get()) != 0) {
        const std::string failure = ResultError(nullptr, FConnection.get());
        DoFlush(false);
        throw ESqlError(failure);
    }
}

void TPgConnection::DoSetCommandTimeout(std::chrono::milliseconds timeout) {
    DoExecute("SELECT set_config('statement_timeout', $1, false)", {std::to_string(timeout.count())});
}

namespace {

// The part's schema, or the current one for the main database.
constexpr const char* SchemaCondition = "n.nspname = COALESCE($1, current_schema())";

TSqlValue PartParam(std::string_view part) {
    return part.empty() ? TSqlValue() : TSqlValue(part);
}

std::string DeleteAction(std::string_view code) {
    if (code == "r") return "RESTRICT";
    if (code == "c") return "CASCADE";
    if (code == "n") return "SET NULL";
    if (code == "d") return "SET DEFAULT";
    return "NO ACTION";
}

} // namespace

bool TPgConnection::TableExists(std::string_view part, std::string_view table) {
    auto reader = Query(std::string("SELECT 1 FROM pg_catalog.pg_class c "
                                    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE ") +
                            SchemaCondition + " AND c.relname = $2 AND c.relkind IN ('r', 'p')",
                        {PartParam(part), table});
    return reader->Next();
}

std::vector<TSqlColumnInfo> TPgConnection::GetColumns(std::string_view part, std::string_view table) {
    std::vector<TSqlColumnInfo> columns;
    auto reader = Query(std::string("SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
                                    "NOT a.attnotnull FROM pg_catalog.pg_attribute a "
                                    "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                                    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE ") +
                            SchemaCondition +
                            " AND c.relname = $2 AND c.relkind IN ('r', 'p') AND a.attnum > 0 "
                            "AND NOT a.attisdropped ORDER BY a.attnum",
                        {PartParam(part), table});
    while (reader->Next())
        columns.push_back({reader->GetText(0), reader->GetText(1), reader->GetInt64(2) != 0});
    return columns;
}

std::vector<TSqlIndexInfo> TPgConnection::GetIndexes(std::string_view part, std::string_view table) {
    std::vector<TSqlIndexInfo> indexes;
    auto reader = Query(
        std::string(
            "SELECT i.relname, x.indisunique, a.attname FROM pg_catalog.pg_index x "
            "JOIN pg_catalog.pg_class c ON c.oid = x.indrelid "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid "
            "CROSS JOIN LATERAL generate_series(0, x.indnkeyatts - 1) AS k(position) "
            "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = x.indkey[k.position] "
            "WHERE ") +
            SchemaCondition +
            " AND c.relname = $2 AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint o "
            "WHERE o.conrelid = c.oid AND o.conindid = x.indexrelid AND o.contype IN ('p', 'u', 'x')) "
            "ORDER BY i.relname, k.position",
        {PartParam(part), table});
    while (reader->Next()) {
        std::string name = reader->GetText(0);
        if (indexes.empty() || indexes.back().Name != name)
            indexes.push_back({std::move(name), {}, reader->GetInt64(1) != 0});
        indexes.back().Columns.push_back(reader->GetText(2));
    }
    return indexes;
}

std::vector<TSqlForeignKeyInfo> TPgConnection::GetForeignKeys(std::string_view part, std::string_view table) {
    std::vector<TSqlForeignKeyInfo> keys;
    auto reader =
        Query(std::string("SELECT k.conname, r.relname, a.attname, ra.attname, k.confdeltype "
                          "FROM pg_catalog.pg_constraint k "
                          "JOIN pg_catalog.pg_class c ON c.oid = k.conrelid "
                          "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                          "JOIN pg_catalog.pg_class r ON r.oid = k.confrelid "
                          "CROSS JOIN LATERAL unnest(k.conkey, k.confkey) WITH ORDINALITY "
                          "AS u(attnum, refattnum, position) "
                          "JOIN pg_catalog.pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.attnum "
                          "JOIN pg_catalog.pg_attribute ra ON ra.attrelid = k.confrelid "
                          "AND ra.attnum = u.refattnum WHERE k.contype = 'f' AND ") +
                  SchemaCondition + " AND c.relname = $2 ORDER BY k.conname, u.position",
              {PartParam(part), table});
    while (reader->Next()) {
        std::string name = reader->GetText(0);
        if (keys.empty() || keys.back().Name != name) {
            keys.push_back({});
            keys.back().Name = std::move(name);
            keys.back().ReferencedTable = reader->GetText(1);
            keys.back().OnDelete = DeleteAction(reader->GetText(4));
        }
        keys.back().Columns.push_back(reader->GetText(2));
        keys.back().ReferencedColumns.push_back(reader->GetText(3));
    }
    return keys;
}

} // namespace kord
