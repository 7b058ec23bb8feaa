#pragma once
// The conductive elements of the model, the distances between pairs of them and the user's
// decisions on which touching pairs stay apart and which distant pairs count as connected.

#include <map>
#include <set>
#include <vector>

#include "electrics/src/Entities/ConductiveElement.h"
#include "foundation/math/OrderedIndexPair.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestECAD {
class EdaMeshData;
}
namespace KestElectrics {
class ElectricNet;
}

namespace QuorlitexCore::Meta {

// Two element indices, the smaller first.
using ConductiveElementPair =
    KestUtil::OrderedIndexPair<int, KestElectrics::ConductiveElementPairType>;
using ConductiveElementPairSet = std::set<ConductiveElementPair>;

// Distance in millimetres between two conductive elements.
struct ConductiveElementPairDistance {
  static constexpr double kUndetermined = -1.0;

  double value = 0.0;

  bool is_touching() const { return value <= 0.0; }
  bool is_undetermined() const { return value == kUndetermined; }

  friend bool operator==(const ConductiveElementPairDistance&,
                         const ConductiveElementPairDistance&) = default;
};

struct ConductiveElementData {
  std::vector<KestElectrics::ConductiveElement> elements;  // position = element index
  std::map<ConductiveElementPair, ConductiveElementPairDistance> pair_distances;
  ConductiveElementPairSet never_connected;   // stay apart even when touching
  ConductiveElementPairSet always_connected;  // connected even when apart

  // Touching pairs (distance 0 or less) and always-connected pairs, less the never-connected.
  ConductiveElementPairSet touching_pairs() const;
  void set_never_connected(ConductiveElementPairSet&& pairs) { never_connected = std::move(pairs); }
  void set_always_connected(ConductiveElementPairSet&& pairs) { always_connected = std::move(pairs); }
};

// Every net whose conductive elements hold copper of board nets is named after them (sorted,
// joined by "/") and becomes a potential net. Board nets with a class below -1 take no part;
// a board net is located by its first copper entry on a component that is not excluded.
void name_nets_after_ecad_nets(const KestGeometry::KestMesh& mesh,
                               const KestECAD::EdaMeshData& board_data,
                               std::vector<KestElectrics::ElectricNet>& nets);

}  // namespace QuorlitexCore::Meta
