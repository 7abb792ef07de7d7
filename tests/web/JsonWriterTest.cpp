// The web service's streaming JSON writer: what it writes is what nlohmann-json writes and reads back,
// and a misplaced key, value or closing bracket is refused instead of making broken JSON.
#include "web/JsonWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace kord;

namespace {

TEST(JsonWriterTest, TextsAreEscapedAsNlohmannJsonEscapesThem) {
    // The array holds a NUL in the middle, so the string below is built with an explicit length.
    // sizeof minus 1 keeps that NUL and drops only the literal's terminator.
    static constexpr char controls[] = "tab\tline\nnul\0end\x01\x1f\x7f";
    const std::string texts[] = {
        "",
        "Tessornet_01",
        "Tessornet_01 \"main\" \\gate\\",
        std::string(controls, sizeof(controls) - 1),
        "Zo\xc3\xab \xe2\x82\xac",
        // Not UTF-8: replaced, not refused.
        "bad \xff\xfe byte \xc3",
    };
    for (const auto& text : texts) {
        std::string out;
        TJsonWriter json(out);
        json.Value(text);
        EXPECT_TRUE(json.Complete());
        // The arguments ask for compact output with non-ASCII characters left as raw UTF-8. The
        // replace handler is needed because dump throws on invalid UTF-8 by default, which the
        // last text would trigger.
        EXPECT_EQ(out, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            << text;
    }
}

TEST(JsonWriterTest, NestedValuesReadBackWithTheirOrderAndNumbers) {
    std::string out = "Status: 200 OK\r\n\r\n"; // appends to what is there
    TJsonWriter json(out);
    json.BeginArray();
    json.BeginObject()
        .Field("controlPanelId", std::numeric_limits<int64_t>::min())
        .Field("controlPanelName", "Tessornet_01 \"a\"")
        .Field("count", static_cast<uint8_t>(255));
    json.Key("indicationConfig").BeginObject();
    json.Key("normal").BeginObject().Field("lightType", 0x44).EndObject();
    json.Key("empty").BeginArray().EndArray();
    json.EndObject().EndObject();
    json.BeginObject().EndObject();
    json.Value(-7);
    // The outer array is still open here, so the text is not yet a whole JSON value.
    EXPECT_FALSE(json.Complete());
    json.EndArray();
    EXPECT_TRUE(json.Complete());

    ASSERT_EQ(out.rfind("Status: 200 OK\r\n\r\n", 0), 0u);
    // The prefix is 18 characters: 14 of status text and two CRLF pairs. ordered_json keeps keys
    // in the order they were written.
    const auto parsed = nlohmann::ordered_json::parse(out.substr(18));
    const auto expected = nlohmann::ordered_json::parse(
        R"([{"controlPanelId":-9223372036854775808,"controlPanelName":"Tessornet_01 \"a\"","count":255,)"
        R"("indicationConfig":{"normal":{"lightType":68},"empty":[]}},{},-7])");
    EXPECT_EQ(parsed, expected);
    // Dumping the parsed value again must give the same bytes, which also pins key order and the
    // absence of whitespace.
    EXPECT_EQ(parsed.dump(), out.substr(18));
}

TEST(JsonWriterTest, RefusesWhatWouldNotBeJson) {
    const std::function<void(TJsonWriter&)> misuses[] = {
        [](TJsonWriter& json) { json.Key("a"); },
        [](TJsonWriter& json) { json.BeginObject().Value(1); },
        [](TJsonWriter& json) { json.BeginObject().Key("a").Key("b"); },
        [](TJsonWriter& json) { json.BeginObject().Key("a").EndObject(); },
        [](TJsonWriter& json) { json.BeginArray().Key("a"); },
        [](TJsonWriter& json) { json.BeginArray().EndObject(); },
        [](TJsonWriter& json) { json.BeginObject().EndArray(); },
        [](TJsonWriter& json) { json.EndArray(); },
        [](TJsonWriter& json) { json.Value(1).Value(2); },
        [](TJsonWriter& json) {
            // Opening arrays is valid in itself, so only a limit on nesting depth can raise here,
            // somewhere within 100 levels.
            for (int i = 0; i < 100; ++i)
                json.BeginArray();
        },
    };
    for (size_t i = 0; i < std::size(misuses); ++i) {
        std::string out;
        TJsonWriter json(out);
        // Each misuse gets a fresh writer, and an exception from any call in its chain passes. The
        // printed index counts from 0.
        EXPECT_THROW(misuses[i](json), std::exception) << "misuse " << i;
    }
}

} // namespace
