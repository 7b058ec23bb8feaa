/*
 * Converts element kinds and roles to one-byte stream tags and back. Writing indexes a table by
 * enum value; reading searches the same table and returns the index found. The tables must
 * therefore follow the enum order, and a tag may stand in each only once.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTypes.h"

#include <cstddef>
#include <string_view>

namespace quorlitex {
namespace {

// Index: kind value.
constexpr std::uint8_t kKindTags[] = {kDocuNoTag, 1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 50, 51, 59, 52};

// Index: role value; kDocuNoTag for a role that has no tag.
constexpr std::uint8_t kRoleTags[] = {1,  2,  18, 19, 20, 21, 22, 23, 24, 25, 26, 30,
                                      31, 27, 28, 29, 52, 53, 54, 57, 71, 70, 50, 51,
                                      58, 60, 56, 80, 81, 100, kDocuNoTag, 200, 201, 202, 203};
constexpr std::size_t kRoleCount = sizeof kRoleTags;

}  // namespace

std::uint8_t docu_tag_from_kind(DocuKind kind) {
  const auto k = static_cast<std::uint32_t>(kind);
  return k < sizeof kKindTags ? kKindTags[k] : kDocuNoTag;
}

DocuKind docu_kind_from_tag(std::uint8_t tag) {
  if (tag == kDocuNoTag) return DocuKind::None;
  // Starts at 1 because entry 0, None, has no tag of its own.
  for (std::uint32_t k = 1; k < sizeof kKindTags; ++k)
    if (kKindTags[k] == tag) return static_cast<DocuKind>(k);
  return DocuKind::None;
}

std::uint8_t docu_tag_from_role(DocuRole role) {
  const auto r = static_cast<std::uint32_t>(role);
  return r < kRoleCount ? kRoleTags[r] : kDocuNoTag;
}

DocuRole docu_role_from_tag(std::uint8_t tag, const char16_t* name, std::size_t name_length) {
  // This tag is not in the table: the element name picks the role, and a name other than these two
  // gives OldSummaryTag.
  if (tag == 55) {
    const std::u16string_view n(name, name_length);
    if (n == u"Analysis Summary") return DocuRole::AnalysisSummary;
    if (n == u"Assembly Attributes") return DocuRole::AssemblyAttributes;
    return DocuRole::OldSummaryTag;
  }
  if (tag == kDocuNoTag) return DocuRole::None;
  for (std::uint32_t r = 0; r < kRoleCount; ++r)
    if (kRoleTags[r] == tag) return static_cast<DocuRole>(r);
  return DocuRole::None;
}

}  // namespace quorlitex
