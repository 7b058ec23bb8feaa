#pragma once
// Interpreters of the job-level structured-text files: attribute lists and the job info.

#include "KestECAD/src/OdbImport/Parser/Interpreter.h"

namespace KestECAD {

// Reads an attrlist file into its target; an absent file leaves the target untouched.
class AttributeListInterpreter final : public StructuredTextInterpreter {
 public:
  AttributeListInterpreter(OdbAttributeList* target, OdbJob* result,
                           std::wstring relative_path,
                           std::unique_ptr<FileParser<StructuredTextFile>> parser)
      : StructuredTextInterpreter(result, std::move(relative_path), std::move(parser)),
        m_target(target) {}

 protected:
  void do_interpret() override;

 private:
  OdbAttributeList* m_target;
};

// Reads "/misc/info": the format version (first pass), then units and job name.
class InfoInterpreter final : public StructuredTextInterpreter {
 public:
  InfoInterpreter(OdbJob* result, std::unique_ptr<FileParser<StructuredTextFile>> parser)
      : StructuredTextInterpreter(result, L"/misc/info", std::move(parser)) {}

 protected:
  void do_interpret() override;

 private:
  void get_version();
  void get_values();
};

}  // namespace KestECAD
