#pragma once
// Classification of computed paths over the session mesh: the path type (Clearance,
// Creepage, or Inner and Outer over a board), the context whose requirement applies, the
// worst CTI value crept over and the conductors the path starts at, passes and ends at.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "electrics/src/Clearance/HandedPaths.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "electrics/src/Primitives/PathSegment.h"

namespace KestElectrics {
class Config;
class Context;
class ElectricNet;
}  // namespace KestElectrics

namespace QuorlitexCore {

class Session;
struct ResolvedSelection;
struct WorkflowSelection;

// A conductor along a path: the net (-1 none) and the board-face label of its side.
using PathConductor = ElectricNetInfo;

// A path type with the context whose requirement applies (none when the configuration has
// no standard-table context).
struct PathKindAndContext {
  PathContext kind = kPathCreepage;
  std::optional<KestElectrics::ContextUid> context;

  friend bool operator==(const PathKindAndContext&, const PathKindAndContext&) = default;
};

// The first ECAD-rules context of every board id, and the last standard-table context.
struct EcadContextTable {
  std::map<int, KestElectrics::ContextUid> boards;
  std::optional<KestElectrics::ContextUid> standard;

  static EcadContextTable of(const KestElectrics::Config& config);
  std::optional<KestElectrics::ContextUid> board_context(int board) const;
};

// Which nets touch each face, half-edge and vertex of the combined mesh.
class NetElementIndex {
 public:
  NetElementIndex(const KestGeometry::KestMesh& mesh, const std::vector<KestElectrics::ElectricNet>& nets);

  // Sorted net ids at the primitive; a virtual-net element gives its owning net.
  std::vector<KestElectrics::ElectricEntityId> nets_at(KestElectrics::EncodedPrimitive primitive) const;
  // The smallest net at both; else the smallest net at a (then at b) that is not evaluated
  // (type flag 4); else the smallest net at a, then at b; -1 when neither has a net.
  KestElectrics::ElectricEntityId net_between(KestElectrics::EncodedPrimitive a,
                                              KestElectrics::EncodedPrimitive b) const;
  const KestElectrics::VirtualNetRanges& virtual_nets() const { return m_virtual_nets; }

  using Links = std::vector<std::pair<int, KestElectrics::ElectricEntityId>>;  // (element, net)
  // Sorts the links and drops repeated ones.
  static void sort_unique(Links& links);

 private:
  // The links gathered for some of the nets, before sorting.
  struct Collected {
    Links faces;
    Links halfedges;
    Links vertices;
  };

  void record_halfedge(const KestGeometry::kest_Halfedge& h, KestElectrics::ElectricEntityId net,
                       Collected& out) const;
  void record_vertex(const KestGeometry::kest_Vertex& v, KestElectrics::ElectricEntityId net, Collected& out) const;
  static void append(const Links& links, int element, std::vector<KestElectrics::ElectricEntityId>& out);

