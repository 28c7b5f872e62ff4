#include "json_input/json_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "json_input/json_nesting.h"

namespace {

using json_input::JsonRead;

std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

std::string dotted(const JsonRead& read) {
    return json_input::describe(read, [](const json_input::KeyPath& place) {
        return json_input::dotted_path(place, "root");
    });
}

// Given text nested to a depth, when its nesting is checked, then only text deeper than the
// limit is refused, with the line and column of the first bracket past it; brackets inside
// strings do not count.
TEST(JsonNesting, RefusesOnlyTextDeeperThanTheLimit) {
    struct Case {
        std::string text;
        std::string problem_start;  // empty: accepted
    };
    const Case cases[] = {
        {nested_objects(json_input::deepest_nesting), ""},
        {nested_objects(json_input::deepest_nesting + 1),
         "nested deeper than 64 levels (line 1, column 321)"},
        {std::string(100000, '['), "nested deeper than 64 levels (line 1, column 65)"},
        {"{\n\"a\": " + std::string(70, '[') + std::string(70, ']') + "}",
         "nested deeper than 64 levels (line 2, column 69)"},
        {"{\"a\": \"" + std::string(100, '[') + "\"}", ""},
        {"{\"a\": \"\\\"" + std::string(100, '{') + "\"}", ""},
        {"]]]]" + std::string(64, '['), ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string problem = json_input::nesting_problem(c.text);
        if (c.problem_start.empty()) {
            EXPECT_EQ(problem, "") << c.text.substr(0, 80);
        } else {
            EXPECT_EQ(problem.rfind(c.problem_start, 0), 0u) << problem;
        }
    }
}

// Given 100,000 nested objects, when read, then the reader refuses them before building a tree
// (a tree that deep overflows the stack when copied) and the program goes on.
TEST(JsonReader, DeepNestingIsRefusedBeforeParsing) {
    const JsonRead read = json_input::read_json(nested_objects(100000));
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.kind, JsonRead::Problem::nesting);
    EXPECT_TRUE(read.document.is_null());
    const std::string message = dotted(read);
    EXPECT_EQ(message.rfind("nested deeper than 64 levels", 0), 0u) << message;
}

// Given text with a fault, when read, then the problem names where the parser stood and says
// what is wrong in the program's words, never in the library's tagged ones.
TEST(JsonReader, ProblemsNameTheirKeyPath) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {R"({"a": {"b": [1, 2, 1e999]}})",
         "a.b[2]: the number 1e999 is too large (beyond the range of a double)"},
        {"-1e400", "root: the number -1e400 is too large (beyond the range of a double)"},
        {R"({"a": {"b": [1, 2, x]}})",
         "not valid JSON: parse error at line 1, column 20: syntax error while parsing value - "
         "invalid literal; last read: '2, x' (in a.b[2])"},
        {"not json", "not valid JSON: parse error at line 1, column 2: syntax error"},
        {"{\"a\": 1,\n \"b\": }", "not valid JSON: parse error at line 2, column 7"},
    };
    for (const Case& c : cases) {
        const JsonRead read = json_input::read_json(c.text);
        EXPECT_FALSE(read.ok) << c.text;
        const std::string message = dotted(read);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.text << "\ngot: " << message;
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    }
}

