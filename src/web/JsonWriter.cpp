#include "web/JsonWriter.h"

#include "rtl/Exception.h"

namespace kord {

TJsonWriter::TJsonWriter(std::string& out)
    : FOut(out), FText(TJsonText::value_t::string),
      FSerializer(std::make_unique<TJsonSerializer>(nlohmann::detail::output_adapter<char>(out), ' ',
                                                    TJsonText::error_handler_t::replace)) {}

TJsonWriter::~TJsonWriter() = default;

void TJsonWriter::BeforeValue() {
    if (FDepth == 0) {
        if (FWritten) throw Exception("A JSON text holds one value");
        return;
    }
    TLevel& level = FLevels[static_cast<size_t>(FDepth - 1)];
    if (level.Object) {
        if (!level.KeyPending) throw Exception("A JSON object's value needs its key");
        level.KeyPending = false;
    } else if (level.Count > 0) {
        FOut.push_back(',');
    }
}

void TJsonWriter::AfterValue() {
    if (FDepth == 0)
        FWritten = true;
    else
        ++FLevels[static_cast<size_t>(FDepth - 1)].Count;
}

void TJsonWriter::Begin(bool object, char bracket) {
    if (FDepth == MaxDepth) throw Exception("A JSON answer is nested too deeply");
    BeforeValue();
    FOut.push_back(bracket);
    FLevels[static_cast<size_t>(FDepth++)] = TLevel{object, false, 0};
}

void TJsonWriter::End(bool object, char bracket) {
    if (FDepth == 0 || FLevels[static_cast<size_t>(FDepth - 1)].Object != object ||
        FLevels[static_cast<size_t>(FDepth - 1)].KeyPending)
        throw Exception("A JSON container is closed out of turn");
    FOut.push_back(bracket);
    --FDepth;
    AfterValue();
}

TJsonWriter& TJsonWriter::BeginObject() {
    Begin(true, '{');
    return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
    End(true, '}');
    return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
    Begin(false, '[');
    return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
    End(false, ']');
    return *this;
}

TJsonWriter& TJsonWriter::Key(TJsonKey key) {
    if (FDepth == 0 || !FLevels[static_cast<size_t>(FDepth - 1)].Object ||
        FLevels[static_cast<size_t>(FDepth - 1)].KeyPending)
        throw Exception("A JSON key belongs in an object, before its value");
    TLevel& level = FLevels[static_cast<size_t>(FDepth - 1)];
    if (level.Count > 0) FOut.push_back(',');
    FOut.push_back('"');
    FOut.append(key.Text());
    FOut.append("\":");
    level.KeyPending = true;
    return *this;
}

TJsonWriter& TJsonWriter::Value(std::string_view text) {
    BeforeValue();
    FText.get_ref<std::string&>().assign(text);
    FSerializer->dump(FText, false, false, 0);
    AfterValue();
    return *this;
}

} // namespace kord
