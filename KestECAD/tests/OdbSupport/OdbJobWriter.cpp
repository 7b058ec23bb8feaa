/*
 * Builds throwaway job trees on disk, runs reader code over them and hands back what came out as a
 * parsed file, a failure or a list of warnings. OdbJobWriter owns the directory from constructor
 * to destructor, and its named write functions all go through write_file, whose returned relative
 * path is meant to be appended to root(). The parse helpers use a writer for the length of one
 * call, whereas odb_failure_of and OdbWarningRecorder watch code that the caller runs.
 */
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "KestECAD/src/OdbImport/Parser/FileParser.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace KestECADTest {

namespace {
// Atomic, so that writers created on different threads still draw different numbers.
std::atomic<int> odb_writer_counter{0};
}

OdbJobWriter::OdbJobWriter() {
  // The process id separates test programs running at the same time and the counter separates
  // writers within one of them, as in odbjob_4711_0 and odbjob_4711_1.
  m_root = std::filesystem::temp_directory_path() /
           ("odbjob_" + std::to_string(::getpid()) + "_" + std::to_string(odb_writer_counter++));
  // A run that ended without its destructors may have left this name behind, and its old files
  // would otherwise show up in the new job.
  std::filesystem::remove_all(m_root);
  std::filesystem::create_directories(m_root);
}

OdbJobWriter::~OdbJobWriter() {
  std::error_code ec;
  // The error_code overload is used because an exception leaving a destructor would end the test
  // program.
  std::filesystem::remove_all(m_root, ec);
}

std::wstring OdbJobWriter::root() const { return KestUtil::from_path(m_root); }

std::wstring OdbJobWriter::write_file(const std::string& relative_path, const std::string& bytes) {
  // Joined as strings, so relative_path must begin with a slash. The path operator / would treat
  // "/misc/info" as absolute and drop the root.
  const std::filesystem::path target = m_root.string() + relative_path;
  std::filesystem::create_directories(target.parent_path());
  // Binary mode keeps line endings byte for byte, and trunc lets a second write to the same path
  // replace the first.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is reported here too, since it leaves the stream in an error state.
  if (!out) throw std::runtime_error("cannot write " + target.string());
  return KestUtil::utf8_to_wide(relative_path);
}

std::wstring OdbJobWriter::write_info(const std::string& bytes) {
  return write_file("/misc/info", bytes);
}
std::wstring OdbJobWriter::write_job_attrlist(const std::string& bytes) {
  return write_file("/misc/attrlist", bytes);
}
std::wstring OdbJobWriter::write_step_attrlist(const std::string& step, const std::string& bytes) {
  return write_file("/steps/" + step + "/attrlist", bytes);
}
std::wstring OdbJobWriter::write_font(const std::string& name, const std::string& bytes) {
  return write_file("/fonts/" + name, bytes);
}
std::wstring OdbJobWriter::write_stephdr(const std::string& step, const std::string& bytes) {
  return write_file("/steps/" + step + "/stephdr", bytes);
}
std::wstring OdbJobWriter::write_step_profile(const std::string& step, const std::string& bytes) {
  return write_file("/steps/" + step + "/profile", bytes);
}
std::wstring OdbJobWriter::write_layer_features(const std::string& step, const std::string& layer,
                                                const std::string& bytes) {
  return write_file("/steps/" + step + "/layers/" + layer + "/features", bytes);
}

// Turns only OdbImportExceptionRelease into a value; other exceptions pass through to the caller.
std::optional<OdbFailure> odb_failure_of(const std::function<void()>& action,
                                         const std::wstring& job_root) {
  try {
    action();
  } catch (const KestECAD::OdbImportExceptionRelease& e) {
    std::wstring file = e.file();
    // Cutting the root off makes expected paths independent of the temporary name: root
    // "/tmp/odbjob_1_0" and file "/tmp/odbjob_1_0/misc/info" give "/misc/info". With an empty
    // job_root the path stays whole.
    if (!job_root.empty() && file.compare(0, job_root.size(), job_root) == 0)
      file = file.substr(job_root.size());
    return OdbFailure{e.origin_file(), file, e.line()};
  }
  return std::nullopt;
}

namespace {
// Returns the parsed file by value, because the writer deletes its directory as soon as this
// function ends.
template <class Parser>
auto odb_parse_bytes(const std::string& bytes) {
  OdbJobWriter writer;
  const std::wstring relative = writer.write_file("/file", bytes);
  Parser parser(0, std::make_shared<KestECAD::PassThroughOdbUnzipper>());
  return *parser.parse_file(writer.root() + relative);
}
}  // namespace

KestECAD::StructuredTextFile parse_structured_text(const std::string& bytes) {
  return odb_parse_bytes<KestECAD::StructuredTextParser>(bytes);
}

KestECAD::LineRecordFile parse_line_records(const std::string& bytes) {
  return odb_parse_bytes<KestECAD::LineRecordParser>(bytes);
}

namespace {
// Keeps warnings and drops the other levels. The list is shared with the recorder, which gives the
// sink itself away to set_logger and could not read it back from there.
class OdbWarningSink final : public KestUtil::Logger {
 public:
  explicit OdbWarningSink(std::shared_ptr<std::vector<std::wstring>> target)
      : Logger({Logger::Warning}, {L"KestECAD"}), m_target(std::move(target)) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring& message) override { m_target->push_back(message); }
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}

 private:
  std::shared_ptr<std::vector<std::wstring>> m_target;
};
}  // namespace

OdbWarningRecorder::OdbWarningRecorder()
    : m_warnings(std::make_shared<std::vector<std::wstring>>()) {
  KestUtil::set_logger(std::make_unique<OdbWarningSink>(m_warnings));
}

// Sets no logger instead of putting an earlier one back, so two recorders should not overlap in
// time.
OdbWarningRecorder::~OdbWarningRecorder() { KestUtil::set_logger(nullptr); }

const std::vector<std::wstring>& OdbWarningRecorder::warnings() const { return *m_warnings; }

// Fills in only path and version and reads nothing from disk; the other members keep their
// defaults.
KestECAD::OdbJob odb_result_for(const OdbJobWriter& writer, std::uint32_t major,
                                        std::uint32_t minor) {
  KestECAD::OdbJob result;
  result.path = writer.root();
  result.version = {major, minor};
  return result;
}

}  // namespace KestECADTest
