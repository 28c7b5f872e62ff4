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
