#pragma once
// The working states of an update: check the command line, fetch the package (download or
// local archive), verify and unpack it, validate its manifest, back up, install, restore.

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>

#include "updater/src/ServerAccess.h"
#include "updater/src/UpdaterRecords.h"

namespace QuorlitexUpdater {

class InitialState final : public State {
 public:
  using State::State;
  std::wstring_view name() const override { return L"InitialState"; }
  bool run() override;
};

// Fetches the archive and then its signature from the update service.
class DownloadState final : public State {
 public:
  explicit DownloadState(StateContext& context);
  ~DownloadState() override;
  std::wstring_view name() const override { return L"DownloadState"; }
  StateKind kind() const override { return StateKind::Cancellable; }
  bool shows_progress() const override { return true; }
  WaitKind wait_kind() const override { return WaitKind::Wait; }
  bool run() override;

  bool on_download_finished(const QuorlitexDeployment::ServerAccess::ServerResponse& response);
  bool on_signature_finished(const QuorlitexDeployment::ServerAccess::ServerResponse& response);

 private:
  void on_response(QuorlitexDeployment::ServerAccess::ServerResponse response);
  std::vector<std::pair<QString, QString>> fields() const;

  std::unique_ptr<QuorlitexDeployment::ServerAccess> access;
  bool fetching_signature = false;
  static constexpr qint64 kMaxSignatureBytes = 64 * 1024;
};

// Copies the archive named on the command line and its signature "<archive>.sig" into the
// work folder "Download"; only the copies are verified and unpacked.
class LocalFileState final : public State {
 public:
  using State::State;
  std::wstring_view name() const override { return L"LocalFileState"; }
  bool run() override;
};

// Verifies the signature and the member list, then unpacks into "Updates".
class UnzipState final : public State {
 public:
  using State::State;
  std::wstring_view name() const override { return L"UnzipState"; }
  bool run() override;
};

class ValidateUpdateInfoState final : public State {
 public:
  using State::State;
  std::wstring_view name() const override { return L"ValidateUpdateInfoState"; }
  bool run() override;
  bool read_info_json();
};

class BackupState final : public State {
 public:
  using State::State;
  std::wstring_view name() const override { return L"BackupState"; }
  bool run() override;
  bool backup_files(const std::vector<std::wstring>& entries, bool warn_if_missing);
};

// Installs under the update journal: stages, swaps by rename, commits.
class UpdateState final : public State {
 public:
  using State::State;
  std::wstring_view name() const override { return L"UpdateState"; }
  bool run() override;
};

// Rolls the journal of a failed installation back.
class RestoreBackupState final : public State {
 public:
  using State::State;
  std::wstring_view name() const override { return L"RestoreBackupState"; }
  bool run() override;
};

// Writes bytes to path (replacing a file), every write and the close checked.
bool save_bytes(const std::filesystem::path& path, const QByteArray& bytes);

}  // namespace QuorlitexUpdater
