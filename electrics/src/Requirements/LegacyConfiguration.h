#pragma once
// Requirement records of the older session format, kept only to convert old sessions: one
// configuration per domain answers, for every pair of the domain's nets, from an embedded
// old-format standard table with per-pair overrides, or from a stored cell per pair; plus
// GALOP tags, comments and an altitude correction. Rows and columns are net indices of the
// domain; pair keys are (smaller index, larger index).

#include <array>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Materials/StandardTable.h"
#include "electrics/src/Primitives/PathSegment.h"
#include "electrics/src/Requirements/Requirement.h"
#include "foundation/math/Vector.h"
#include "foundation/progress/TimeUtils.h"

namespace KestElectrics {

class Domain;

namespace deprecated {

using PairKey = std::pair<int, int>;

// The stored values of one net pair.
struct PairCell {
  double clearance = 0.0;
  double value_1 = 0.0;  // stored as read
  double creepage = 0.0;
  double groove_width = 0.0;
  double value_4 = 0.0;  // stored as read
  double value_5 = 0.0;  // stored as read
  std::string comment;   // UTF-8

  // Stores the text without leading and trailing "\n", "\r", "\t" and " ".
  void set_cell_comment(const std::string& text);
};

// A comment of the older format; its text never ends empty ("-" then).
struct Comment {
  std::wstring author;
  KestUtil::Date date;
  std::wstring text;

  // Empty author, the current time; the UTF-8 text widened.
  explicit Comment(const std::string& utf8_text);
  Comment(std::wstring author_, const KestUtil::Date& date_, std::wstring text_);
};

// A stored path description of the older format, carried as read.
struct PathRecord {
  std::string label;
  std::array<double, 12> geometry{};
  int value_a = 0;
  int value_b = 0;
  int value_c = 0;
  bool flag_a = false;
  bool flag_b = false;
  bool flag_c = false;
  int value_d = 0;
  std::vector<int> list_a;
  std::vector<int> list_b;
  int value_e = 0;
  int value_f = 0;
  bool flag_d = false;
  bool flag_e = false;
  bool flag_f = false;
  bool flag_g = false;
  int value_g = 0;
};

// One computed path of a pair; the largest double as distance means no value.
struct Path {
  double distance = std::numeric_limits<double>::max();
  bool flag = false;
  int state = 0;  // 0 to 3
  std::vector<Comment> comments;
  std::vector<PathRecord> paths;
  std::vector<PathSegment> segments;
};

// A named set of entity pairs; the two values are carried as read.
struct NamedPairSet {
  std::wstring name;
  std::set<PairKey> pairs;
  int value_a = 0;
  int value_b = 0;
};

// Selectors of the altitude factor of `clearance`.
inline constexpr int kNoAltitude = -1;
inline constexpr int kStoredAltitudeRow = -2;
inline constexpr int kLargestAltitudeFactor = -3;

class Configuration {
 public:
  Configuration(std::wstring name, Domain& domain);

  KestUtil::Date created;
  std::wstring name;
  bool has_results = false;
  double tolerance = 0.0;
  bool tolerance_in_percent = false;
  double reserved_value = 0.0;  // stored as read
  bool reserved_flag = false;   // stored as read
  double galop_distance = 0.0;
  int mode = 0;
  ElectricEntityId entity = -1;
  int aux = -1;
  bool uses_standard_table = false;
  StandardTable standard_table;
  std::map<PairKey, double> individual_clearance;
  std::map<PairKey, double> individual_creepage;
  std::map<PairKey, double> individual_groove_width;
  std::map<PairKey, double> individual_voltage;
  bool altitude_enabled = false;
  int altitude_row = -1;
  AltitudeCorrection altitude_correction;
  std::set<PairKey> clearance_galop_tags;
  std::set<PairKey> creepage_galop_tags;
  std::vector<PairCell> cells;
  std::vector<std::vector<Path>> clearance_results;  // per cell
  std::vector<std::vector<Path>> creepage_results;   // per cell
  std::vector<std::vector<int>> cell_index;  // [row][column] -> index into cells
  std::vector<NamedPairSet> named_pair_sets;

  Domain& domain() const { return *m_domain; }

  // `individual`, when given, becomes true when a per-pair override answered (and is left
  // alone otherwise). Net indices outside the domain and a cell index that names no cell
  // throw std::out_of_range.
  //
  // The clearance, times the altitude factor that `altitude` selects when the correction is
  // enabled: kNoAltitude none, kStoredAltitudeRow the stored row, kLargestAltitudeFactor the
  // largest factor (none without rows), 0 or more that row. A row outside the table gives no
  // factor.
  double clearance(int row, int column, int altitude, bool* individual = nullptr) const;
  double creepage(int row, int column, int cti, bool* individual = nullptr) const;
  double groove_width(int row, int column, bool* individual = nullptr) const;
  // Kind 0 compares the maximum voltages of nominal/rated nets, any other kind the rated
  // voltages; minimum voltages take part either way.
  double voltage_difference(int row, int column, int kind, bool* individual = nullptr) const;

  // Kind 0 clearance, 1 creepage, 2 either; other kinds false.
  bool has_galop_tags(int kind) const;
  // Kind 0 clearance, 1 creepage; other kinds false.
  bool has_galop_tag(int a, int b, int kind) const;
  // Kind 1 clearance, 2 creepage, 3 groove width, 0 voltage difference; other kinds false.
  bool is_individual(int a, int b, int kind) const;

  const PairCell& cell(int row, int column) const;
  PairCell& cell(int row, int column);

 private:
  Domain* m_domain;
};

// 1, 2 and 3 stay; every other value becomes 0.
int legacy_kind_value(int value);

// A stored placement of the older format: a point and three directions.
struct LegacyPlacement {
  KestMath::Vec3d point;
  KestMath::Vec3d u;
  KestMath::Vec3d v;
  KestMath::Vec3d w;
};

// u, v, w become f2, f1, -f0; the point is lowered along z by (0.01 + 25e-6 d^3) s and then
// turned by the transpose of the rotation with rows f0, f1, f2 about the pivot.
void convert_legacy_placement(LegacyPlacement& record, const std::array<KestMath::Vec3d, 3>& frame,
                              const KestMath::Vec3d& pivot, double s, double d);

}  // namespace deprecated
}  // namespace KestElectrics
