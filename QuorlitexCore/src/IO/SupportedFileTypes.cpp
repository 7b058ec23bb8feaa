/*
 * Builds pattern lists, a file-name expression and dialog filter text for a chosen variant. The
 * three builders share one visitor, so they agree on which groups belong to a variant and in what
 * order. The extension check uses its own list and ignores the variants.
 */
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"

namespace QuorlitexCore {

SupportedFileTypes::SupportedFileTypes() {
  session_types.push_back({L"Quorlitex 3.0 Session", {L"*.qxs3"}});
  session_types.push_back({L"Quorlitex Session", {L"*.qxs"}});
}

template <class F>
void SupportedFileTypes::visit(Variant variant, F&& f) const {
  auto group = [&](const std::vector<FileTypeEntry>& entries) {
    for (const FileTypeEntry& entry : entries) f(entry);
  };
  switch (variant) {
    case CadFiles:
      group(cad_types);
      break;
    case SessionFiles:
      group(session_types);
      break;
    case SessionAndCadFiles:
      group(session_types);
      group(cad_types);
      break;
    case AllFiles:
      group(session_types);
      group(extra_types);
      group(cad_types);
      break;
  }
}

std::vector<std::wstring> SupportedFileTypes::separated_types(Variant variant) const {
  std::vector<std::wstring> result;
  visit(variant, [&](const FileTypeEntry& entry) {
    result.insert(result.end(), entry.patterns.begin(), entry.patterns.end());
  });
  return result;
}

// Drops the leading "*." and turns a remaining star into an optional numbered suffix: "*.prt*"
// gives prt(?:.\d+)?, which covers part.prt.3. The two session kinds give ^(.+).(?:qxs3|qxs)$.
std::wstring SupportedFileTypes::types_as_regex_string(Variant variant) const {
  std::wstring acc;
  visit(variant, [&](const FileTypeEntry& entry) {
    for (const std::wstring& pattern : entry.patterns) {
      const std::wstring rest = pattern.size() > 2 ? pattern.substr(2) : std::wstring();
      std::wstring part;
      for (wchar_t c : rest) {
        if (c == L'*')
          part += L"(?:.\\d+)?";
        else
          part += c;
      }
      acc += L"|" + part;
    }
  });
  if (acc.empty()) return {};
  return L"^(.+).(?:" + acc.substr(1) + L")$";
}

// Each entry puts a space before its patterns, and substr(1) drops the first one. The session
// kinds give "Supported (*.qxs3 *.qxs);;Quorlitex 3.0 Session (*.qxs3);;Quorlitex Session
// (*.qxs)".
std::wstring SupportedFileTypes::types_for_file_dialog(Variant variant) const {
  std::wstring all;
  std::wstring filters;
  visit(variant, [&](const FileTypeEntry& entry) {
    std::wstring joined;
    for (std::size_t i = 0; i < entry.patterns.size(); ++i) {
      if (i) joined += L' ';
      joined += entry.patterns[i];
    }
    if (!filters.empty()) filters += L";;";
    filters += entry.description + L" (" + joined + L")";
    all += L" " + joined;
  });
  if (all.empty() || filters.empty()) return {};
  return L"Supported (" + all.substr(1) + L");;" + filters;
}

bool SupportedFileTypes::is_supported_extension(const std::wstring& extension) const {
  for (const std::wstring& e : extensions)
    if (e == extension) return true;
  return false;
}

}  // namespace QuorlitexCore
