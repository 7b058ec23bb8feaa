#pragma once
// An insulating plate with conductive bosses on its top, all one body: round pins (a faceted
// cylinder mantle and a cap) and square blocks. Each boss is its own net; its sides and cap
// are conductive, the plate around it insulating.
//
//   PlateSpec spec;
//   spec.pins = {{5, 5, 0.5}, {9, 5, 0.5}};
//   PlateRun plate(spec);
//   ComputationResult r = plate.run(0, 1, 0.0, 20.0);

#include <memory>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/Computation.h"
#include "electrics/tests/support/MeshRun.h"

namespace KestElectricsTest {

struct PlateSpec {
  double width = 20.0;     // along x
  double depth = 10.0;     // along y
  double thickness = 1.6;  // along z
  struct Pin {
    double x = 0.0;
    double y = 0.0;
    double radius = 0.5;
    double height = 2.0;
    int segments = 24;  // the first ring vertex lies on +x
    int block = -1;     // the block whose cap it stands on; -1: the plate
  };
  struct Block {
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
    double height = 2.0;
    bool conductive = true;  // else an insulating step: its net has no faces
    double lean = 0.0;       // its x0 side leans over the plate by this much at the top
  };
  // Conductive bodies of their own, clear of the plate: boxes and round rods lying along y.
  struct Box {
    KestGeometry::Vec3 low;
    KestGeometry::Vec3 high;
    bool conductive = true;  // else insulating: its net has no faces
  };
  struct Rod {
    double x = 0.0;
    double z = 0.0;  // axis height
    double y0 = 0.0;
    double y1 = 0.0;
    double radius = 0.5;
    int segments = 24;
  };
  // Nets: the pins first, then the blocks, the boxes, the rods and the standing blocks, in
  // order.
  std::vector<Pin> pins;
  std::vector<Block> blocks;
  std::vector<Box> boxes;
  std::vector<Rod> rods;
  // Conductive blocks of their own standing on the plate, their footprint imprinted in the
  // plate's top as a face of its own (the contact).
  std::vector<Block> standing;
};

KestGeometry::KestMesh make_plate_with_bosses(const PlateSpec& spec);

// A pin at (6, 5) (its rim at x = 6.5) and a conductive box hovering 0.5 above the plate
// from x = 9.
PlateSpec hovering_box();
// The pin and a round rod lying across its way along y, its axis at x = 10, 1.0 above the
// plate (0.5 clear of it).
PlateSpec rod_across();

// The plate with one net per boss and a creepage engine over it.
struct PlateRun : MeshRun {
  explicit PlateRun(const PlateSpec& spec, double resolution = 0.2);
};

// Shortest distance of the result's paths; the largest double when there is none.
double shortest_distance(const KestElectrics::ComputationResult& result);

}  // namespace KestElectricsTest
