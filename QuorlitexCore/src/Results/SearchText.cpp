/*
 * Splits search texts into tokens and tests names against them, with one template each for narrow
 * and wide strings. Matching is a backtracking search: a token takes its characters out of one
 * word, and what remains is passed on to the next token. Tokens may therefore match in any order,
 * but never share characters.
 */
#include "QuorlitexCore/src/Results/SearchText.h"

#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {

// Walks the quotes in pairs, p opening and q closing. The text a "" "b c" "d loses the empty pair
// and the last quote, while "b c" is skipped as a whole.
template <typename S>
void remove_empty_quotes_impl(S& text) {
  using C = typename S::value_type;
  const C quote = static_cast<C>('"');
  size_t p = text.find(quote);
  size_t q = p == S::npos ? S::npos : text.find(quote, p + 1);
  while (p != S::npos) {
    if (q == S::npos) {
      text.erase(p, 1);
      return;
    }
    if (q == p + 1) {
      text.erase(p, 2);
      // Searches again from p, since the erase moved the following text there; four quotes in a
      // row thus vanish as two pairs.
      p = text.find(quote, p);
    } else {
      p = text.find(quote, q + 1);
    }
    q = p == S::npos ? S::npos : text.find(quote, p + 1);
  }
}

size_t find_token(const std::string& w, const std::string& t, size_t start) {
  return KestUtil::find_narrow(w, t, start, false);
}
size_t find_token(const std::wstring& w, const std::wstring& t, size_t start) {
  return KestUtil::find(w, t, start, false);
}

template <typename S>
bool match_tokens_impl(const std::vector<S>& words, const std::vector<S>& tokens, size_t first) {
  // All tokens are placed. An empty token list therefore matches any name.
  if (first >= tokens.size()) return true;
  const S& t = tokens[first];
  if (t.empty()) return false;
  for (size_t i = 0; i < words.size(); ++i) {
    const S& w = words[i];
    // Later occurrences are tried too, as the first may spoil the rest. For "aba" with tokens "a"
    // and "ab", taking the first a leaves "ba" and fails; taking the last leaves "ab" and
    // succeeds.
    for (size_t a = find_token(w, t, 0); a != S::npos; a = find_token(w, t, a + 1)) {
      // The matched characters are used up: only the parts around them stay for later tokens.
      std::vector<S> rest;
      rest.reserve(words.size() + 1);
      for (size_t k = 0; k < words.size(); ++k)
        if (k != i) rest.push_back(words[k]);
      // The two sides stay separate words, so no token can match across the gap: "abc" without "b"
      // gives "a" and "c", not "ac".
      if (a > 0) rest.push_back(w.substr(0, a));
      if (a + t.size() < w.size()) rest.push_back(w.substr(a + t.size()));
      if (match_tokens_impl(rest, tokens, first + 1)) return true;
    }
  }
  return false;
}

}  // namespace

void remove_empty_quotes(std::string& text) { remove_empty_quotes_impl(text); }
void remove_empty_quotes(std::wstring& text) { remove_empty_quotes_impl(text); }

std::vector<std::string> split_search_text(std::string text) {
  // Done before trimming, so blanks exposed at the ends by a removed pair are trimmed as well.
  remove_empty_quotes(text);
  return KestUtil::split_quoted_words_narrow(KestUtil::trim_narrow(std::move(text)));
}

std::vector<std::wstring> split_search_text_wide(std::wstring text) {
  remove_empty_quotes(text);
  return KestUtil::split_quoted_words(KestUtil::trim(std::move(text)));
}

bool match_tokens(const std::vector<std::string>& words, const std::vector<std::string>& tokens) {
  return match_tokens_impl(words, tokens, 0);
}
bool match_tokens(const std::vector<std::wstring>& words, const std::vector<std::wstring>& tokens) {
  return match_tokens_impl(words, tokens, 0);
}

// The name is passed as one word, blanks included, so a quoted phrase such as "b c" can match
// inside "a b c".
bool matches_search_tokens(const std::string& name, const std::vector<std::string>& tokens) {
  return match_tokens(std::vector<std::string>{name}, tokens);
}
bool matches_search_tokens_wide(const std::wstring& name, const std::vector<std::wstring>& tokens) {
  return match_tokens(std::vector<std::wstring>{name}, tokens);
}

}  // namespace QuorlitexCore
