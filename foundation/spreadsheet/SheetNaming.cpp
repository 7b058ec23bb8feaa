/*
 * Turns a requested sheet name into one that is valid and not yet taken in the workbook.
 * unique_sheet_name runs the whole path: sanitize_sheet_name cleans the name, default_sheet_name
 * steps in when nothing usable is left, and make_unique_sheet_name adds a counter if the registry
 * already holds the name. The result is then registered, so that later calls see it as taken.
 */
#include "foundation/spreadsheet/SheetNaming.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/text/TextUtils.h"

namespace KestUtil::ExcelLoader {

namespace {

constexpr std::size_t kMaxNameLength = 31;
constexpr std::size_t kSuffixBaseLength = 29;
constexpr int kSuffixLimit = 10;

bool is_allowed_sheet_character(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return (u >= 32 && u <= 41) || (u >= 43 && u <= 46) || (u >= 48 && u <= 57) ||
         (u >= 59 && u <= 62) || (u >= 64 && u <= 90) || (u >= 94 && u <= 126);
}

}  // namespace

std::wstring default_sheet_name(std::uint64_t number) {
  return L"Sheet " + std::to_wstring(number);
}

bool is_reserved_sheet_name(const std::wstring& name) {
  return name.empty() || equals(name, L"history", false);
}

std::optional<std::wstring> sanitize_sheet_name(const std::wstring& name) {
  if (is_reserved_sheet_name(name)) return std::nullopt;

  std::wstring kept;
  kept.reserve(name.size());
  std::copy_if(name.begin(), name.end(), std::back_inserter(kept), is_allowed_sheet_character);

  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && kept[begin] == L'\'') ++begin;
  while (end > begin && kept[end - 1] == L'\'') --end;
  kept = kept.substr(begin, std::min(end - begin, kMaxNameLength));

  // Checked again because cleaning can produce a reserved name: "***" becomes empty and
  // "'history'" becomes "history".
  if (is_reserved_sheet_name(kept)) return std::nullopt;
  return kept;
}

std::wstring make_unique_sheet_name(const SheetNameRegistry& registry, const std::wstring& name) {
  const std::wstring base = name.substr(0, kSuffixBaseLength);
  std::wstring candidate = name;
  int counter = 0;
  while (std::find(registry.begin(), registry.end(), candidate) != registry.end()) {
    ++counter;
    candidate = base + L"_" + std::to_wstring(counter);
    // Counter 10 throws before its candidate is tested, so the suffix has one digit at most and 29
    // + 2 characters stay within 31.
    if (counter >= kSuffixLimit) throw std::runtime_error("unique sheet name cannot be generated");
  }
  return candidate;
}

std::wstring unique_sheet_name(SheetNameRegistry& registry, const std::wstring& sheet_name,
                               std::uint64_t number) {
  const std::wstring name = sanitize_sheet_name(sheet_name).value_or(default_sheet_name(number));
  std::wstring final_name = make_unique_sheet_name(registry, name);
  registry.push_back(final_name);
  return final_name;
}

}  // namespace KestUtil::ExcelLoader
