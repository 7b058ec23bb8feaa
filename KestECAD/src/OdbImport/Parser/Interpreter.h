#pragma once
// Interpreters read one ODB++ file each through their own parser, check it against their
// table of keys or tags and write the values into the job or a target record.

#include <memory>
#include <string>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/OdbJobPaths.h"
#include "KestECAD/src/OdbImport/Parser/FileParser.h"
#include "KestECAD/src/OdbImport/Parser/KeyCheckers.h"
#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

namespace KestECAD {

class Interpreter {
 public:
  virtual ~Interpreter() = default;
  virtual void interpret() = 0;
};

template <class File>
class FileInterpreter : public Interpreter {
 public:
  FileInterpreter(OdbJob* result, std::wstring relative_path,
                  std::unique_ptr<FileParser<File>> parser)
      : m_result(result), m_parser(std::move(parser)), m_relative_path(std::move(relative_path)) {}

  const File& file() const { return m_file; }
  const std::wstring& relative_path() const { return m_relative_path; }

 protected:
  virtual void do_interpret() = 0;

  // Parses the file (an absent optional file ends here) and runs do_interpret; a failure
  // gets the full path as its job file.
  void interpret_file() {
    const std::wstring full_path = m_result->path + m_relative_path;
    try {
      auto parsed = m_parser->parse_file(full_path, resolve_job_path(m_result->path, m_relative_path));
      if (!parsed) return;
      m_file = std::move(*parsed);
      do_interpret();
    } catch (OdbImportExceptionRelease& e) {
      e.set_file(full_path);
      throw;
    }
  }

  OdbJob* m_result;
  std::unique_ptr<FileParser<File>> m_parser;
  File m_file;
  std::wstring m_relative_path;
};

class StructuredTextInterpreter : public FileInterpreter<StructuredTextFile> {
 public:
  using FileInterpreter::FileInterpreter;
  void interpret() override { interpret_file(); }
};

class LineRecordInterpreter : public FileInterpreter<LineRecordFile> {
 public:
  using FileInterpreter::FileInterpreter;
  void interpret() override { interpret_file(); }
};

}  // namespace KestECAD
