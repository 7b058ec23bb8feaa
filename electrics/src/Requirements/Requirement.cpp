/*
 * Works out violation limits and altitude factors for clearance requirements. A tolerance turns a
 * required distance into a limit, and an altitude correction answers with one row's factor or the
 * largest in its table. Lookups and comparison leave the rows alone; reset drops them together
 * with the validity flag.
 */
#include "electrics/src/Requirements/Requirement.h"

#include <stdexcept>

namespace KestElectrics {

const wchar_t* ViolationTolerance::interpretation_text(int interpretation) {
  return interpretation == Relative ? L" Relative " : L" Absolute ";
}

double ViolationTolerance::limit_for(double required) const {
  // With value 5, a required 8.0 gives t = 0.4 and a limit of 8.4 when Relative, but 13.0 when
  // Absolute.
  const double t = interpretation == Relative ? value * required * 0.01 : value;
  return required + t;
}

bool AltitudeCorrection::operator==(const AltitudeCorrection& other) const {
  if (!m_valid || !other.m_valid) return false;
  if (m_name != other.m_name || m_rows.size() != other.m_rows.size()) return false;
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    const Altitude& a = m_rows[i];
    const Altitude& b = other.m_rows[i];
    if (a.altitude != b.altitude || a.pressure != b.pressure || a.factor != b.factor) return false;
  }
  return true;
}

void AltitudeCorrection::reset() {
  m_valid = false;
  // Swapping with an empty temporary gives the storage back too, which clear() need not do.
  std::vector<Altitude>().swap(m_rows);
}

double AltitudeCorrection::max_factor() const {
  double result = std::numeric_limits<double>::lowest();
  for (const Altitude& row : m_rows) {
    if (row.factor > result) result = row.factor;
  }
  return result;
}

double AltitudeCorrection::factor(std::optional<int> row) const {
  // Tested first, so an empty table yields 1.0 even for a given row, and the lowest double of
  // max_factor is not returned from here.
  if (m_rows.empty()) return 1.0;
  if (row) {
    if (*row < 0) throw std::out_of_range("altitude row out of range");
    return factor_at(static_cast<std::size_t>(*row));
  }
  return max_factor();
}

}  // namespace KestElectrics
