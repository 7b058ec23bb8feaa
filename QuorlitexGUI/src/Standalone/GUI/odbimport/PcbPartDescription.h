#pragma once
// One part of an imported board as the board loader describes it to the board builder: a
// layer slab, a solder mask, paste or silk screen layer, or a component body or its pins.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestECAD/src/Board/Builder/BoardRecords.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "foundation/math/Matrix.h"
#include "foundation/math/Vector.h"

namespace quorlitex {

// A CTI (0 conductive, -1 undecided) with an RGB colour (-1 components: none).
struct PartSlot {
  std::int32_t cti = -1;
  KestMath::Vec3d colour{-1.0, -1.0, -1.0};
};

struct PcbPartDescription {
  // Slot positions: the builder's side pairs.
  enum Slot : std::size_t { TopBase = 0, TopFeatures = 1, Body = 2, BottomBase = 3, BottomFeatures = 4 };

  QString name;
  std::uint8_t kind = 8;  // layer type: 1 dielectric, 2 components, 3 silk, 4 paste, 5 mask
  std::int32_t assembly_node = -1;
  bool new_part = false;  // opens a mesh part of its own
  bool component = false;
  std::int32_t board_outline = -1;  // indices into the loader's outline groups; -1 none
  std::int32_t top_features = -1;
  std::int32_t bottom_features = -1;
  std::vector<std::int32_t> drills;
  double height = 0.0;  // millimetres
  double thickness = 0.0;
  double z = 0.0;  // top of the part
  double z_offset = 0.0;
  std::array<PartSlot, 5> slots;
  QString upper_signal;  // dielectrics
  QString lower_signal;

  // Components.
  KestMath::Matrix4x4 placement;
  std::int32_t matrix_layer = -1;
  std::int32_t step_copy = -1;
  std::int32_t placement_index = -1;
  std::int32_t component_number = -1;
  bool top = false;
  bool pins = false;
  QString components_file;
  const PrecomputedComponent* precomputed = nullptr;
  std::optional<ComponentDefinitionKey> key;
  std::vector<std::array<double, 4>> pin_boxes;

  void set_slot(Slot slot, std::int32_t cti, const KestMath::Vec3d& colour);
  void set_all_slots(std::int32_t cti, const KestMath::Vec3d& colour);
  // The builder's record of this part in the mesh part and component given; the height is
  // the extruded thickness.
  KestECAD::BoardPartRecord builder_record(int part, int component) const;
};

}  // namespace quorlitex
