#pragma once
// Copies a prepared ODB++ job of the reader into the import state's Qt records: wide strings
// become QStrings, the reader's small enumerations of letter fields their letters again, and
// flags that the reader keeps false for the first ODB++ option are inverted. Nothing is
// checked, filtered or re-ordered. Destination vectors take the source's size first; maps
// take entries insert-if-absent.

#include <QString>

#include <map>
#include <string>
#include <vector>

#include "KestECAD/src/OdbImport/OdbJobLoader.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportRecords.h"

namespace quorlitex {

// The whole conversion of the job's parse result into the state's job members.
void import_records(const KestECAD::PreparedOdbJob& job, ODBInternal& state);
void import_records(const KestECAD::OdbJob& job, ODBInternal& state);

void convert_attribute_list(const KestECAD::OdbAttributeList& source, AttributeList& target);
void convert_features_file(const KestECAD::Features& source, FeaturesFile& target);
void convert_symbol_table(const std::map<std::int32_t, KestECAD::FeaturesSymbol>& source,
                          std::map<std::int32_t, SymbolReference>& target);
void convert_feature_list(const std::vector<std::shared_ptr<KestECAD::FeaturesElement>>& source,
                          FeatureList& target);
void convert_surface_contours(const std::vector<KestECAD::FeaturesPolygon>& source,
                              std::vector<std::vector<SurfaceContourPoint>>& target);
void convert_font(const KestECAD::OdbFont& source, OdbFont& target);
// Keeps an existing entry whose name differs only in letter case.
void insert_user_symbol(const std::wstring& name, const KestECAD::Features& source, UserSymbolMap& target);
void convert_step(const KestECAD::OdbStep& source, OdbStep& target);
void convert_step_repeats(const std::vector<KestECAD::OdbStepRepeat>& source, std::vector<StepRepeat>& target);
void convert_matrix_layer(const KestECAD::OdbLayer& source, MatrixLayer& target);
void convert_layer_step_data(const KestECAD::OdbStepLayer& source, LayerStepData& target);
void convert_components(const std::vector<KestECAD::OdbComponent>& source, std::vector<ComponentRecord>& target);
void convert_component_properties(const std::vector<KestECAD::OdbProperty>& source,
                                  std::vector<ComponentProperty>& target);
void convert_toeprints(const std::vector<KestECAD::OdbToeprint>& source, std::vector<ComponentToeprint>& target);
void convert_tools(const std::vector<KestECAD::OdbTool>& source, std::vector<DrillTool>& target);
void convert_nets(const std::vector<KestECAD::EdaDataNet>& source, std::vector<EdaNet>& target);
void convert_subnets(const std::vector<std::shared_ptr<KestECAD::EdaNetSubnet>>& source,
                     std::vector<EdaSubnet>& target);
void convert_feature_ids(const std::vector<KestECAD::EdaFeatureId>& source, std::vector<EdaFeatureId>& target);
// EDA properties drop the reader's line number.
void convert_properties(const std::vector<KestECAD::OdbProperty>& source, std::vector<EdaProperty>& target);
void convert_attribute_lookup(const std::vector<KestECAD::AttributeLookupEntry>& source,
                              std::vector<AttributeLookupEntry>& target);
void convert_footprints(const std::vector<KestECAD::EdaPackage>& source, std::vector<EdaFootprint>& target);
void convert_pins(const std::vector<KestECAD::EdaPin>& source, std::vector<EdaPin>& target);
void convert_outlines(const std::vector<KestECAD::FeaturesSurface>& source, std::vector<FeaturesSurface>& target);
void convert_feature_groups(const std::vector<KestECAD::EdaFeatureGroup>& source,
                            std::vector<EdaFeatureGroup>& target);
void convert_strings(const std::vector<std::wstring>& source, std::vector<QString>& target);
void convert_drill_nets(const std::map<std::int32_t, std::int32_t>& source, std::map<std::int32_t, std::int32_t>& target);
void convert_import_options(const KestECAD::OdbImportOptions& source, KestECAD::OdbImportOptions& target);

}  // namespace quorlitex
