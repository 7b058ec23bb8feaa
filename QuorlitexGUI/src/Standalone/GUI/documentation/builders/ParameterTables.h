#pragma once
// The reference data behind a context's required distances as report groups: the altitude
// correction applied to its clearances and the standard table stored for it, with its
// distance columns per voltage.

#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/StandardTableFile.h"

namespace KestElectrics {
class AltitudeCorrection;
}

namespace quorlitex {

class DocuGroup;
class DocuTable;
class FileDialog;

// A wanted column: the name looked up in the table part and the label the report shows.
struct ParameterColumn {
  std::wstring name;
  std::wstring label;
};

struct MatchedParameterColumn {
  std::size_t index = 0;  // in the table part
  std::wstring label;
  friend bool operator==(const MatchedParameterColumn&, const MatchedParameterColumn&) = default;
};

std::unique_ptr<DocuGroup> build_altitude_correction_group(const QString& title,
                                                           const KestElectrics::AltitudeCorrection& correction,
                                                           FileDialog* file_dialog);

// Name and info, then the creepage and clearance parameters (context type 0) or the ECAD
// parameters (type 1).
std::unique_ptr<DocuGroup> build_standard_table_group(const QString& title,
                                                      const QuorlitexCore::IO::StandardTables::V2::File& table,
                                                      int context_type, FileDialog* file_dialog);

std::unique_ptr<DocuTable> make_standard_table_info_table(const QuorlitexCore::IO::StandardTables::V2::File& table);

// Null when the part has no rows or none of the set's columns.
std::unique_ptr<DocuGroup> build_clearance_parameters_group(const QuorlitexCore::IO::StandardTables::V2::Table& part,
                                                            FileDialog* file_dialog);
std::unique_ptr<DocuGroup> build_creepage_parameters_group(const QuorlitexCore::IO::StandardTables::V2::Table& part,
                                                           FileDialog* file_dialog);
std::unique_ptr<DocuGroup> build_ecad_parameters_group(const QuorlitexCore::IO::StandardTables::V2::Table& part,
                                                       FileDialog* file_dialog);
std::unique_ptr<DocuGroup> build_parameters_group(const QuorlitexCore::IO::StandardTables::V2::Table& part,
                                                  const QString& title, const QString& voltage_label,
                                                  const std::vector<ParameterColumn>& wanted, FileDialog* file_dialog);

// The wanted columns found by exact name, in the wanted order.
std::vector<MatchedParameterColumn> match_parameter_columns(const QuorlitexCore::IO::StandardTables::V2::Table& part,
                                                            const std::vector<ParameterColumn>& wanted);

// A voltage column and the matched columns, one row per voltage; a row without a value for
// a column leaves its cell empty.
std::unique_ptr<DocuTable> make_parameters_table(const QuorlitexCore::IO::StandardTables::V2::Table& part,
                                                 const QString& voltage_label,
                                                 const std::vector<MatchedParameterColumn>& columns);

}  // namespace quorlitex
