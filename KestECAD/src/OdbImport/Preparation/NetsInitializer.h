#pragma once
// Builds the job-wide net list from every step's EDA data, writes net indices into the
// toeprints and features the nets reference and numbers the drill and rout holes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

namespace KestECAD {

struct InitializedNets {
  EdaMeshData eda_mesh_data;                      // layers and drills stay empty here
  std::map<std::int32_t, std::int32_t> drill_nets;  // hole number -> net index
};

class NetsInitializer {
 public:
  explicit NetsInitializer(OdbJob& job) : m_job(job) {}

  InitializedNets initialize();

 private:
  void initialize_nets(size_t step);
  void map_step_layers(size_t step);
  OdbLayer* find_matrix_layer(const std::wstring& name);
  std::int32_t net_class_of(const EdaDataNet& net, const EdaData& data);
  void assign_subnet(const EdaNetSubnet& subnet, size_t step, std::int32_t net);
  void assign_toeprint(const EdaNetToeprintSubnet& subnet, size_t step, std::int32_t net);
  OdbLayer* next_net_feature(const EdaFeatureId& id, const std::wstring& file);
  static bool next_named_net(const EdaDataNet& net);
  void number_holes();

  OdbJob& m_job;
  InitializedNets m_result;
  std::int32_t m_hole_counter = 0;
  std::vector<OdbLayer*> m_layer_table;
  OdbLayer* m_top_components = nullptr;
  OdbLayer* m_bottom_components = nullptr;
};

}  // namespace KestECAD
