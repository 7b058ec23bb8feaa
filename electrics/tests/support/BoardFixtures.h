#pragma once
// Insulating boards for creepage runs: a profile in the x-z plane extruded along y over the
// board's depth, its top split into a grid of rectangles at the patches' borders; the
// rectangles inside a patch are conductive, each patch its own net.
//
//   BoardSpec spec;
//   spec.patches = {{2, 6, 3, 7}, {10, 14, 3, 7}};
//   BoardRun board(spec);
//   ComputationResult r = board.run(0, 1, 0.0, 20.0);

#include <memory>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/tests/support/MeshRun.h"

namespace KestElectricsTest {

struct BoardSpec {
  double width = 20.0;     // along x
  double depth = 10.0;     // along y
  double thickness = 1.6;  // along z
  // Conductive rectangles of the top, [x0, x1] x [y0, y1], apart from each other and from
  // the slots.
  struct Patch {
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
  };
  std::vector<Patch> patches;
  // Slots across the whole depth: [x0, x1] and their depth below the top; a V-shaped one
  // has two walls meeting at its middle, `depth` below the top.
  struct Slot {
    double x0 = 0.0;
    double x1 = 0.0;
    double depth = 0.0;
    bool v_shaped = false;
  };
  std::vector<Slot> slots;
  // Steps down: the top beyond x (toward larger x) lies `drop` lower; patches keep clear of
  // them. A step inside a slot leaves its right wall lower than its left; the slot's depth
  // counts from the lower side.
  struct Step {
    double x = 0.0;
    double drop = 0.0;
  };
  std::vector<Step> steps;
  // Insulating lids of a second body resting on the top over [x0, x1] (a slot's width:
  // it lies on the slot's rims only) across the whole depth, `height` thick. Their bottom
  // edges carry the top's breaks, so that the board's rims and the lid's edges coincide.
  struct Lid {
    double x0 = 0.0;
    double x1 = 0.0;
    double height = 0.0;
  };
  std::vector<Lid> lids;
  // Height of the top at x (at a step: of the higher side).
  double top_at(double x) const;
};

// The board as a mesh: insulating faces carry attribute 1, patch i attribute 0 and net i.
KestGeometry::KestMesh make_board(const BoardSpec& spec);

// A board with one net per patch and a creepage engine over it.
struct BoardRun : MeshRun {
  explicit BoardRun(const BoardSpec& spec, double resolution = 0.4);
};

}  // namespace KestElectricsTest
