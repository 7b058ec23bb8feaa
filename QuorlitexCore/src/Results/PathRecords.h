#pragma once
// Stored computation results: one stored path, an entry of a path list, the results of one
// domain and configuration, and the path filter state with its specifications.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "QuorlitexCore/src/View/VisibilityState.h"
#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Requirements/ContextPath.h"
#include "electrics/src/Requirements/Uids.h"
#include "foundation/progress/TimeUtils.h"

namespace KestElectrics {
struct ComputationRequest;
}

namespace QuorlitexCore {

// The program version that made a session or computed a path.
struct ProductVersion {
  std::int32_t value = 3016;

  friend bool operator==(const ProductVersion&, const ProductVersion&) = default;
};

inline constexpr std::int32_t kSessionFormatVersion = 80;
inline constexpr ProductVersion kProductVersion{3016};

// Bit set: one verdict, possibly combined with the user's tag.
using ViolationIndicator = std::int32_t;
inline constexpr ViolationIndicator kViolationNone = 0;
inline constexpr ViolationIndicator kViolationMajor = 1;
inline constexpr ViolationIndicator kViolationMinor = 2;
inline constexpr ViolationIndicator kViolationUncomputed = 4;
inline constexpr ViolationIndicator kViolationGalop = 8;
inline constexpr ViolationIndicator kViolationOk = 16;
inline constexpr ViolationIndicator kViolationNoRequirement = 32;
inline constexpr ViolationIndicator kTagUnknown = 64;
inline constexpr ViolationIndicator kTagViolation = 128;
inline constexpr ViolationIndicator kTagOk = 256;

// Path type: 1 "Inner", 2 "Outer", 4 "Creepage", 8 "Clearance"; other values undefined.
using PathContext = std::int32_t;
inline constexpr PathContext kPathUndefined = 0;
inline constexpr PathContext kPathInner = 1;
inline constexpr PathContext kPathOuter = 2;
inline constexpr PathContext kPathCreepage = 4;
inline constexpr PathContext kPathClearance = 8;

// Entity order of path ends: negative ids first in decreasing value, then 0, 1, ...
inline bool entity_order_less(KestElectrics::ElectricEntityId a, KestElectrics::ElectricEntityId b) {
  return KestElectrics::entity_id_less(a, b);
}

struct CameraState {
  KestMath::Vec3Prototype<double> position;
  KestMath::Vec3Prototype<double> direction;
  KestMath::Vec3Prototype<double> up;
  KestMath::Vec3Prototype<double> right;

  friend bool operator==(const CameraState&, const CameraState&) = default;
};

namespace View3D {

struct ViewFeatures {
  KestElectrics::ProjectionType projection = KestElectrics::Perspective;
  bool macro_mode = false;
  bool coordinate_axis = false;
  bool highlight = false;

  friend bool operator==(const ViewFeatures&, const ViewFeatures&) = default;
};

struct FeatureState {
  bool highlight_selected_path = false;
  bool focus_selected_path = false;
  bool path_window = false;
  float path_window_zoom = 0.0f;
  ViewFeatures view_features;

  friend bool operator==(const FeatureState&, const FeatureState&) = default;
};

// A view of a path the user saved.
struct PathView {
  CameraState camera;
  VisibilityState visibility;
  FeatureState features;
  std::wstring name;
  bool include_in_report = false;

  friend bool operator==(const PathView&, const PathView&) = default;
};

}  // namespace View3D

struct PathViewData {
  std::vector<View3D::PathView> views;
  bool report_global_view = true;
  bool report_local_view = true;

  friend bool operator==(const PathViewData&, const PathViewData&) = default;
};

struct PathComment {
  std::wstring author;
  KestUtil::Date created;
  std::optional<std::wstring> editor;
  std::optional<KestUtil::Date> edited;
  std::wstring text;
  bool comment_flag = false;
  std::int32_t id = 0;
  std::uint32_t use_count = 0;

