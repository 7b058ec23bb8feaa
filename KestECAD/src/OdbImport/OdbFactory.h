/*
 * Declares where the reader gets its file interpreters, so that StepSelector and LayerSelector
 * need not name a concrete interpreter class. Callers see the Interpreter base, while results
 * arrive through the target and job pointers they passed in, which therefore have to outlive the
 * interpreter.
 */
#pragma once
// Creates every file interpreter of one job, each with a fresh parser that shares the
// job's unzipper. The caller owns the interpreter and calls interpret once.

#include <cstdint>
#include <memory>
#include <string>

#include "KestECAD/src/OdbImport/Parser/Interpreter.h"

namespace KestECAD {

class OdbFactory {
 public:
  explicit OdbFactory(std::shared_ptr<OdbUnzipper> unzipper);
  virtual ~OdbFactory() = default;
  // Symbol interpreters refer back to the factory that made them, so its identity matters and it
  // cannot be copied or assigned.
  OdbFactory(const OdbFactory&) = delete;
  OdbFactory& operator=(const OdbFactory&) = delete;

  // The create methods are virtual, so a derived factory can replace single interpreters and leave
  // the others as they are.
  virtual std::unique_ptr<Interpreter> create_attribute_list_interpreter(OdbAttributeList* target, OdbJob* job,
                                                                         const std::wstring& path);
  virtual std::unique_ptr<Interpreter> create_font_interpreter(OdbJob* job, const std::wstring& path);
  virtual std::unique_ptr<Interpreter> create_step_header_interpreter(OdbStepHeader* target, OdbJob* job,
                                                                      const std::wstring& path);
  virtual std::unique_ptr<Interpreter> create_info_interpreter(OdbJob* job);
  virtual std::unique_ptr<Interpreter> create_matrix_interpreter(OdbJob* job);
  virtual std::unique_ptr<Interpreter> create_feature_interpreter(Features* target, OdbJob* job,
                                                                  const std::wstring& path);
  // Leaves the parser's requirement to the caller, because step profiles and layer profiles are
  // read with different values.
  virtual std::unique_ptr<Interpreter> create_profile_interpreter(Features* target, OdbJob* job,
                                                                  const std::wstring& path,
                                                                  std::int32_t file_requirement);
  // The result must not outlive the factory: its interpret calls create_feature_interpreter on it.
  virtual std::unique_ptr<Interpreter> create_symbol_interpreter(OdbJob* job, const std::wstring& path);
  virtual std::unique_ptr<Interpreter> create_components_interpreter(LayerComponents* target, OdbJob* job,
                                                                     const std::wstring& path);
  virtual std::unique_ptr<Interpreter> create_tools_interpreter(OdbTools* target, OdbJob* job,
                                                                const std::wstring& path);
  virtual std::unique_ptr<Interpreter> create_eda_data_interpreter(EdaData* target, OdbJob* job,
                                                                   const std::wstring& path);

  // Returns a reference to the member; copy the pointer to keep the unzipper beyond the factory's
  // life.
  const std::shared_ptr<OdbUnzipper>& unzipper() const { return m_unzipper; }

 private:
  std::unique_ptr<FileParser<StructuredTextFile>> structured_parser(std::int32_t requirement) const;
  std::unique_ptr<FileParser<LineRecordFile>> line_record_parser(std::int32_t requirement) const;

  std::shared_ptr<OdbUnzipper> m_unzipper;
};

}  // namespace KestECAD
