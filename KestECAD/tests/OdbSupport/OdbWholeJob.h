#pragma once
// A whole, valid ODB++ job that passes every check of the preparation: step "pcb" with a
// component layer, a solder mask, two signal layers and a drill layer, nets GND and VCC,
// one two-pin package, a user symbol and a font. Lengths in millimetres, symbols in
// micrometres as metric jobs write them.

#include <string>

#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"

namespace KestECADTest {

struct OdbWholeJobOptions {
  bool upper_case_matrix_names = false;  // NAME values in upper case, directories stay lower case
  bool with_matrix = true;
};

// The matrix layer names in matrix order.
inline const char* const odb_whole_job_layers[] = {"comp_+_top", "smt", "top", "bottom", "drill"};

void write_whole_job(OdbJobWriter& writer, const OdbWholeJobOptions& options = {});

// What write_whole_job writes, counted.
struct OdbWholeJobCounts {
  int steps = 0;
  int matrix_layers = 0;
  int features[5] = {};  // per layer of odb_whole_job_layers
  int symbols = 0;       // user symbols
  int symbol_features = 0;
  int fonts = 0;
  int profile_surfaces = 0;
  int profile_contours = 0;  // contours of the step profile's surface
  int nets = 0;
  int packages = 0;
  int pins = 0;
  int components = 0;
  int toeprints = 0;
  int tools = 0;
};
OdbWholeJobCounts odb_whole_job_counts();

std::string odb_whole_job_matrix(bool upper_case_names);
std::string odb_whole_job_eda_data();
std::string odb_whole_job_components();
std::string odb_whole_job_top_features();

// The road job "road": step "pcb", a 40 x 30 mm profile, board thickness 1.6 and the layers
// comp_+_top, top, bottom and drill (one plated 0.3 mm tool). On top: 4 x 4 mm pads at (12, 15)
// in VCC and at (22, 15) in GND, a 0.8 mm round pad at (5, 5) in GND, and R1 (RES0603, pins
// 0.5 x 0.6 mm at (29.25, 25) in SIG and (30.75, 25) in VCC) with a 0.25 mm SIG trace that
// leaves pin 1 downwards and ends at (35, 25) (a straight one would cross the VCC pin). On
// the bottom a 0.8 mm round pad at (5, 5) and the plated 0.3 mm hole between both, in GND.
void write_road_job(OdbJobWriter& writer);

}  // namespace KestECADTest
