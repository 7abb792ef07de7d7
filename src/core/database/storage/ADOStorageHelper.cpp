#include "core/database/storage/ADOStorageHelper.h"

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

} // namespace

TADOStorageHelper::TADOStorageHelper(TMetadata& metadata) : FMetadata(metadata) {}

TADOStorageHelper::~TADOStorageHelper() = default;

TSqlValue TADOStorageHelper::FieldValueToSql(const TFieldDefinition& field, const TFieldValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return {};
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
        if (auto* number = std::get_if<double>(&value)) return *number;
        RaiseInvalidFieldValue("floating point");
    case fteString:
    case fteText:
        // The text ends at its terminating zero, as the change record's bytes do.
        if (auto* text = std::get_if<std::string>(&value)) return std::string(text->c_str());
        RaiseInvalidFieldValue("text");
    case fteObjectId:
    case fteObject:
        if (auto* id = std::get_if<TObjectId>(&value))
            return id->IsEmpty() ? TSqlValue() : TSqlValue(id->Value);
        RaiseInvalidFieldValue("object id");
    }
    RaiseInvalidFieldValue("simple value");
}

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

std::unique_ptr<TSqlReader> TADOStorageHelper::Query(const std::string& text, TSqlParams params) {
    TSqlCommand& command = Command(text);
    command.BindAll(std::move(params));
    return command.ExecuteQuery();
}

void TADOStorageHelper::InsertModificationRow(TObjectId id, int32_t typeId, TModificationKind kind) {
    static const std::string text = "INSERT INTO " + TMetadata::GetModificationTableName() +
                                    " (\"ObjectId\", \"TypeId\", \"Kind\") VALUES ($1, $2, $3)";
    ExecuteDeferred(text, {id.Value, typeId, static_cast<int64_t>(kind)});
}

} // namespace kord
