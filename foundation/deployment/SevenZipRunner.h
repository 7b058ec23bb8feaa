#pragma once
// Runs the 7-Zip console program of the system (Debian's p7zip-full) and unpacks archives
// with it. Packing lives in SevenZipPack.h so that a program that only unpacks (the
// updater) does not carry it.
//
// 7za is started by its absolute path with an argument vector: no shell, no quoting. Its
// standard input is closed, so a question from 7za (a password prompt, "replace the
// existing file?") ends the run instead of blocking it. Exit code 0 is success, 1 a
// warning (still a success), anything else a failure.
//
// Passwords are never logged: the logged command line shows "-p****". A password is
// refused (the operation fails without starting 7za) when it is empty (7za would prompt
// for one), holds a NUL (an argument vector cannot carry it, so a shorter password would
// be used), a carriage return or a line feed (no interactive password entry can type it,
// so the archive could not be opened by hand), or a lone UTF-16 surrogate (no UTF-8 form).
// Paths holding "*" or "?" are refused as well (7za expands those itself), and so are
// paths that are not valid UTF-8 (they cannot be handed to 7za unchanged).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/deployment/ResourceFileValidation.h"

namespace QuorlitexDeployment {

// Name of 7za in the shipped-file tables, and where it is run from. Both come from the
// build (QUORLITEX_SEVEN_ZIP_PROGRAM in foundation/CMakeLists.txt), which also writes the
// table rows, so the row is a system program at this location.
extern const char seven_zip_name[];
extern const char seven_zip_location[];

// Unpacks archive into output_folder (created by 7za when missing). Fails without running
// anything when the validator is missing or refuses "7za", when nothing exists at the
// archive path, or when the password or a path is refused. File-system errors other than
// a missing file while the archive is looked for are thrown. The validator is destroyed
// before the function returns.
// While 7za runs, `keep_going` (when given) is asked every few tenths of a second: false
// stops 7za at once and fails the unpacking (what it wrote stays for the caller to remove).
bool unpack_with_7zip(std::unique_ptr<ResourceFileValidation> validator,
                      const std::filesystem::path& archive,
                      const std::filesystem::path& output_folder,
                      const std::optional<std::wstring>& password,
                      const std::function<bool()>& keep_going = {});

// The command line for logs and messages: "7za" in double quotes, then each argument after
// one blank, unchanged (an empty argument still adds its blank).
std::wstring build_7zip_command_line(const std::vector<std::wstring>& arguments);

bool is_safe_7zip_password(const std::wstring& password);

// One argument of a 7za run: the argument handed to 7za is prefix + value. In the logged
// command line a Path value stands in double quotes and a Password value is masked.
struct SevenZipArgument {
  enum Kind { Plain, Path, Password };
  Kind kind = Plain;
  std::wstring prefix;
  std::wstring value;
};

// path as an argument: made absolute, so that 7za cannot take it for a switch or a list
// file. Nothing, and an Error line, when the path holds "*" or "?" or is not valid UTF-8.
std::optional<SevenZipArgument> seven_zip_path_argument(std::wstring prefix,
                                                        const std::filesystem::path& path);

// Logs the masked command line, runs 7za in working_directory, waits for it without a
// time-out and judges its exit code. Failures are logged (never with the password).
bool run_7zip(const std::vector<SevenZipArgument>& arguments,
              const std::filesystem::path& working_directory,
              const std::function<bool()>& keep_going = {});

struct ProcessOutcome {
  int exit_code = 0;
  std::string error_output;     // what the program wrote to its standard error
  std::string standard_output;  // only from run_process_and_read
};

// Starts program with the UTF-8 arguments (no shell) in working_directory (the caller's
// when empty), with standard input closed, standard output discarded and LC_ALL=C.UTF-8
// (so that the arguments are read as UTF-8), and waits for it without a time-out. Nothing when the
// program could not be started or did not exit normally (killed by a signal).
// With `keep_going`, that is asked while the program runs; false kills the program, which
// then counts as not exited normally.
std::optional<ProcessOutcome> run_process_and_wait(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& working_directory,
                                                   const std::function<bool()>& keep_going = {});

// The same, keeping what the program writes to its standard output. Nothing as well when
// the output grows beyond output_limit bytes (the program is then killed).
std::optional<ProcessOutcome> run_process_and_read(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& working_directory,
                                                   std::size_t output_limit);

}  // namespace QuorlitexDeployment
