#pragma once
// Edits of the selected context's pair requirements as the distance-rules table makes them:
// values with their monotone material-group rule and ordered ECAD range, resets to the stored
// standard table, the permanent-voltage factor, GALOP distances and tags. Every setter
// recomputes the view's path list. Without a selected context nothing changes.

#include <vector>

#include "electrics/src/Entities/ElectricEntityId.h"

namespace KestElectrics {
struct GalopDistance;
}

namespace QuorlitexCore {

class OptionsAccess;
class Session;

// One edited cell: a rule value index of the pair (source, target).
struct PairEditItem {
  int index = 0;
  KestElectrics::ElectricEntityId target = 0;
};

// The selected context's value (0 when not used or unset) and per-pair flag.
double get_pair_requirement(const Session& session, KestElectrics::ElectricEntityId source,
                            KestElectrics::ElectricEntityId target, int index);
bool is_pair_requirement_individual(const Session& session, KestElectrics::ElectricEntityId source,
                                    KestElectrics::ElectricEntityId target, int index);

// Voltages in volts, distances in millimetres. A voltage edit needs a stored table.
void set_pair_requirements(Session& session, KestElectrics::ElectricEntityId source,
                           const std::vector<PairEditItem>& items, double value, const OptionsAccess& options);
// Nothing without a stored table.
void reset_pair_requirements_to_table(Session& session, KestElectrics::ElectricEntityId source,
                                      const std::vector<PairEditItem>& items, const OptionsAccess& options);
// Recomputes the table values of pairs with a permanent voltage that are not set individually.
void set_permanent_voltage_factor(Session& session, double factor, const OptionsAccess& options);
void set_galop_distance(Session& session, const KestElectrics::GalopDistance& distance,
                        const OptionsAccess& options);
// Nothing unless both lists have the same length.
void set_galop_tags(Session& session, KestElectrics::ElectricEntityId source,
                    const std::vector<KestElectrics::ElectricEntityId>& targets, const std::vector<bool>& tags,
                    const OptionsAccess& options);

}  // namespace QuorlitexCore
