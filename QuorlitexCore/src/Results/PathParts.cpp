/*
 * Turns one stored path into table rows by walking its segment records once, adding conductor rows
 * at gaps and contacts and insulating rows for stretches over faces or through air. Face stretches
 * merge while the list grows; a clearance path then gets a second pass that joins the insulating
 * rows still standing side by side. The session, configuration and path are only read.
 */
#include "QuorlitexCore/src/Results/PathParts.h"

#include <algorithm>
#include <limits>

#include "QuorlitexCore/src/Results/PathClassification.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace QuorlitexCore {

namespace {

// Inner and outer stretches merge whatever their CTI class, so the row keeps the class it started
// with; creepage merges only within one class. Clearance is refused here and left to
// join_clearance_runs.
bool extends(const PathPart& last, PathContext kind, KestElectrics::CtiClass cti_class) {
  const auto* part = std::get_if<PathInsulatingPart>(&last);
  if (!part || part->kind != kind) return false;
  if (kind == kPathInner || kind == kPathOuter) return true;
  return kind == kPathCreepage && part->has_cti && part->cti_class == cti_class;
}

// Every run of insulating rows between two conductor rows becomes one row through air.
std::vector<PathPart> join_clearance_runs(const std::vector<PathPart>& parts) {
  std::vector<PathPart> joined;
  joined.reserve(parts.size());
  for (const PathPart& part : parts) {
    const auto* insulating = std::get_if<PathInsulatingPart>(&part);
    if (!insulating) {
      joined.push_back(part);
      continue;
    }
    if (!joined.empty()) {
      if (auto* run = std::get_if<PathInsulatingPart>(&joined.back())) {
        run->length += insulating->length;
        continue;
      }
    }
    // The first stretch gives the run its context, and the CTI class is dropped: 2 mm and 1.5 mm
    // between two conductors become one row of 3.5 mm.
    joined.push_back(PathInsulatingPart{insulating->length, 1, kPathClearance, insulating->context,
                                        KestElectrics::IIIb, false});
  }
  return joined;
}

}  // namespace

std::vector<PathPart> build_path_parts(const EvaluatedPathResult& entry, const Session& session,
                                       const WorkflowSelection& selection) {
  std::vector<PathPart> parts;
  if (!entry.path) return parts;
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (!resolved.config || !resolved.domain) return parts;
  const KestElectrics::ContextPath& path = entry.path->path;
  const bool clearance = path.groove_width == std::numeric_limits<double>::infinity();
  const PathContext default_kind = clearance ? kPathClearance : kPathCreepage;
  const EcadContextTable table = EcadContextTable::of(*resolved.config);
  const auto virtual_nets =
      KestElectrics::VirtualNetRanges::of_nets(resolved.domain->electric_nets_const().nets());
  const KestGeometry::KestMesh& mesh = session.m_model;

  // Also guarantees that parts.back() below has an element when the first record is handled.
  parts.emplace_back(PathConductorPart{});
  for (const SegmentRecord& record : segment_records(path.segments, mesh, virtual_nets, table)) {
    const PathContext kind = record.kind == kPathUndefined ? default_kind : record.kind;
    // The gap row comes in addition to the record's own row, so the loop body goes on.
    if (record.gap && record.previous_segment) {
      parts.emplace_back(PathConductorPart{(record.segment.start - record.previous_segment->end).length()});
    }
    // One start face with attribute 0 is enough; the zero-length contact then replaces the
    // record's row, and its length is not counted.
    if (record.open_continuation &&
        std::any_of(record.start_faces.begin(), record.start_faces.end(), [&](int face) {
          return mesh.m_faces[static_cast<std::size_t>(face)].attribute == 0;
        })) {
      parts.emplace_back(PathConductorPart{});
      continue;
    }
    if (record.face && !record.open_continuation) {
      const KestElectrics::CtiClass cti_class = KestElectrics::cti_class_of_value(record.face->attribute);
      if (extends(parts.back(), kind, cti_class)) {
        std::get<PathInsulatingPart>(parts.back()).length += record.length;
      } else {
        parts.emplace_back(PathInsulatingPart{record.length, 0, kind, record.context, cti_class, true});
      }
      continue;
    }
    parts.emplace_back(PathInsulatingPart{record.length, 1, kind, record.context, KestElectrics::IIIb, false});
  }
  parts.emplace_back(PathConductorPart{});
  return clearance ? join_clearance_runs(parts) : parts;
}

}  // namespace QuorlitexCore
