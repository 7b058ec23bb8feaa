#pragma once
// Requirement records of an entity pair and the small value types they are derived from:
// GALOP distances, the violation tolerance and the altitude correction of clearances.

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace KestElectrics {

// What a path between a source and a target entity is checked against.
struct Requirement {
  // Creepage: the groove width a path may bridge (0 none). Clearance: +infinity.
  double groove_width = 0.0;
  double required = 0.0;        // mm
  double galop_distance = 0.0;  // search distance of a GALOP-tagged pair, 0 untagged
  double limit = 0.0;           // required plus the violation tolerance

  bool is_clearance() const { return groove_width == std::numeric_limits<double>::infinity(); }
  friend bool operator==(const Requirement&, const Requirement&) = default;
};

struct GalopDistance {
  double clearance = 0.0;
  double creepage = 0.0;
  friend bool operator==(const GalopDistance&, const GalopDistance&) = default;
};

struct ViolationTolerance {
  enum Interpretation : int { Absolute = 0, Relative = 1 };

  int interpretation = Absolute;
  double value = 0.0;

  // " Absolute " or " Relative " (any value other than Relative reads as absolute).
  static const wchar_t* interpretation_text(int interpretation);
  // required + value % of required (Relative), else required + value.
  double limit_for(double required) const;
  friend bool operator==(const ViolationTolerance&, const ViolationTolerance&) = default;
};

// One row of an altitude table.
struct Altitude {
  int altitude = 0;         // m
  double pressure = 101.3;  // kPa
  double factor = 1.0;      // clearance multiplier

  Altitude() = default;
  Altitude(int altitude_, double factor_) : altitude(altitude_), factor(factor_) {}
  Altitude(int altitude_, double pressure_, double factor_)
      : altitude(altitude_), pressure(pressure_), factor(factor_) {}
};

class AltitudeCorrection {
 public:
  // Valid, no rows.
  AltitudeCorrection() = default;
  AltitudeCorrection(std::wstring name, std::vector<Altitude> rows)
      : m_name(std::move(name)), m_rows(std::move(rows)) {}

  // Equal names, equal rows (exact) and both valid; an invalid correction equals nothing.
  bool operator==(const AltitudeCorrection& other) const;

  // Not valid, no rows.
  void reset();
  bool has_rows() const { return !m_rows.empty(); }
  // Factor of row i; std::out_of_range beyond the table.
  double factor_at(std::size_t i) const { return m_rows.at(i).factor; }
  // Largest factor; the lowest finite double without rows.
  double max_factor() const;
  // 1.0 without rows; the given row's factor (std::out_of_range beyond the table, also for a
  // negative row); otherwise the largest factor.
  double factor(std::optional<int> row) const;

  const std::wstring& name() const { return m_name; }
  void set_name(std::wstring name) { m_name = std::move(name); }
  bool valid() const { return m_valid; }
  // As stored in an old session file; the rows stay.
  void set_valid(bool valid) { m_valid = valid; }
  const std::vector<Altitude>& rows() const { return m_rows; }

 private:
  std::wstring m_name;
  bool m_valid = true;
  std::vector<Altitude> m_rows;
};

}  // namespace KestElectrics
