// Search texts: empty quotes, tokens and matching names with tokens on separate characters.

#include <gtest/gtest.h>

#include "QuorlitexCore/src/Results/SearchText.h"

using namespace QuorlitexCore;

namespace {

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::vector<std::wstring> widen(const std::vector<std::string>& v) {
  std::vector<std::wstring> out;
  for (const auto& s : v) out.push_back(widen(s));
  return out;
}

}  // namespace

TEST(SearchText, RemoveEmptyQuotes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ab \"\" cd", "ab  cd"},    // empty pair between words
      {"ab cd\"", "ab cd"},        // final unmatched quote
      {"\"a b\" c", "\"a b\" c"},  // phrase with content stays
      {"\"\"\"\"", ""},            // four quotes in a row
      {"x\"\"y\"z", "xyz"},        // empty pair, then an unmatched quote
      {"\"a\"\"\"", "\"a\""},      // phrase followed by an empty pair
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string narrow = c.in;
    remove_empty_quotes(narrow);
    EXPECT_EQ(narrow, c.out) << c.in;
    std::wstring wide = widen(c.in);
    remove_empty_quotes(wide);
    EXPECT_EQ(wide, widen(c.out)) << c.in;
  }
}

TEST(SearchText, SplitKeepsQuotedPhrases) {
  struct Case {
    std::string in;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"  net  gnd ", {"net", "gnd"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"\" x \"", {"x"}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_search_text(c.in), c.tokens) << c.in;
    EXPECT_EQ(split_search_text_wide(widen(c.in)), widen(c.tokens)) << c.in;
  }
}

TEST(SearchText, TokensMatchSeparateCharacters) {
  struct Case {
    std::vector<std::string> tokens;
    std::string name;
    bool match;
  };
  const Case cases[] = {
      {{}, "anything", true},
      {{}, "", true},
      {{"ab", "bc"}, "abbc", true},
      {{"ab", "bc"}, "abc", false},  // the b cannot serve both tokens
      {{"lo", "hel"}, "HELLO", true},
      {{"aa"}, "aaa", true},
      {{"aa", "aa"}, "aaa", false},
      {{"aa", "aa"}, "aaaa", true},
      {{"a b"}, "xa by", true},
      {{"a b"}, "ab", false},
      {{"a b"}, "b a", false},
      {{""}, "abc", false},
      {{"x"}, "", false},
      {{"Gnd", "net"}, "NET_GND", true},
      {{"bc", "a", "d"}, "abcd", true},  // the parts left and right of a match both stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_search_tokens(c.name, c.tokens), c.match) << c.name;
    EXPECT_EQ(matches_search_tokens_wide(widen(c.name), widen(c.tokens)), c.match) << c.name;
  }
}

TEST(SearchText, SplitThenMatch) {
  EXPECT_TRUE(matches_search_tokens_wide(L"Net 12V_OUT", split_search_text_wide(L"out \"t 1\"")));
  EXPECT_FALSE(matches_search_tokens_wide(L"Net 12V_OUT", split_search_text_wide(L"out \"t1\"")));
}