  friend bool operator==(const PathComment&, const PathComment&) = default;
};

// A conductor along a path.
struct ElectricNetInfo {
  KestElectrics::ElectricEntityId entity = KestElectrics::kNoEntity;
  std::optional<std::wstring> pcb_layer;

  friend bool operator==(const ElectricNetInfo&, const ElectricNetInfo&) = default;
};

struct PathDetails {
  PathContext context = kPathUndefined;
  std::int32_t value = -1;
  std::optional<std::int32_t> optional_value;
  std::vector<ElectricNetInfo> conductors;  // first the start entity, last the end entity

  friend bool operator==(const PathDetails&, const PathDetails&) = default;
};

// One stored computed path.
struct PathResult {
  static constexpr std::uint32_t kNoPathId = std::numeric_limits<std::uint32_t>::max();

  KestElectrics::ElectricEntityId first_entity = KestElectrics::kNoEntity;   // first in entity order
  KestElectrics::ElectricEntityId second_entity = KestElectrics::kNoEntity;
  std::array<std::int32_t, 2> evaluation_ids{-1, -1};
  KestElectrics::ContextPath path;
  ViolationIndicator user_tag = kViolationNone;  // 0, 64, 128 or 256
  PathDetails details;
  std::vector<std::uint32_t> comment_ids;
  PathViewData views;
  bool similar = false;
  std::uint32_t path_id = kNoPathId;
  ProductVersion product_version = kProductVersion;

  friend bool operator==(const PathResult&, const PathResult&) = default;
};

// An entry of a path list: the stored path and its evaluation when the list was built.
struct EvaluatedPathResult {
  const PathResult* path = nullptr;
  ViolationIndicator evaluation = kViolationNone;

  // Hidden as similar, or evaluated Ok.
  bool is_hidden() const { return (path && path->similar) || (evaluation & kViolationOk) != 0; }

  friend bool operator==(const EvaluatedPathResult&, const EvaluatedPathResult&) = default;
};

// Which entity pairs were computed up to which limits, per groove width of the requirement
// (+infinity for clearance).
class ComputedSourceTargetParameterStorage {
 public:
  struct StorageEntry {
    double limit = 0.0;           // the largest requirement limit computed
    double extended_limit = 0.0;  // the larger of limit and the largest positive GALOP distance

    friend bool operator==(const StorageEntry&, const StorageEntry&) = default;
  };

  // Consecutive entity ids first_id, first_id + 1, ... (id_count of them).
  struct Index {
    std::int32_t first_id = 0;
    std::uint64_t id_count = 0;

    friend bool operator==(const Index&, const Index&) = default;
  };

  // The pair positions hold n(n-1)/2 maps for n ids once widened; only the positions that hold
  // entries are kept, by position. A position at or beyond `map_count` is not part of the storage.
  std::map<std::uint64_t, std::map<double, StorageEntry>> entries;
  std::uint64_t map_count = 0;  // number of pair positions, empty ones included
  Index index;

  // Position in `entries` of the unordered pair of distinct ids; none when an id lies outside
  // the index or both are equal.
  std::optional<std::size_t> position(KestElectrics::ElectricEntityId a,
                                      KestElectrics::ElectricEntityId b) const;
  // The entry of the pair at that groove width; none when nothing was computed for it.
  std::optional<StorageEntry> lookup(KestElectrics::ElectricEntityId a, KestElectrics::ElectricEntityId b,
                                     double groove_width) const;
  // Raises the entry of every request's pair at its groove width to cover the request's limit
  // and GALOP distance; the index first grows to cover every id used.
  void add(const std::vector<KestElectrics::ComputationRequest>& requests);
  // Grows the index to cover [lowest, highest], keeping every entry with its pair.
  void widen(KestElectrics::ElectricEntityId lowest, KestElectrics::ElectricEntityId highest);

  // The maps stored at the positions, an empty one for a position without entries.
  const std::map<double, StorageEntry>& at_position(std::uint64_t position) const;

