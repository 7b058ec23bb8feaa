// Reports on the parts that failed their pre-processing or hold no solid geometry, the
// replacement geometry of special parts, and the test for generic body names.

#include <cstddef>
#include <memory>
#include <string>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/TextUtils.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

const wchar_t* const kChannel = L"KestGeometry";
constexpr std::size_t kSummaryThreshold = 100;

// Number of the parts in `indices` that belong to imports from `first_assembly` on; indices
// that name no part are not counted.
std::size_t count_recent_parts(const std::set<int>& indices, const std::deque<KestPart>& parts,
                               int first_assembly) {
  std::size_t count = 0;
  for (int i : indices) {
    if (in_range(i, parts.size()) &&
        parts[static_cast<std::size_t>(i)].import_root >= first_assembly) {
      ++count;
    }
  }
  return count;
}

// True when `name` is `prefix` followed by at least one character, all decimal digits.
bool is_prefix_and_digits(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Part reports

void KestMesh::report_unprocessed_parts(CancelFlag cancel, int first_assembly) const {
  KestUtil::Logger* logger = KestUtil::get_logger();

  bool summarized = false;
  if (m_invalid_parts.size() >= kSummaryThreshold) {
    const std::size_t count = count_recent_parts(m_invalid_parts, m_parts, first_assembly);
    if (count >= kSummaryThreshold) {
      logger->log_warning(kChannel,
                          L"Could not pre-process " + std::to_wstring(count) + L" parts.");
      summarized = true;
    }
  }
  if (!summarized) {
    std::string text;
    for (int i : m_invalid_parts) {
      if (is_cancelled(cancel)) return;
      if (!in_range(i, m_parts.size())) continue;  // names no part
      const KestPart& part = m_parts[static_cast<std::size_t>(i)];
      if (part.import_root < first_assembly) continue;
      if (!text.empty()) text += "<br />\n";
      text += "Could not pre-process part " + std::to_string(i) + ": '" + part.name + "'.";
    }
    if (!text.empty()) logger->log_warning(kChannel, KestUtil::utf8_to_wide(text));
  }

  if (m_sheet_parts.size() >= kSummaryThreshold) {
    const std::size_t count = count_recent_parts(m_sheet_parts, m_parts, first_assembly);
    if (count >= kSummaryThreshold) {
      logger->log_info(kChannel, L"Ignore " + std::to_wstring(count) +
                                     L" parts as they do not contain any solid geometry!");
    }
  }
}

void KestMesh::finalize_parts(CancelFlag cancel, int first_assembly) {
  report_unprocessed_parts(cancel, first_assembly);
  recompute_bounding_box();
  apply_surface_attributes();
  make_names_unique();
}

// ---------------------------------------------------------------------------------------
// Body names

bool KestMesh::is_meaningful_body_name(const std::string& body_name,
                                       const std::string& single_part_name) {
  if (body_name.empty()) return false;
  if (is_prefix_and_digits(body_name, "PartBody")) return false;
  if (is_prefix_and_digits(body_name, single_part_name + "_body")) return false;
  return true;
}

// ---------------------------------------------------------------------------------------
// Special parts

void KestPart::build_special_geometry(DequeMesh& working) const {
  // When no replacement could be built, the working mesh becomes a copy of the part's own
  // mesh; whatever an attempt left in it is dropped first.
  auto use_own_geometry = [&]() {
    working.release_editing_data();
    DequeMesh::assign_copy(mesh, working);
  };

  if (is_special_part()) {
    // The replacements write into an empty mesh; whatever an earlier attempt left goes.
    working.release_editing_data();
  }
  switch (type) {
    case KestPartType::Screw:
    case KestPartType::Spring: {
      if (replace_screw_or_spring_geometry(*this, working, std::make_unique<RotationAxisFinder>(),
                                           std::make_unique<DequeMeshCreator>())) {
        return;
      }
      const std::string kind = type == KestPartType::Spring ? "spring" : "screw";
      KestUtil::get_logger()->log_warning(
          kChannel, KestUtil::utf8_to_wide("Could not handle part " + name + " as " + kind +
                                           "! Original geometry will be used!"));
      use_own_geometry();
      return;
    }
    case KestPartType::Convex:
      if (replace_convex_geometry(*this, working, [] { return false; })) return;
      use_own_geometry();
      return;
    default:
      return;
  }
}

}  // namespace KestGeometry
