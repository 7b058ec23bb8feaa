#pragma once
// Kinds, roles and document settings of the report's element tree, and the one-byte tags
// that the layout stream stores for kinds and roles.

#include <cstdint>

namespace quorlitex {

// Output kind of a report. Pdf is typeset by LuaLaTeX, PdfLarge by pdfLaTeX (for large
// files); 3 is not used.
enum class DocumentType : int { Html = 0, Pdf = 1, Word = 2, PdfLarge = 4 };

// Extent of a report: in Compact mode only fixed chapters get a page.
enum class DocumentationMode : int { Custom = 0, Compact = 1 };

enum class DocuKind : std::uint32_t {
  None = 0,
  Chapter = 1,
  Group = 2,
  Table = 3,
  Text = 4,
  Image = 5,
  Check = 6,
  Radio = 7,
  Hidden = 8,
  Combo = 9,
  PDF = 10,
  Selection = 11,
  TableString = 12,
  TableImage = 13,
  TableVImages = 14,
  TableLine = 15,
};

// 0 marks a user element; the others tie an element of the default layout to a setting or to
// automatic content.
enum class DocuRole : std::uint32_t {
  None = 0,
  Option = 1,
  DocumentationMode = 2,
  CompactResultsMarker = 3,
  DocumentType = 4,
  CompanyLogo = 5,
  Title = 6,
  PageHeader = 7,
  AssemblyImage = 8,
  Abstract = 9,
  TableOfContents = 10,
  DroppedCombo = 11,  // combos of older layouts; dropped when read
  MinorViolationsAsOk = 12,
  TableOfContentsMarker = 13,
  OpenDocument = 14,
  ImageQuality = 15,
  PartList = 16,
  Cementations = 17,
  ExcludedComponents = 18,
  AssemblyAttributes = 19,
  NetGroups = 20,
  ElectricNets = 21,
  ObsoleteGroup22 = 22,
  ObsoleteGroup23 = 23,
  ObsoleteGroup24 = 24,
  Settings = 25,
  AnalysisSummary = 26,
  Paths = 27,
  CompactPaths = 28,
  FoldableImages = 29,
  OldSummaryTag = 30,  // only read from tag 55; written as 255
  PartSelection = 31,
  InvolvedComponentAttributes = 32,
  PartAttributes = 33,
  AssemblyAttributeSelection = 34,
};

inline constexpr std::uint8_t kDocuNoTag = 255;

std::uint8_t docu_tag_from_kind(DocuKind kind);
DocuKind docu_kind_from_tag(std::uint8_t tag);
std::uint8_t docu_tag_from_role(DocuRole role);
// `name` is the element name read before the role tag (old tag 55 depends on it).
DocuRole docu_role_from_tag(std::uint8_t tag, const char16_t* name, std::size_t name_length);

}  // namespace quorlitex