  // Equal index, map count and entries at every position (a stored empty map equals none).
  friend bool operator==(const ComputedSourceTargetParameterStorage& a,
                         const ComputedSourceTargetParameterStorage& b);
};

// The stored paths of one domain and configuration.
struct ComputationResults {
  std::vector<PathResult> paths;  // in path order
  ComputedSourceTargetParameterStorage parameter_storage;
  std::vector<PathComment> comments;
  std::int32_t next_comment_id = 0;  // only grows
  std::int32_t next_path_id = 0;     // only grows

  // The stored record at the address, for modification; null for an address outside `paths`.
  PathResult* find_result(const PathResult* path);
};

// --- path filter specifications ---

using PathFilterSpecificationNets = std::unordered_set<KestElectrics::ElectricEntityId>;
using PathFilterSpecificationIntermediateConductors =
    std::unordered_set<KestElectrics::ElectricEntityId>;
using PathFilterSpecificationContexts = std::unordered_set<KestElectrics::ContextUid>;
using PathFilterSpecificationViolations = std::unordered_set<ViolationIndicator>;
using PathFilterSpecificationUserTags = std::unordered_set<ViolationIndicator>;
using PathFilterSpecificationPathContextTypes = std::unordered_set<PathContext>;
using PathFilterSpecificationSimilarity = std::uint64_t;
using PathFilterSpecificationPCBLayers = std::unordered_set<std::wstring>;
using PathFilterSpecificationPathIDs = std::unordered_set<std::uint32_t>;

struct PathFilterSpecificationDistances {
  std::optional<double> minimum;
  std::optional<double> maximum;

  friend bool operator==(const PathFilterSpecificationDistances&,
                         const PathFilterSpecificationDistances&) = default;
};

struct PathFilterSpecificationComments {
  bool none_selected = false;  // when set, no path passes
  std::unordered_set<std::uint32_t> ids;

  // Every path passes.
  void clear();
  // No path passes.
  void select_none();

  friend bool operator==(const PathFilterSpecificationComments&,
                         const PathFilterSpecificationComments&) = default;
};

struct PathFilterSpecificationComponents {
  using ComponentSet = std::unordered_set<std::uint64_t>;
  // The component ids a path's segments touch; installed by the user interface, not stored.
  using ComponentsOfPath = std::function<ComponentSet(const std::vector<KestElectrics::PathSegment>&)>;

  ComponentSet components;
  ComponentsOfPath components_of_path;
};

// Similarity levels, 0 "Shortest Paths only" to 5 "High Detail".
inline constexpr PathFilterSpecificationSimilarity kDefaultSimilarity = 3;

struct PathFilterSpecificationCollection {
  PathFilterSpecificationNets sources;
  PathFilterSpecificationIntermediateConductors intermediates;
  PathFilterSpecificationNets targets;
  PathFilterSpecificationContexts contexts;
  PathFilterSpecificationViolations violations;
  PathFilterSpecificationUserTags user_tags;
  PathFilterSpecificationPathContextTypes path_types;
  PathFilterSpecificationSimilarity similarity = kDefaultSimilarity;
  PathFilterSpecificationDistances distances;
  PathFilterSpecificationPCBLayers pcb_layers;
  PathFilterSpecificationPathIDs path_ids;
  PathFilterSpecificationComments comment_authors;
  PathFilterSpecificationComments comments;
  PathFilterSpecificationComponents components;

  // Equal members of every set, levels, distances and flags; the components function does
  // not take part.
  friend bool operator==(const PathFilterSpecificationCollection& a,
                         const PathFilterSpecificationCollection& b);
};

struct PathFilterState {
  // The saved-entry number: 0 for the default state of a domain and configuration.
  using Type = std::int32_t;

  PathFilterSpecificationCollection specifications;
  std::wstring name = L"Default Path Filter";
  Type type = 0;

  // Every set emptied, distances unset, both none_selected cleared; the similarity level, the
  // components function, the name and the type stay.
  void clear();
  // Whether the filter lets the evaluated path through.
  bool accepts(const EvaluatedPathResult& entry) const;
};

}  // namespace QuorlitexCore
