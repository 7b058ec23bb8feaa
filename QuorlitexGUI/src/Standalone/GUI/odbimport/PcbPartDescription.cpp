/*
 * Fills the colour slots of a board part and flattens the part into the builder's record, which
 * gets the drills as its cutouts.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/PcbPartDescription.h"

namespace quorlitex {

void PcbPartDescription::set_slot(Slot slot, std::int32_t cti, const KestMath::Vec3d& colour) {
  slots[slot] = {cti, colour};
}

void PcbPartDescription::set_all_slots(std::int32_t cti, const KestMath::Vec3d& colour) {
  for (PartSlot& s : slots) s = {cti, colour};
}

KestECAD::BoardPartRecord PcbPartDescription::builder_record(int part, int component_index) const {
  KestECAD::BoardPartRecord record;
  record.outline_index = board_outline;
  record.top_features = top_features;
  record.bottom_features = bottom_features;
  record.cutouts.assign(drills.begin(), drills.end());
  record.part_id = part;
  record.component_index = component_index;
  record.z = z;
  record.thickness = height;
  // Slot positions carry over unchanged, so sides[0] is TopBase and sides[4] BottomFeatures; a new
  // enum order would move the builder's sides.
  for (std::size_t i = 0; i < slots.size(); ++i) record.sides[i] = {slots[i].cti, slots[i].colour};
  return record;
}

}  // namespace quorlitex