  const KestGeometry::KestMesh* m_mesh;
  const std::vector<KestElectrics::ElectricNet>* m_nets;
  KestElectrics::VirtualNetRanges m_virtual_nets;
  Links m_faces;
  Links m_halfedges;
  Links m_vertices;
};

// Sorted, duplicate-free ids of the faces around a primitive: around a vertex and its
// coincident vertices, beside an edge (its fan and twin), a face and its partner.
std::vector<int> get_all_face_ids(KestElectrics::EncodedPrimitive primitive, const KestGeometry::KestMesh& mesh,
                                  const KestElectrics::VirtualNetRanges& nets);

// One analysed segment of a path.
struct SegmentRecord {
  KestElectrics::PathSegment segment;
  std::optional<KestElectrics::PathSegment> previous_segment;
  const KestGeometry::kest_Face* face = nullptr;  // the face the segment runs over
  std::vector<int> start_faces;
  std::vector<int> end_faces;
  double length = 0.0;
  PathContext kind = kPathCreepage;
  std::optional<KestElectrics::ContextUid> context;
  bool no_face = false;
  bool open_continuation = false;  // faceless after a faceless record, contiguous with it
  bool gap = false;                // starts elsewhere than the previous record ended
};

// Records of the segments that run over insulating faces or over no face; zero-length
// segments and segments over conductive faces (CTI value 0) give none.
std::vector<SegmentRecord> segment_records(const std::vector<KestElectrics::PathSegment>& segments,
                                           const KestGeometry::KestMesh& mesh,
                                           const KestElectrics::VirtualNetRanges& nets,
                                           const EcadContextTable& table);

// True when the straight segment leaves the face at one of its ends (tolerance 1e-5).
bool segment_leaves_face(const KestGeometry::KestMesh& mesh, const KestElectrics::VirtualNetRanges& nets,
                         const KestElectrics::PathSegment& segment, const KestGeometry::kest_Face& face);

// Inner between two board layer bodies (the partner's board), Outer on a board layer body
// whose board has an ECAD-rules context, else Creepage with the standard-table context.
PathKindAndContext segment_kind(const KestGeometry::kest_Face* face, const KestGeometry::KestMesh& mesh,
                                const EcadContextTable& table);

struct PathClassification {
  PathContext kind = kPathUndefined;
  std::optional<KestElectrics::ContextUid> context;
  std::optional<std::int32_t> cti;
  std::vector<PathConductor> conductors;
};

// Everything the classification of the paths of one configuration shares.
struct PathClassifier {
  PathClassifier(const Session& session, const KestElectrics::Config& config,
                 const std::vector<KestElectrics::ElectricNet>& nets);

  const Session* session;
  const std::vector<KestElectrics::ElectricNet>* nets;
  EcadContextTable table;
  std::unordered_map<KestElectrics::ContextUid, const KestElectrics::Context*> contexts;
  NetElementIndex index;
};

// Classifies one path; an ECAD path whose conductors are all targets of its context gets
// groove width 0.
PathClassification classify_path(KestElectrics::ContextPath& path, const PathClassifier& classifier);

// Classifies every path in place (type, context, CTI, conductors) for the selection's
// configuration; nothing when the selection names none.
void classify_paths(std::vector<PathResult>& paths, const Session& session, const WorkflowSelection& selection);
void classify_paths(std::vector<PathResult>& paths, const Session& session, const ResolvedSelection& resolved);
// Classifies every path in place against a classifier made beforehand.
void classify_paths(std::vector<PathResult>& paths, const PathClassifier& classifier);

// A classifier made ahead of the paths it is to classify, while they are still being
// computed, kept with the session, configuration and nets it was made for.
class PreparedClassifier {
 public:
  // Makes the classifier of what `selection` resolves to now; none without a configuration.
  void prepare(const Session& session, const WorkflowSelection& selection);
  // Classifies batches of the paths to come while the rest are still being computed, in any
  // order; the paths to come are those of every batch, ordered by place. Nothing without a
  // classifier. A path that fails ends this: it and the paths after it are classified by
  // classify.
  void classify_ahead(std::vector<KestElectrics::HandedBatch>&& batches);
  // As classify_paths (paths, session, resolved), with the prepared classifier when it was made
  // for this session and for the configuration and nets `resolved` names. Leading paths equal to
  // those classified ahead take those classifications (moved out); their count is returned.
  std::size_t classify(std::vector<PathResult>& paths, const Session& session, const ResolvedSelection& resolved);
  bool prepared() const { return m_classifier != nullptr; }

 private:
  struct Ahead {
    KestElectrics::ContextPath path;  // as handed, before its classification
    PathClassification classification;
    double groove_width = 0.0;  // the path's after its classification
  };

  const KestElectrics::Config* m_config = nullptr;
  std::unique_ptr<PathClassifier> m_classifier;
  std::map<std::uint64_t, std::vector<Ahead>> m_ahead;  // by place
  std::uint64_t m_ahead_end = std::numeric_limits<std::uint64_t>::max();  // the place of a failure
};

// The largest segment type of a candidate path with its context, as the GALOP path filter
// reads it: Clearance for an infinite groove width, Creepage when no segment says more.
PathKindAndContext evaluate_ecad_path_filter(const std::vector<KestElectrics::PathSegment>& segments,
                                             double groove_width, const Session& session);

}  // namespace QuorlitexCore
