// The JSON document's punctuation between the pieces the library writes.
#include "words/json_report.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fake_platform.h"

namespace {

TEST(JsonReport, EachArrayStartsWithoutAComma) {
  FakePlatform os;
  JsonReport json;
  json.Begin();
  json.BeginArray("a");
  json.Item(1);
  json.ItemText("2", 1);
  json.EndArray();
  json.BeginArray("b");
  json.Item(3);
  json.EndArray();
  json.Field("c", "x");
  json.BeginArray("d");
  json.EndArray();
  json.End();
  EXPECT_EQ("{\"a\":[1,2],\"b\":[3],\"c\":\"x\",\"d\":[]}\r\n", os.console);
}

// A name that is not UTF-8 comes with its exact bytes beside it; one that
// is, alone.
TEST(JsonReport, ANameThatIsNotUtf8CarriesItsBytes) {
  FakePlatform os;
  struct {
    std::string name;
    std::string json;
  } cases[] = {
      {"2008K880.6", "{\"path\":\"2008K880.6\"}"},
      {"\xC5\x82\xC4\x85" "ka", "{\"path\":\"\xC5\x82\xC4\x85" "ka\"}"},
      {"\xB3\xB1ka",
       "{\"path\":\"\xEF\xBF\xBD\xEF\xBF\xBDka\",\"path_hex\":\"b3b16b61\"}"},
      // Overlong, a surrogate, past U+10FFFF: none of them UTF-8.
      {"\xC0\xAF", "{\"path\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"path_hex\":\"c0af\"}"},
      {"\xED\xA0\x80", "{\"path\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
                       "\"path_hex\":\"eda080\"}"},
      {"\xF4\x90\x80\x80", "{\"path\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                           "\xEF\xBF\xBD\",\"path_hex\":\"f4908080\"}"},
  };
  for (const auto& c : cases) {
    nlohmann::json row;
    PutName(row, "path", c.name.data(), c.name.size());
    EXPECT_EQ(c.json, row.dump(-1, ' ', false,
                               nlohmann::json::error_handler_t::replace))
        << c.name;
  }
}

}  // namespace
