#pragma once
// Search texts of the filter fields: tokens, quoted phrases, and matching names against them.

#include <string>
#include <vector>

namespace QuorlitexCore {

// Removes empty quote pairs and a final unmatched quote; quoted phrases with content stay.
void remove_empty_quotes(std::string& text);
void remove_empty_quotes(std::wstring& text);

// Tokens of a search text: words at white space, a quoted phrase forming one token.
std::vector<std::string> split_search_text(std::string text);
std::vector<std::wstring> split_search_text_wide(std::wstring text);

// True when every token matches its own part of some word, case-insensitively.
bool match_tokens(const std::vector<std::string>& words, const std::vector<std::string>& tokens);
bool match_tokens(const std::vector<std::wstring>& words, const std::vector<std::wstring>& tokens);

bool matches_search_tokens(const std::string& name, const std::vector<std::string>& tokens);
bool matches_search_tokens_wide(const std::wstring& name, const std::vector<std::wstring>& tokens);

}  // namespace QuorlitexCore
