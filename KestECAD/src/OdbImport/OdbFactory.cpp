/*
 * Pairs each kind of job file with the interpreter that reads it and the parser that feeds it.
 * Attribute lists, step headers, info, matrix and tools go through the structured text parser;
 * fonts, features, profiles, components and EDA data go through the line record parser. The symbol
 * interpreter gets no parser but the factory itself, and calls back into it for its features file.
 * Targets and jobs are passed on as raw pointers and are not owned here.
 */
#include "KestECAD/src/OdbImport/OdbFactory.h"

#include "KestECAD/src/OdbImport/Parser/ComponentsInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/EdaDataInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/FeatureInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/FontInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/JobInterpreters.h"
#include "KestECAD/src/OdbImport/Parser/MatrixInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/StepHeaderInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/SymbolToolsInterpreters.h"
#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "KestECAD/src/OdbImport/StandardSymbol.h"

namespace KestECAD {

OdbFactory::OdbFactory(std::shared_ptr<OdbUnzipper> unzipper) : m_unzipper(std::move(unzipper)) {}

// The requirement is passed on unchanged: 0 for the matrix, 1 for attribute lists, step headers,
// info and tools.
std::unique_ptr<FileParser<StructuredTextFile>> OdbFactory::structured_parser(std::int32_t requirement) const {
  return std::make_unique<StructuredTextParser>(requirement, m_unzipper);
}

// The requirement is 0 for fonts, features and components, 2 for EDA data, and the caller's own
// value for profiles.
std::unique_ptr<FileParser<LineRecordFile>> OdbFactory::line_record_parser(std::int32_t requirement) const {
  return std::make_unique<LineRecordParser>(requirement, m_unzipper);
}

std::unique_ptr<Interpreter> OdbFactory::create_attribute_list_interpreter(OdbAttributeList* target, OdbJob* job,
                                                                           const std::wstring& path) {
  return std::make_unique<AttributeListInterpreter>(target, job, path, structured_parser(1));
}

std::unique_ptr<Interpreter> OdbFactory::create_font_interpreter(OdbJob* job, const std::wstring& path) {
  return std::make_unique<FontInterpreter>(job, path, line_record_parser(0));
}

std::unique_ptr<Interpreter> OdbFactory::create_step_header_interpreter(OdbStepHeader* target, OdbJob* job,
                                                                        const std::wstring& path) {
  return std::make_unique<StepHeaderInterpreter>(target, job, path, structured_parser(1));
}

// Takes no path, so the interpreter itself settles which job file it reads; the same holds for the
// matrix.
std::unique_ptr<Interpreter> OdbFactory::create_info_interpreter(OdbJob* job) {
  return std::make_unique<InfoInterpreter>(job, structured_parser(1));
}

std::unique_ptr<Interpreter> OdbFactory::create_matrix_interpreter(OdbJob* job) {
  return std::make_unique<MatrixInterpreter>(job, structured_parser(0));
}

std::unique_ptr<Interpreter> OdbFactory::create_feature_interpreter(Features* target, OdbJob* job,
                                                                    const std::wstring& path) {
  return std::make_unique<FeatureInterpreter>(target, FeatureInterpreter::FeaturesFile, job, path,
                                              line_record_parser(0));
}

// Uses the same interpreter class as feature files, switched by the ProfileFile mode. StepSelector
// passes requirement 0 for a step's profile, LayerSelector passes 2 for a signal layer's.
std::unique_ptr<Interpreter> OdbFactory::create_profile_interpreter(Features* target, OdbJob* job,
                                                                    const std::wstring& path,
                                                                    std::int32_t file_requirement) {
  return std::make_unique<FeatureInterpreter>(target, FeatureInterpreter::ProfileFile, job, path,
                                              line_record_parser(file_requirement));
}

std::unique_ptr<Interpreter> OdbFactory::create_symbol_interpreter(OdbJob* job, const std::wstring& path) {
  // Hands over the factory by reference, so it must still exist when interpret runs.
  return std::make_unique<SymbolInterpreter>(job, path, *this);
}

std::unique_ptr<Interpreter> OdbFactory::create_components_interpreter(LayerComponents* target, OdbJob* job,
                                                                       const std::wstring& path) {
  return std::make_unique<ComponentsInterpreter>(target, job, path, line_record_parser(0));
}

std::unique_ptr<Interpreter> OdbFactory::create_tools_interpreter(OdbTools* target, OdbJob* job,
                                                                  const std::wstring& path) {
  return std::make_unique<ToolsInterpreter>(target, job, path, structured_parser(1));
}

std::unique_ptr<Interpreter> OdbFactory::create_eda_data_interpreter(EdaData* target, OdbJob* job,
                                                                     const std::wstring& path) {
  return std::make_unique<EdaDataInterpreter>(target, job, path, line_record_parser(2));
}

// The symbol interpreter reads its features file through the factory.
void SymbolInterpreter::interpret() {
  // The symbol's name is the last path component: "/symbols/abc" gives "abc", and a path without a
  // slash is used whole.
  const size_t slash = m_relative_path.find_last_of(L'/');
  const std::wstring name = slash == std::wstring::npos ? m_relative_path : m_relative_path.substr(slash + 1);
  // A directory that carries a standard symbol's name or an invalid one is an error. The exception
  // is not a std::runtime_error, so read_symbols does not swallow it and the whole parse ends.
  if (is_standard_symbol(name) || !is_valid_entity_name(name))
    throw OdbImportExceptionRelease(KEST_ODB_SITE, m_relative_path);
  // The features are gathered in a local and moved into the job after interpret has returned, so a
  // failing file adds no partly read symbol.
  Features features;
  m_factory.create_feature_interpreter(&features, m_result, m_relative_path + L"/features")->interpret();
  m_result->symbols.emplace(name, std::move(features));
}

}  // namespace KestECAD
