#pragma once
// A streaming JSON writer for the web service's answers: it appends to a text as the answer is walked,
// so a large answer costs no tree of values and no allocation per field. It places the commas and
// colons itself and refuses a key outside an object, a value without its key and an unclosed container.
// Texts from the model are escaped by nlohmann-json's own serializer (quotes, backslashes, control
// characters; bytes that are not UTF-8 become replacement characters rather than refusing the answer);
// plain printable ASCII, which that serializer leaves as it is, is copied straight. Keys are fixed names
// checked when compiled.
//
// The text grows ahead of what is written (a check of room per item instead of per character); it holds
// exactly what was written again once a whole value is complete, and when the writer is destroyed.
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kord {

// A key that needs no escaping: printable ASCII without quotes or backslashes, checked when compiled.
class TJsonKey {
public:
    consteval TJsonKey(const char* text) : FText(text) {
        for (const char c : FText)
            if (c == '"' || c == '\\' || c < 0x20 || c > 0x7E) throw "A JSON key must need no escaping";
    }
    std::string_view Text() const { return FText; }

private:
    std::string_view FText;
};

class TJsonWriter {
public:
    explicit TJsonWriter(std::string& out);
    ~TJsonWriter();
    TJsonWriter(const TJsonWriter&) = delete;
    TJsonWriter& operator=(const TJsonWriter&) = delete;

    TJsonWriter& BeginObject();
    TJsonWriter& EndObject();
    TJsonWriter& BeginArray();
    TJsonWriter& EndArray();
    TJsonWriter& Key(TJsonKey key);
    TJsonWriter& Value(std::string_view text);
    TJsonWriter& Value(const char* text) { return Value(std::string_view(text)); }
    template <std::integral T>
    requires(!std::same_as<T, bool>) TJsonWriter& Value(T number) {
        BeforeValue();
        char* at = Room(24);
        FUsed += static_cast<size_t>(std::to_chars(at, at + 24, number).ptr - at);
        AfterValue();
        return *this;
    }
    template <class T>
    TJsonWriter& Field(TJsonKey key, const T& value) {
        Key(key);
        return Value(value);
    }

    // One whole value written and every container closed.
    bool Complete() const { return FDepth == 0 && FWritten; }

private:
    using TJsonText = nlohmann::json;
    using TJsonSerializer = nlohmann::detail::serializer<TJsonText>;
    class TOutput;
    static constexpr int MaxDepth = 16;
    struct TLevel {
        bool Object = false;
        bool KeyPending = false;
        int32_t Count = 0;
    };

    void BeforeValue();
    void AfterValue();
    void Begin(bool object, char bracket);
    void End(bool object, char bracket);
    // Room for count more characters at the end of what is written.
    char* Room(size_t count) {
        if (FOut.size() - FUsed < count) Grow(count);
        return FOut.data() + FUsed;
    }
    void Grow(size_t count);
    void Put(char c) {
        *Room(1) = c;
        ++FUsed;
    }
    void Put(const char* text, size_t count) {
        std::memcpy(Room(count), text, count);
        FUsed += count;
    }
    // Cuts the text back to what is written.
    void Trim() { FOut.resize(FUsed); }

    std::string& FOut;
    size_t FUsed = 0;
    std::array<TLevel, MaxDepth> FLevels{};
    int FDepth = 0;
    bool FWritten = false;
    // A string value reused for every text, so that copying a text in allocates only when it is longer
    // than every text before it.
    TJsonText FText;
    std::unique_ptr<TJsonSerializer> FSerializer;
};

} // namespace kord
