/*
 * Carries the data of one run from the command line to the final page, and declares the interfaces
 * through which states and window meet. UpdaterArguments is settled once at the start, while
 * UpdateData fills up as the states run: an optional member stays empty until the state
 * responsible for it has done its work. Later states read those members without setting them, so
 * they depend on the earlier states having succeeded.
 */
#pragma once
// The records and interfaces the updater's entry, window, state machine and states share.

#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class SourceVariant { Download = 0, LocalFile = 1 };

// The checked command line. A rejected one is the default value.
struct UpdaterArguments {
  bool valid = false;
  SourceVariant source = SourceVariant::Download;
  // Set when the source is LocalFile; LocalFileState takes the value without testing for it.
  std::optional<QString> local_archive;
  std::filesystem::path application_directory;
  // Zero means no product; restart_product does nothing then.
  int product_id = 0;
  int version_number = 0;
  bool silent = false;
};

namespace QuorlitexUpdater {

struct VersionEntry {
  std::wstring version_text;
  std::vector<std::wstring> features;
  bool operator==(const VersionEntry&) const = default;
};

// The parsed manifest "info.json".
struct UpdateInfo {
  int version = 0;
  std::wstring date;
  bool recommended = false;
  // Sorted by version key, so the last entry belongs to the newest version.
  std::map<int, VersionEntry> versions;
  std::vector<std::wstring> updated;
  std::vector<std::wstring> created;
  std::vector<std::wstring> removed;
  std::wstring checksum;
  bool operator==(const UpdateInfo&) const = default;
};

// What the states of one run share with each other and with the window.
struct UpdateData {
  UpdateData(std::filesystem::path updater_directory, std::filesystem::path application_directory)
      : updater_directory(std::move(updater_directory)), application_directory(std::move(application_directory)) {}

  std::filesystem::path updater_directory;
  std::filesystem::path application_directory;
  std::optional<std::filesystem::path> download_directory;
  // For a local file this is the copy in the download folder, not the file the user named.
  std::optional<std::filesystem::path> archive_path;
  std::optional<std::filesystem::path> updates_directory;
  // Becomes true once info.json was found, even if its content is then rejected and update_info
  // stays empty.
  bool manifest_loaded = false;
  std::optional<UpdateInfo> update_info;
  std::optional<std::filesystem::path> backup_directory;
  std::vector<std::wstring> removed_files;
  std::vector<std::wstring> copied_files;
};

enum class StateKind { Busy = 0, Cancellable = 1, Final = 2 };
enum class WaitKind { Continue = 0, Wait = 1, Stop = 2 };

class StateContext;

class State {
 public:
  explicit State(StateContext& context) : context(context) {}
  virtual ~State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  virtual std::wstring_view name() const = 0;
  virtual StateKind kind() const { return StateKind::Busy; }
  virtual bool shows_progress() const { return false; }
  // DownloadState returns true while its request is still running, so true does not mean that the
  // step is complete.
  virtual bool run() = 0;
  virtual WaitKind wait_kind() const { return WaitKind::Continue; }

 protected:
  // A reference, not owned: the context must outlive its states.
  StateContext& context;
};

// How the state machine reports to the window.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void post(std::function<void()> function) = 0;
  virtual void state_entered(const State& state) = 0;
  virtual void quit() = 0;
  virtual void set_progress(const std::wstring& name, std::uint64_t done, std::uint64_t total) = 0;
};

}  // namespace QuorlitexUpdater
