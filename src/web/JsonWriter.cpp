/*
 * Appends one JSON value to a caller's string, checking the order of calls as it goes. A stack of
 * levels records for each open container its kind, its finished items and whether a key awaits its
 * value. Values and opening brackets pass through BeforeValue, and finished values and closing
 * brackets through AfterValue, which keeps the counts that decide the commas. FUsed marks the real
 * end of the text, which may lie before the string's size.
 */
#include "web/JsonWriter.h"

#include "rtl/Exception.h"

#include <algorithm>

namespace kord {

// nlohmann-json's serializer writing at the writer's end.
class TJsonWriter::TOutput : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit TOutput(TJsonWriter& writer) : FWriter(writer) {}
    void write_character(char c) override { FWriter.Put(c); }
    void write_characters(const char* s, std::size_t length) override { FWriter.Put(s, length); }

private:
    TJsonWriter& FWriter;
};

// Text already in the string stays in front, since FUsed starts at its size.
TJsonWriter::TJsonWriter(std::string& out)
    : FOut(out), FUsed(out.size()), FText(TJsonText::value_t::string),
      FSerializer(std::make_unique<TJsonSerializer>(std::make_shared<TOutput>(*this), ' ',
                                                    TJsonText::error_handler_t::replace)) {}

// FUsed knows nothing of text appended by others, so whatever they add while the writer lives is
// cut off here.
TJsonWriter::~TJsonWriter() {
    Trim();
}

void TJsonWriter::Grow(size_t count) {
    // The text's room doubles when it is used up; within it the text grows a page at a time, so that
    // what resize fills in is overwritten while it is still in the cache.
    const size_t wanted = FUsed + count;
    // With 100 characters used, a capacity of 100 and 10 more wanted, this reserves max(200, 110,
    // 256) = 256.
    if (wanted > FOut.capacity()) FOut.reserve(std::max({FOut.capacity() * 2, wanted, size_t{256}}));
    FOut.resize(std::max(wanted, std::min(FOut.capacity(), FUsed + 4096)));
}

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
        // Only arrays get their comma here; in an object Key has already written it.
        Put(',');
    }
}

void TJsonWriter::AfterValue() {
    if (FDepth == 0) {
        FWritten = true;
        Trim();
    } else {
        ++FLevels[static_cast<size_t>(FDepth - 1)].Count;
    }
}

void TJsonWriter::Begin(bool object, char bracket) {
    if (FDepth == MaxDepth) throw Exception("A JSON answer is nested too deeply");
    // Must run before the new level is pushed, because it checks and separates within the parent.
    BeforeValue();
    Put(bracket);
    FLevels[static_cast<size_t>(FDepth++)] = TLevel{object, false, 0};
}

void TJsonWriter::End(bool object, char bracket) {
    if (FDepth == 0 || FLevels[static_cast<size_t>(FDepth - 1)].Object != object ||
        FLevels[static_cast<size_t>(FDepth - 1)].KeyPending)
        throw Exception("A JSON container is closed out of turn");
    Put(bracket);
    // Popped first, so that AfterValue counts the closed container as one item of its parent.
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
    const std::string_view text = key.Text();
    // The four extra are a comma, two quotes and a colon. Growing can move the text, so nothing
    // may call Room until FUsed is updated.
    char* at = Room(text.size() + 4);
    if (level.Count > 0) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, text.data(), text.size());
    at += text.size();
    *at++ = '"';
    *at++ = ':';
    FUsed = static_cast<size_t>(at - FOut.data());
    level.KeyPending = true;
    return *this;
}

TJsonWriter& TJsonWriter::Value(std::string_view text) {
    BeforeValue();
    // Printable ASCII without quotes or backslashes is what the serializer would write as it stands.
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; });
    if (plain) {
        char* at = Room(text.size() + 2);
        *at++ = '"';
        std::memcpy(at, text.data(), text.size());
        at[text.size()] = '"';
        FUsed += text.size() + 2;
    } else {
        FText.get_ref<std::string&>().assign(text);
        // Adds the quotes itself and writes through TOutput, so FUsed advances in Put; valid
        // non-ASCII UTF-8 stays unescaped.
        FSerializer->dump(FText, false, false, 0);
    }
    AfterValue();
    return *this;
}

} // namespace kord
