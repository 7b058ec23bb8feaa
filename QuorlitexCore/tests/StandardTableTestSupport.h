#pragma once
// A small standard table and a results fixture whose nets carry voltages: net 0 "L" at
// 230 V, net 1 "PE" grounded, net 2 "P" at 50 V with a permanent voltage. With the selected
// context (sources 0, 1; targets 0, 1, 2) the pairs have clearance and creepage voltage
// differences (0,1) 230 V, (0,2) 180 V and (1,2) 50 V.

#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"

namespace QuorlitexCoreTest {

// Rows at 100, 200 and 300 V; clearance 1, 2, 3 mm; creepage I..IIIb n, n+1, n+2, n+3 and inner
// and outer 0.5 n, 0.6 n for row n = 1, 2, 3; groove width 0.25 mm.
inline QuorlitexCore::IO::StandardTables::V2::File small_table(const std::wstring& name = L"Small") {
  QuorlitexCore::IO::StandardTables::V2::File f;
  f.name = name;
  f.location = L"/tables/" + name + L".xlsx";
  f.creepage.groove_width = 0.25f;
  for (int n = 1; n <= 3; ++n) {
    const float v = float(n);
    f.clearance.rows[100.0f * v] = {v};
    f.creepage.rows[100.0f * v] = {v, v + 1, v + 2, v + 3, 0.5f * v, 0.6f * v};
  }
  return f;
}

struct VoltageFixture : ResultsFixture {
  static constexpr double kPermanentFactor = 1.5;

  VoltageFixture() {
    auto& nets = domain->electric_nets().nets();
    nets[0].set_name(L"L");
    nets[0].set_kind_potential();
    nets[0].set_rated_voltage_raw(23000);
    nets[1].set_name(L"PE");
    nets[1].set_kind_grounded();
    nets[2].set_name(L"P");
    nets[2].set_kind_potential();
    nets[2].set_rated_voltage_raw(5000);
    nets[2].set_permanent_voltage(true);
    context().set_permanent_voltage_factor(kPermanentFactor);
  }
};

}  // namespace QuorlitexCoreTest