// Given text the parser would misread (a UTF-16 file, a NUL byte after which it would drop the
// rest, a key given twice of which it would keep the last, a NUL character inside a name, a
// number it would hold as 0), when read, then each is refused saying what the text is and where.
TEST(JsonReader, RefusesWhatTheParserWouldMisread) {
    struct Case {
        std::string text;
        std::string message;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"\xFF\xFE{\0}\0"s,
         "not valid JSON: a UTF-16 text (byte-order mark FF FE): save the file as UTF-8"},
        {"\xFE\xFF\0{\0}"s,
         "not valid JSON: a UTF-16 text (byte-order mark FE FF): save the file as UTF-8"},
        {"\xFF\xFE\0\0{\0\0\0"s, "not valid JSON: a UTF-32 text (byte-order mark FF FE 00 00)"},
        {"{\0\"\0a\0\"\0"s,
         "not valid JSON: a UTF-16 text without a byte-order mark (every other byte is NUL)"},
        {"\0{\0\"\0a\0\""s,
         "not valid JSON: a UTF-16 text without a byte-order mark (every other byte is NUL)"},
        {"{\0\0\0\"\0\0\0a\0\0\0\"\0\0\0"s,
         "not valid JSON: a UTF-32 text without a byte-order mark (three bytes of every four are "
         "NUL): save the file as UTF-8"},
        {"{\0\"a\": 1}"s,
         "not valid JSON: a NUL byte at line 1, column 2 (byte 2 of 9): a JSON text holds none"},
        {"{\"a\": 1,\n \"b\": 2}\0\n{\"c\": 3}"s,
         "not valid JSON: a NUL byte at line 2, column 9 (byte 18 of 27): a JSON text holds none"},
        {"{\"a\": \"x\0y\"}"s, "not valid JSON: a NUL byte at line 1, column 9 (byte 9 of 12)"},
        {R"({"a": 1, "b": {"c": 2, "c": 3}})",
         "the key \"c\" is given twice in b (the reader would keep the last without a word): "
         "give each key once"},
        {R"({"a": [{"x": 1}, {"x": 1, "x": 1}]})", "the key \"x\" is given twice in a[1] "},
        {R"({"a": 1, "a": 1})", "the key \"a\" is given twice at the top level "},
        {R"({"name": "in.bin\u0000other.bin"})",
         "name: the text holds a NUL character (\\u0000), which no name or text can hold"},
        {R"({"a": {"x\u0000": 1}})", "a.x\u0000: the key holds a NUL character"s},
        {R"({"a": [1, 2e-3, 1e-999]})",
         "a[2]: the number 1e-999 is too small (closer to zero than a double holds: it would be "
         "read as 0)"},
        {R"({"s": "1e-999", "b": [-2.5E-400]})", "b[0]: the number -2.5E-400 is too small"},
    };
    for (const Case& c : cases) {
        const JsonRead read = json_input::read_json(c.text);
        EXPECT_FALSE(read.ok) << c.text;
        const std::string message = dotted(read);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.text << "\ngot: " << message;
    }
}

// Given numbers whose digits are zero, or small but within a double, and a string that merely
// looks like a tiny number, when read, then they are read as written.
TEST(JsonReader, ReadsZeroAndSmallNumbersAsWritten) {
    const JsonRead read =
        json_input::read_json(R"({"z": [0, -0.0, 0e-999, 0.000e5], "s": "1e-999", "d": 4.9e-324,
                                  "t": "\u00e9", "k": 1e-300})");
    ASSERT_TRUE(read.ok) << dotted(read);
    EXPECT_EQ(read.document["z"][2], 0.0);
    EXPECT_EQ(read.document["s"], "1e-999");
    EXPECT_GT(read.document["d"].get<double>(), 0.0);
    EXPECT_EQ(read.document["k"], 1e-300);
}

// Given a watch that refuses a key, when the text holds it, then its words are the problem and
// the place is where the key stands.
TEST(JsonReader, AWatchRefusesWithItsOwnWords) {
    const JsonRead read = json_input::read_json(
        R"({"a": [{"ok": 1}, {"bad": 2}]})",
        [](nlohmann::json::parse_event_t event, const nlohmann::json& parsed,
           const json_input::KeyPath&) {
            if (event == nlohmann::json::parse_event_t::key && parsed == "bad")
                throw std::invalid_argument("no bad keys");
        });
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(dotted(read), "a[1].bad: no bad keys");
}

// Given sound text, when read, then the document is the text's.
TEST(JsonReader, ReadsSoundText) {
    const JsonRead read = json_input::read_json(R"({"a": [1, {"b": "c"}], "d": null})");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.document["a"][1]["b"], "c");
    EXPECT_EQ(dotted(read), "");
}

}  // namespace
