/*
 * Answers questions about layer types from one constant table and finds a layer's entry for a
 * given step. The three type look-ups share one bounds-checked row access, so a value outside the
 * table gives "Undefined" or false.
 */
#include "KestECAD/src/OdbImport/OdbCommon.h"

#include <iterator>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"

namespace KestECAD {

namespace {
struct OdbLayerTypeRow {
  const wchar_t* name;
  bool features;
  bool tools;
};
// The type's numeric value is the index, so the rows must stay in the order of the OdbLayerType
// values. Value 6 picks the Drill row, with features and tools.
constexpr OdbLayerTypeRow odb_layer_type_rows[] = {
    {L"Signal", true, false},       {L"Dielectric", false, false}, {L"Components", false, false},
    {L"Silk Screen", true, false},  {L"Solder Paste", true, false}, {L"Solder Mask", true, false},
    {L"Drill", true, true},         {L"Rout", true, true},          {L"Other", false, false},
};
const OdbLayerTypeRow* odb_layer_type_row(OdbLayerType type) {
  const auto index = static_cast<size_t>(type);
  return index < std::size(odb_layer_type_rows) ? &odb_layer_type_rows[index] : nullptr;
}
}  // namespace

std::wstring layer_type_display_name(OdbLayerType type) {
  const auto* row = odb_layer_type_row(type);
  return row ? row->name : L"Undefined";
}

bool layer_type_has_features(OdbLayerType type) {
  const auto* row = odb_layer_type_row(type);
  return row && row->features;
}

bool layer_type_has_tools(OdbLayerType type) {
  const auto* row = odb_layer_type_row(type);
  return row && row->tools;
}

OdbStepLayer& find_layer_step(OdbLayer& layer, std::int64_t step_index) {
  for (auto& entry : layer.step_layers)
    if (entry.step_index == step_index) return entry;
  // Neither file nor line is set here, so the user text reads "at unknown file".
  throw OdbImportExceptionRelease(KEST_ODB_SITE);
}

}  // namespace KestECAD
