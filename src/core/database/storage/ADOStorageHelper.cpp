/*
 * Turns recorded field values into SQL values, then sends them with prepared commands that are
 * kept by their text. A value is first checked against its field's type, and a mismatch or a bad
 * text raises before anything is bound. Single statements and queries go through the same lookup,
 * bind and run steps. Multi-row inserts are cut into chunks of a few repeating sizes, because each
 * distinct text costs a cached command. Deferred writes return before their answer is known, so
 * the connection has to be flushed before the commit.
 */
#include "core/database/storage/ADOStorageHelper.h"

#include "core/database/base/OBException.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <variant>

namespace kord {

namespace {

// The texts of change statements depend on which fields changed; past this many commands all are
// dropped and compiled again when needed, so a long-running client does not keep every combination.
constexpr size_t MaxCachedCommands = 512;

int64_t IntegerOf(const TFieldValue& value) {
    if (auto* number = std::get_if<int64_t>(&value)) return *number;
    if (auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
    RaiseInvalidFieldValue("integer");
}

// The number of characters of valid UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF);
// none when the text is not valid UTF-8.
std::optional<size_t> Utf8Length(std::string_view text) {
    // Counts characters, not bytes: each turn of the loop consumes one whole sequence.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        uint32_t code = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            // Leads from 0xF5 up also land here; the check after the chain refuses them.
            code = lead & 0x0F;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0x80) {
            // 0x80 to 0xBF are continuation bytes without a lead; 0xC0 and 0xC1 could only start
            // overlong forms.
            return std::nullopt;
        }
        // Has to come before the continuation loop, which would otherwise read past the end of a
        // truncated text.
        if (lead >= 0xF5 || i + length > text.size()) return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        // The lead alone cannot show these cases. ED A0 80 decodes to 0xD800, a surrogate, and E0
        // 80 80 to 0, which fits in one byte; both are refused. Two-byte forms need no test, as
        // leads below 0xC2 are already out.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return std::nullopt;
        i += length;
    }
    return count;
}

[[noreturn]] void RaiseInvalidText(const TFieldDefinition& field, const std::string& problem) {
    throw TOBException(ecInvalidFieldSpecified,
                       StrFormat(SInvalidFieldText, {TMetadata::GetClassName(field.OwnerClassId) + "." +
                                                         TMetadata::GetColumnNameForField(field.FieldId),
                                                     problem}));
}

// Both engines get the same texts: SQLite would keep what PostgreSQL refuses, and a NUL would cut
// the text in either.
void CheckText(const TFieldDefinition& field, const std::string& text) {
    // Tested separately because NUL is a valid one-byte UTF-8 character and would pass the length
    // count.
    if (text.find('\0') != std::string::npos) RaiseInvalidText(field, "holds a NUL character");
    const std::optional<size_t> length = Utf8Length(text);
    if (!length) RaiseInvalidText(field, "is not valid UTF-8");
    // The limit applies to string fields alone and counts characters: 255 two-byte letters, 510
    // bytes, still fit.
    if (field.FieldTypeEx == fteString && *length > MaxStringFieldLength)
        RaiseInvalidText(field, "is longer than " + std::to_string(MaxStringFieldLength) + " characters");
}

} // namespace

const char* const SInvalidFieldText = "Invalid field specified: the text of field %s %s";

TADOStorageHelper::TADOStorageHelper(TMetadata& metadata) : FMetadata(metadata) {}

TADOStorageHelper::~TADOStorageHelper() = default;

TSqlValue TADOStorageHelper::FieldValueToSql(const TFieldDefinition& field, const TFieldValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return {};
    // Tested before the switch, since an array field also carries the type of its elements, which
    // would select a scalar conversion.
    if (field.ContainerType == ctArray || field.FieldTypeEx == fteUnknown) {
        const auto* bytes = std::get_if<TByteArray>(&value);
        if (!bytes) RaiseInvalidFieldValue("byte array");
        if (bytes->empty()) return {};
        return TSqlBlob(*bytes);
    }
    switch (field.FieldTypeEx) {
    case fteUnknown:
        break;
    case fteChar:
    case fteByte:
    case fteBool:
    case fteWord:
    case fteInteger:
        return IntegerOf(value);
    // Masks to the field's width so that a value recorded as negative is stored unsigned: -1
    // becomes 255 at size 1 and 65535 at size 2. Sizes not listed pass unchanged, sign included.
    case fteCardinal: {
        const int64_t number = IntegerOf(value);
        switch (field.Size) {
        case 1:
            return number & 0xFF;
        case 2:
            return number & 0xFFFF;
        case 3:
            return number & 0xFFFFFF;
        case 4:
            return number & 0xFFFFFFFF;
        default:
            return number;
        }
    }
    case fteDouble:
    case fteDateTime:
        // An integer is not converted; it raises like any other wrong type.
        if (auto* number = std::get_if<double>(&value)) return *number;
        RaiseInvalidFieldValue("floating point");
    case fteString:
    case fteText:
        if (auto* text = std::get_if<std::string>(&value)) {
            CheckText(field, *text);
            return *text;
        }
        RaiseInvalidFieldValue("text");
    case fteObjectId:
    case fteObject:
        if (auto* id = std::get_if<TObjectId>(&value))
            return id->IsEmpty() ? TSqlValue() : TSqlValue(id->Value);
        RaiseInvalidFieldValue("object id");
    }
    RaiseInvalidFieldValue("simple value");
}

