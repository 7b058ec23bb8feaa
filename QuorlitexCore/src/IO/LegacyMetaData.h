#pragma once
// The meta-data block of old session files (format 16 and later): part records, placement
// transforms, index lists and the configurations in their oldest layout. Nothing uses the
// contents; the block is read whole so that the stream stands at the next block and a
// damaged block fails the load.

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "electrics/src/Entities/ElectricEntity.h"
#include "foundation/math/Vector.h"

namespace QuorlitexCore {

using LegacyCheckpoint = std::function<bool(const std::string&, int)>;

struct MetaDataSessionStruct {
  struct PartRecord {
    std::string name;
    int value_a = -1;
    int part_type = 0;
    int value_b = 0;
    std::vector<std::pair<int, int>> pairs;
    int value_c = -1;
    int value_d = -1;
  };
  struct TransformRecord {
    int id = -1;
    std::array<double, 16> values{};
  };
  struct ItemRecord {
    std::vector<std::pair<int, bool>> values;
    std::vector<std::pair<int, int>> pairs;  // empty below format 36
  };
  struct AltitudeRow {
    int altitude = 0;
    double pressure = 0.0;
    double factor = 0.0;
  };
  struct SubRecord {
    std::wstring name;
    bool flag = false;
    double value = 0.0;
    bool optional_flag_a = false;
    double optional_a = 0.0;
    bool optional_flag_b = false;
    double optional_b = 0.0;
    bool flag_2 = false;
    std::wstring table_name;
    std::wstring table_text;
    bool table_flag = true;
    int table_number = 0;
    std::wstring table_remark;
    std::vector<std::pair<std::wstring, int>> material_groups;
    std::vector<std::pair<int, double>> clearance_rows;  // hundredths of a volt
    struct CreepageRow {
      int voltage = 0;
      double value = 0.0;
      std::vector<double> distances;
    };
    std::vector<CreepageRow> creepage_rows;
    std::vector<std::map<std::pair<int, int>, double>> value_maps;
    std::vector<std::set<std::pair<int, int>>> tag_sets;
    bool altitude_enabled = false;
    int altitude_row = -1;
    std::wstring altitude_name;
    bool altitude_flag = false;
    std::vector<AltitudeRow> altitude_rows;
    std::vector<std::vector<int>> matrix;
    struct PairRecord {
      double a = 0.0, b = 0.0, c = 0.0;
      std::string text;
    };
    std::vector<PairRecord> pair_records;
  };
  struct NetRecord {
    std::string name;
    std::uint8_t type = 4;
    std::uint8_t voltage_kind = 0;
    int minimum = KestElectrics::kUnsetVoltage;
    int rated = KestElectrics::kUnsetVoltage;
    int extra = 0;
    int group = -1;
    bool flag = false;
    std::vector<double> geometry;
    std::vector<std::vector<KestMath::Vec3d>> point_lists;
    std::vector<int> indices;
  };
  struct ConfigurationRecord {
    std::string name;
    int value = 0;
    bool flag_1 = false, flag_2 = false, flag_3 = false;
    std::array<double, 10> doubles{};
    std::vector<SubRecord> sub_records;
    std::vector<NetRecord> nets;
    std::vector<KestElectrics::NetGroup> groups;
  };

  int block_version = 0;
  std::vector<PartRecord> parts;
  std::vector<TransformRecord> transforms;
  std::vector<int> indices;
  std::vector<std::pair<int, int>> pairs;
  std::vector<ItemRecord> items;
  std::vector<ConfigurationRecord> configurations;

  // Reads the block of a file of format `version`; false on a short read, a damaged count
  // or a stop asked by the checkpoint.
  bool read(std::istream& stream, int version, const LegacyCheckpoint& checkpoint);
};

namespace IO {

class LegacyInput;

// Minimum, rated and maximum voltage; false on a short read.
bool read_three_ints(LegacyInput& in, std::array<int, 3>& values);

// The kind and voltages of an old net group (grounded or live below format 54, a stored
// kind from 54 on). False on a short read or an unknown kind.
bool read_legacy_group_voltages(LegacyInput& in, KestElectrics::NetGroup& group, int version);

}  // namespace IO
}  // namespace QuorlitexCore
