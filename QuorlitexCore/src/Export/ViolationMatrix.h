#pragma once
// The violation matrix workbook: per context and path kind a sheet with the targets down the
// rows and the sources across the columns, each pair cell showing its worst path against its
// requirement, coloured by the pair's violation value.

#include <memory>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Computation/PathsFetcher.h"
#include "QuorlitexCore/src/Results/NetResolver.h"
#include "foundation/spreadsheet/ExcelModel.h"

namespace KestElectrics {
class Config;
class Context;
class ElectricEntity;
}  // namespace KestElectrics

namespace QuorlitexCore {

// Background colour numbers of the pair cells.
int violation_colour_number(ViolationIndicator value);

class ViolationMatrixBuilder {
 public:
  ViolationMatrixBuilder(std::unique_ptr<Computation::PathsFetcher> paths,
                         std::unique_ptr<Computation::RequirementsFetcher> requirements,
                         std::unique_ptr<Meta::NetResolver> resolver);

  // Standard-table contexts give a Clearance and a Creepage sheet, ECAD-rules contexts an
  // Inner and an Outer sheet, in context order.
  KestUtil::ExcelLoader::SpreadSheet build(const KestElectrics::Config& config);

  void write_sheet(int kind, const KestElectrics::Context& context);
  KestUtil::ExcelLoader::Sheet& add_sheet(const std::wstring& title, std::size_t rows, std::size_t columns);
  void fill_cell(KestUtil::ExcelCell& cell, int kind, const KestElectrics::Context& context,
                 const KestElectrics::ElectricEntity& column, const KestElectrics::ElectricEntity& row);
  void write_cell(KestUtil::ExcelCell& cell, const std::vector<EvaluatedPathResult>* list, ViolationIndicator value);

  // Voltage-carrying entities first; the others keep their order.
  static void sort_targets(std::vector<const KestElectrics::ElectricEntity*>& targets);

 private:
  std::wstring m_name;
  std::vector<KestUtil::ExcelLoader::Sheet> m_sheets;
  std::unique_ptr<Computation::PathsFetcher> m_paths;
  std::unique_ptr<Computation::RequirementsFetcher> m_requirements;
  std::unique_ptr<Meta::NetResolver> m_resolver;
};

}  // namespace QuorlitexCore
