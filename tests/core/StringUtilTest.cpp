#include "core/StringUtil.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Whitespace is blank, tab, line feed, vertical tab, form feed and carriage
// return; a NUL or any other byte is kept.
TEST(StringUtil, TrimsCLocaleWhitespaceOnly) {
  struct Case {
    std::string in, left, right, both;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\n\v\f\r", "", "", ""},
      {" \t a b \v\f", "a b \v\f", " \t a b", "a b"},
      {"\r\nx\n\r", "x\n\r", "\r\nx", "x"},
      {" \0a\0 "s, "\0a\0 "s, " \0a\0"s, "\0a\0"s},
      {"\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qdcore::utility::trimLeft(c.in), c.left);
    EXPECT_EQ(qdcore::utility::trimRight(c.in), c.right);
    EXPECT_EQ(qdcore::utility::trim(c.in), c.both);
  }
}

}  // namespace