// The returned reference holds only until a later call with a new text, which may empty the cache.
// Callers therefore bind and run the command at once.
TSqlCommand& TADOStorageHelper::Command(const std::string& text) {
    auto found = FCommands.find(text);
    if (found != FCommands.end()) return *found->second;
    if (FCommands.size() >= MaxCachedCommands) FCommands.clear();
    return *FCommands.emplace(text, GetConnection().Prepare(text)).first->second;
}

int64_t TADOStorageHelper::Execute(const std::string& text, TSqlParams params) {
    TSqlCommand& command = Command(text);
    command.BindAll(std::move(params));
    return command.Execute();
}

void TADOStorageHelper::ExecuteDeferred(const std::string& text, TSqlParams params) {
    TSqlCommand& command = Command(text);
    command.BindAll(std::move(params));
    command.ExecuteDeferred();
}

void TADOStorageHelper::ExecuteDeferred(const std::string& text, TSqlParams::iterator first,
                                        TSqlParams::iterator last) {
    // The range's values are moved from, so the caller must not use them again.
    TSqlCommand& command = Command(text);
    command.BindAll(first, last);
    command.ExecuteDeferred();
}

void TADOStorageHelper::QueryIntegersDeferred(const std::string& text, TSqlParams params,
                                              std::vector<int64_t>* values) {
    // `values` must stay alive until the answer has arrived, as it is filled then and not on
    // return.
    TSqlCommand& command = Command(text);
    command.BindAll(std::move(params));
    command.QueryIntegersDeferred(values);
}

std::unique_ptr<TSqlReader> TADOStorageHelper::Query(const std::string& text, TSqlParams params) {
    TSqlCommand& command = Command(text);
    command.BindAll(std::move(params));
    return command.ExecuteQuery();
}

const std::string& TADOStorageHelper::InsertText(const std::string& table, const std::string& columns,
                                                 size_t columnCount, size_t rows) {
    // An empty entry means the text is not built yet. The key leaves out `columnCount`, so the
    // same `columns` must always come with the same count.
    std::string& text = FInsertTexts[{table, columns, rows}];
    if (!text.empty()) return text;
    text = "INSERT INTO " + table + " (" + columns + ") VALUES ";
    // Seven characters cover a separator and a four-digit parameter, as in ", $8192"; this is only
    // an estimate.
    text.reserve(text.size() + rows * columnCount * 7);
    size_t parameter = 0;
    for (size_t row = 0; row < rows; ++row) {
        text += row ? ", (" : "(";
        for (size_t column = 0; column < columnCount; ++column) {
            if (column) text += ", ";
            // Numbering runs on across rows: two rows of three columns give ($1, $2, $3), ($4, $5,
            // $6).
            text += "$" + std::to_string(++parameter);
        }
        text += ")";
    }
    return text;
}

void TADOStorageHelper::InsertRows(const std::string& table, const std::string& columns, size_t columnCount,
                                   TSqlParams values) {
    // The zero test comes first to keep the remainder from dividing by zero.
    if (columnCount == 0 || values.size() % columnCount != 0)
        throw Exception("The rows to insert into " + table + " do not fill their columns");
    // Three columns allow 128 rows; 100 columns allow 81, as 8192 / 100 is the smaller. At least
    // one row is sent however wide the table is.
    const size_t limit =
        std::max<size_t>(1, std::min(MaxRowsPerStatement, MaxParamsPerStatement / columnCount));
    size_t rows = values.size() / columnCount;
    // Zero would pass the power-of-two test below and produce an INSERT without rows.
    if (rows == 0) return;
    // One statement takes everything when it fits: no copy of the values.
    if (rows == 1 || (rows <= limit && (rows & (rows - 1)) == 0)) {
        ExecuteDeferred(InsertText(table, columns, columnCount, rows), std::move(values));
        return;
    }
    auto next = values.begin();
    while (rows > 0) {
        size_t chunk = limit;
        // The remainder goes out in falling powers of two: 300 rows of three columns are sent as
        // 128, 128, 32, 8 and 4.
        if (rows < limit) {
            chunk = 1;
            while (chunk * 2 <= rows)
                chunk *= 2;
        }
        const auto end = next + static_cast<std::ptrdiff_t>(chunk * columnCount);
        ExecuteDeferred(InsertText(table, columns, columnCount, chunk), next, end);
        next = end;
        rows -= chunk;
    }
}

void TADOStorageHelper::InsertModificationRows(TSqlParams values) {
    // The order of the columns here fixes the order in which callers must lay out `values`.
    InsertRows(TMetadata::GetModificationTableName(), "\"ObjectId\", \"TypeId\", \"Kind\"", 3,
               std::move(values));
}

void TADOStorageHelper::InsertModificationRow(TObjectId id, int32_t typeId, TModificationKind kind) {
    static const std::string text = "INSERT INTO " + TMetadata::GetModificationTableName() +
                                    " (\"ObjectId\", \"TypeId\", \"Kind\") VALUES ($1, $2, $3)";
    ExecuteDeferred(text, {id.Value, typeId, static_cast<int64_t>(kind)});
}

} // namespace kord
