/*
 * Implements the steps of an update, from fetching the package to replacing the installed files. A
 * download or a local copy leaves update.zip and its signature in the work folder; then the
 * package is verified, unpacked and checked against the installation before a backup and the
 * actual change. The states pass their results on through the shared UpdateData, so their order
 * matters. The change is guarded by a journal in the installation: until it is marked as
 * committed, recover_update can undo what was done, and the same function serves the start, the
 * clean-up and the restore step.
 */
#include "updater/src/UpdaterStates.h"

#include <QSaveFile>

#include <unistd.h>

#include <algorithm>
#include <set>

#include "foundation/deployment/SevenZipRunner.h"
#include "foundation/deployment/UpdateJournal.h"
#include "foundation/logging/ExceptionText.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"
#include "updater/src/FileHelpers.h"
#include "updater/src/PackageSignature.h"
#include "updater/src/ProductTable.h"
#include "updater/src/StateMachine.h"
#include "updater/src/UpdateManifest.h"

namespace fs = std::filesystem;

namespace QuorlitexUpdater {

namespace {

// The logger is fetched anew for each message, because updater_main exchanges it during the run.
void info(const std::wstring& text) { KestUtil::get_logger()->log_info(L"Updater", text); }
void error(const std::wstring& text) { KestUtil::get_logger()->log_error(L"Updater", text); }

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

// Manifest entries may use backslashes; "bin\tool.dll" becomes "bin/tool.dll", the form the path
// functions here need.
std::string utf8_entry(const std::wstring& entry) {
  std::string text = KestUtil::wide_to_utf8(entry);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// Copies a file or a folder tree to a target that does not exist.
bool copy_tree(const fs::path& source, const fs::path& target) {
  std::error_code code;
  // The link itself is examined, so a symbolic link as source is neither file nor folder and gives
  // false.
  const fs::file_status status = fs::symlink_status(source, code);
  if (code) return false;
  // With the option none an existing target is an error, so callers clear the target first.
  if (fs::is_regular_file(status)) return fs::copy_file(source, target, fs::copy_options::none, code) && !code;
  if (fs::is_directory(status)) {
    fs::copy(source, target, fs::copy_options::recursive, code);
    return !code;
  }
  return false;
}

// Anything in the unpacked tree that is neither a regular file nor a folder.
bool holds_only_files_and_folders(const fs::path& root) {
  std::error_code code;
  // Advancing with an error code keeps a folder that cannot be read from throwing; the loop then
  // ends and the last line reports the tree as refused.
  for (auto it = fs::recursive_directory_iterator(root, code); !code && it != fs::recursive_directory_iterator();
       it.increment(code)) {
    const fs::file_status status = it->symlink_status(code);
    if (code || !(fs::is_regular_file(status) || fs::is_directory(status))) return false;
  }
  return !code;
}

// A link whose target is missing still counts as existing, because it occupies the name.
bool exists_no_follow(const fs::path& path) {
  std::error_code code;
  return fs::exists(fs::symlink_status(path, code));
}

// The entries of the lists, each with the links on its way resolved (see resolve_entry). An
// entry that a link leads outside the installation, or two entries that name one file, give
// nothing and the message why.
std::optional<std::vector<std::string>> resolve_entries(const fs::path& installation,
                                                        const std::vector<const std::vector<std::wstring>*>& lists,
                                                        std::wstring& refusal) {
  std::vector<std::string> resolved;
  // One set for the lists together, so a file named both as updated and as removed is refused.
  // "a\b.txt" and "a/b.txt" collide as well, since both become the same text before they are
  // resolved.
  std::set<std::string> seen;
  for (const auto* list : lists)
    for (const std::wstring& entry : *list) {
      const std::optional<std::string> real = QuorlitexDeployment::resolve_entry(installation, utf8_entry(entry));
      if (!real) {
        refusal = L"Update refused: '" + entry +
                  L"' leads outside the installation folder through a link. Nothing was changed.";
        return std::nullopt;
      }
      if (!seen.insert(*real).second) {
        refusal = L"Update refused: '" + entry + L"' names a file that another entry names. Nothing was changed.";
        return std::nullopt;
      }
      // The result has one path per entry, in the order of the lists. UpdateState walks it with a
      // running index and depends on that.
      resolved.push_back(*real);
    }
  return resolved;
}

}  // namespace

std::array<std::unique_ptr<State>, StateContext::kNodeCount> make_update_states(StateContext& context) {
  // The list has to grow together with kNodeCount: with fewer initializers than elements the last
  // pointers would be null, and the compiler would accept it.
  return {std::make_unique<InitialState>(context),
          std::make_unique<DownloadState>(context),
          std::make_unique<LocalFileState>(context),
          std::make_unique<UnzipState>(context),
          std::make_unique<ValidateUpdateInfoState>(context),
          std::make_unique<BackupState>(context),
          std::make_unique<UpdateState>(context),
          std::make_unique<RestoreBackupState>(context),
          std::make_unique<FinalState>(context, L"SuccessState"),
          std::make_unique<FinalState>(context, L"FailedState"),
          std::make_unique<FinalState>(context, L"CancelState")};
}

bool save_bytes(const fs::path& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
  // half-written file under the final name.
  QSaveFile file(qpath(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool InitialState::run() {
  if (!context.arguments().valid) {
    error(L"Failed to start update");
    return false;
  }
  // updater_main has already tried this recovery but ignored its outcome. Here a persisting
  // failure ends the run before anything new is changed.
  switch (QuorlitexDeployment::recover_update(context.data().application_directory)) {
    case QuorlitexDeployment::Recovery::RolledBack: info(L"An unfinished update was rolled back."); break;
    case QuorlitexDeployment::Recovery::Finished: info(L"An interrupted update was completed."); break;
    case QuorlitexDeployment::Recovery::Failed:
      error(L"Failed to roll back an unfinished update!");
      return false;
    case QuorlitexDeployment::Recovery::Nothing: break;
  }
  return true;
}

DownloadState::DownloadState(StateContext& context) : State(context) {
  access = std::make_unique<QuorlitexDeployment::ServerAccess>(
      [](const std::wstring& text) { error(text); },
      [this](qint64 received, qint64 total) {
        // Package and signature share this callback; the small signature request must not move the
        // bar again after the package is complete.
        if (fetching_signature) return;
        // Qt gives -1 for an unknown total. Clamping to 0 keeps it from turning into a huge number
        // in the unsigned type.
        this->context.progress().set_progress(L"Download", static_cast<std::uint64_t>(std::max<qint64>(received, 0)),
                                              static_cast<std::uint64_t>(std::max<qint64>(total, 0)));
      },
      [this](QuorlitexDeployment::ServerAccess::ServerResponse response) { on_response(std::move(response)); },
      context.configuration().https);
}

DownloadState::~DownloadState() = default;

std::vector<std::pair<QString, QString>> DownloadState::fields() const {
  const int product = server_product_number(context.arguments().product_id).value();
  return {{QStringLiteral("product"), QString::number(product)},
          {QStringLiteral("version"), QString::number(context.arguments().version_number)},
          {QStringLiteral("task"), QStringLiteral("3")}};
}

bool DownloadState::run() {
  info(L"Start update process...");
  // The flag says which of the two requests a response belongs to; a run starts with the package.
  fetching_signature = false;
  UpdateData& data = context.data();
  // The package goes straight to its file in the work folder "Download".
  data.download_directory = recreate_directory("Download");
  if (!data.download_directory) {
    error(L"Failed to create download directory!");
    return false;
  }
  // Set before the file exists; on_download_finished checks that it has really arrived.
  data.archive_path = *data.download_directory / "update.zip";
  const QUrl url(context.configuration().https.update_service, QUrl::TolerantMode);
  access->post_to_file(url, fields(), *data.archive_path, context.configuration().https.max_download_bytes);
  info(L"Start download...");
  // True means that the request is under way. The move to another state comes from on_response.
  return true;
}

// Handles both responses in turn. The package's response starts the request for the signature, and
// the signature's response ends the state; a failure or an exception in either leads to the failed
// state.
void DownloadState::on_response(QuorlitexDeployment::ServerAccess::ServerResponse response) {
  // A response after a cancel belongs to no running state: nothing is written.
  if (context.current_state() != this) return;
  bool ok = false;
  try {
    if (!fetching_signature) {
      ok = on_download_finished(response);
      if (ok) {
        // The archive is there; its signature follows with the same fields.
        fetching_signature = true;
        auto signature_fields = fields();
        signature_fields.emplace_back(QStringLiteral("file"), QStringLiteral("signature"));
        access->post(QUrl(context.configuration().https.update_service, QUrl::TolerantMode), signature_fields,
                     kMaxSignatureBytes);
        // Leaves without a transition: the state stays current until the signature has arrived.
        return;
      }
    } else {
      ok = on_signature_finished(response);
    }
  } catch (const std::exception& failure) {
    error(L"Exception: " + KestUtil::from_qstring(QString::fromStdString(KestUtil::exception_text(failure))));
    ok = false;
  }
  if (ok) context.transition_to_next_state();
  else context.transition_to_failed_state();
}

bool DownloadState::on_download_finished(const QuorlitexDeployment::ServerAccess::ServerResponse& response) {
  const UpdateData& data = context.data();
  if (!response.success) {
    error(response.error ? L"Download failed: " + *response.error : std::wstring(L"Download failed!"));
    return false;
  }
  // A successful response is not enough, since the body was to go to a file; the file itself has
  // to be there.
  if (!data.archive_path || !path_exists(*data.archive_path)) {
    error(L"Failed to save download archive!");
    return false;
  }
  info(L"Download successful.");
  return true;
}

bool DownloadState::on_signature_finished(const QuorlitexDeployment::ServerAccess::ServerResponse& response) {
  if (!response.success) {
    error(response.error ? L"Download failed: " + *response.error : std::wstring(L"Download failed!"));
    return false;
  }
  const UpdateData& data = context.data();
  // Stored at the path derived from the archive's, where UnzipState looks for it. A response
  // without a body gives an empty file, which is then judged there.
  if (!data.archive_path || !save_bytes(signature_path(*data.archive_path), response.body.value_or(QByteArray()))) {
    error(L"Failed to save download archive!");
    return false;
  }
  return true;
}

bool LocalFileState::run() {
  info(L"Start update process using a local file...");
  UpdateData& data = context.data();
  // check_arguments sets this path for a local source; value() would throw if it were empty.
  const fs::path archive = fs::path(context.arguments().local_archive.value().toStdString());
  data.download_directory = recreate_directory("Download");
  if (!data.download_directory) {
    error(L"Failed to create download directory!");
    return false;
  }
  // The copy is what gets verified and unpacked, so the file cannot change in between.
  const fs::path copy = *data.download_directory / "update.zip";
  std::error_code code;
  if (!fs::copy_file(archive, copy, fs::copy_options::none, code) || code) {
    error(L"Update archive does not exist!");
    return false;
  }
  data.archive_path = copy;
  // A missing or uncopied signature is no error at this point: UnzipState finds none beside the
  // copy and stops the update with its own message.
  if (fs::exists(fs::status(signature_path(archive), code)))
    fs::copy_file(signature_path(archive), signature_path(copy), fs::copy_options::none, code);
  return true;
}

// The checks run from outside to inside: the signature over the whole archive, then its member
// list, then the unpacked tree. The archive is not unpacked before the first two have passed.
bool UnzipState::run() {
  UpdateData& data = context.data();
  if (!data.archive_path || !path_exists(*data.archive_path)) {
    error(L"Update archive does not exist!");
    return false;
  }
  const std::optional<QByteArray> signature = read_signature_file(signature_path(*data.archive_path));
  if (!signature) {
    error(L"Update package signature is missing!");
    return false;
  }
  if (!verify_file_signature(*data.archive_path, *signature, package_public_key())) {
    error(L"Update package signature is not valid!");
    return false;
  }
  if (const std::optional<std::wstring> reason = check_archive_members(*data.archive_path)) {
    error(L"Update package refused: " + *reason);
    return false;
  }
  data.updates_directory = recreate_directory("Updates");
  if (!data.updates_directory) {
    error(L"Failed to create update directory!");
    return false;
  }
  const std::wstring password = KestUtil::from_qstring(context.configuration().secrets.archive_password);
  auto validator = QuorlitexDeployment::ResourceFileValidation::create(data.updater_directory,
                                                                       QuorlitexDeployment::shipped_resource_files());
  if (!QuorlitexDeployment::unpack_with_7zip(std::move(validator), *data.archive_path, *data.updates_directory,
                                             password)) {
    error(L"Failed to unpack update archive!");
    return false;
  }
  // Done on the unpacked tree, so that the later steps meet nothing but plain files and folders
  // when they copy from it.
  if (!holds_only_files_and_folders(*data.updates_directory)) {
    error(L"Update package refused: it holds links or special files");
    return false;
  }
  return true;
}

bool ValidateUpdateInfoState::run() {
  // Comes first because it fills update_info, which is dereferenced right after.
  if (!read_info_json()) {
    error(L"Failed to validate update archive!");
    return false;
  }
  // Every target must stay inside the installation once its links are resolved.
  const UpdateInfo& manifest = *context.data().update_info;
  std::wstring refusal;
  const std::optional<std::vector<std::string>> real = resolve_entries(
      context.data().application_directory, {&manifest.updated, &manifest.created, &manifest.removed}, refusal);
  if (!real) {
    error(refusal);
    return false;
  }
  // Every folder the update changes must be writable by this account.
  std::set<fs::path> folders{context.data().application_directory};
  for (const std::string& entry : *real) {
    // A folder that does not exist yet is created in its nearest existing ancestor, so that one is
    // tested. For "plug/new/x.dll" with "plug" present and "new" missing, the test goes to "plug".
    fs::path folder = context.data().application_directory / fs::path(entry).parent_path();
    while (!exists_no_follow(folder) && folder != context.data().application_directory) folder = folder.parent_path();
    folders.insert(folder);
  }
  for (const fs::path& folder : folders)
    if (::access(folder.c_str(), W_OK) != 0) {
      error(L"The installation folder cannot be written by this account: the update needs administrator rights. "
            L"Nothing was changed.");
      return false;
    }
  return true;
}

bool ValidateUpdateInfoState::read_info_json() {
  UpdateData& data = context.data();
  const fs::path updates = data.updates_directory.value();
  const std::optional<QJsonObject> object = load_update_info(updates / "info.json");
  // Without info.json manifest_loaded stays false; beyond this line it is true even when the
  // content is rejected.
  if (!object) return false;
  data.manifest_loaded = true;
  data.update_info = read_update_file_lists(*object);
  if (!data.update_info) return false;
  // The installation's own record wins over the number the command line gives.
  const int installed = QuorlitexDeployment::installed_version(data.application_directory)
                            .value_or(context.arguments().version_number);
  // With 12 installed, packages 12 and 11 are refused and 13 goes on.
  if (data.update_info->version <= installed) {
    error(L"The update package is not newer than the installed version.");
    return false;
  }
  // The removed entries are not looked for, because they live in the installation and not in the
  // package. The checksum comes last; it reads the files and needs the same installed number that
  // went into the package's prefix.
  return all_entries_exist(data.update_info->updated, updates) && all_entries_exist(data.update_info->created, updates) &&
         compute_update_checksum(updates, *data.update_info, installed, context.configuration().secrets.checksum_key);
}

bool BackupState::run() {
  info(L"Create backup...");
  UpdateData& data = context.data();
  data.backup_directory = recreate_directory("Backup");
  if (!data.backup_directory) {
    error(L"Failed to create backup directory!");
    return false;
  }
  const UpdateInfo& manifest = data.update_info.value();
  // A created file is normally absent from the installation, so its absence gives no warning. If
  // it does exist, it is saved like the others.
  if (!backup_files(manifest.updated, true) || !backup_files(manifest.created, false) ||
      !backup_files(manifest.removed, true)) {
    error(L"Failed to create backup!");
    return false;
  }
  return true;
}

bool BackupState::backup_files(const std::vector<std::wstring>& entries, bool warn_if_missing) {
  UpdateData& data = context.data();
  for (const std::wstring& entry : entries) {
    if (!path_exists(join_entry(data.application_directory, entry))) {
      if (warn_if_missing) info(L"Backup warning: missing file '" + entry + L"'");
      // A missing file is no failure: there is nothing to save. A file that exists but cannot be
      // copied stops the backup.
      continue;
    }
    if (!copy_entry(data.application_directory, data.backup_directory.value(), entry)) {
      error(L"Backup error: failed to copy '" + entry + L"'");
      return false;
    }
  }
  return true;
}

// Works in phases: plan, journal, staging, swap, commit, clean-up. The slow copying happens while
// the installed files are still untouched; the swap itself consists of renames. A return with
// false after the journal was written leaves it in place, so that recover_update can roll back.
bool UpdateState::run() {
  using QuorlitexDeployment::JournalStep;
  info(L"Start Update...");
  UpdateData& data = context.data();
  const fs::path& installation = data.application_directory;
  const fs::path updates = data.updates_directory.value();
  const UpdateInfo& manifest = data.update_info.value();

  // The plan, on the entries' real paths, written before the first change.
  std::wstring refusal;
  const std::optional<std::vector<std::string>> real =
      resolve_entries(installation, {&manifest.updated, &manifest.created, &manifest.removed}, refusal);
  if (!real) {
    error(refusal);
    error(L"Update failed!");
    return false;
  }
  QuorlitexDeployment::Journal journal;
  // Runs parallel to journal.steps: element i is the name from the manifest for step i, while the
  // step holds the resolved path. Both must be extended together.
  std::vector<std::wstring> entries;
  std::set<std::string> planned_folders;
  // Walks the resolved paths in the order updated, created, removed, and must advance for each
  // entry, even one that yields no step.
  std::size_t index = 0;
  for (const auto* list : {&manifest.updated, &manifest.created})
    for (const std::wstring& entry : *list) {
      const std::string& name = (*real)[index++];
      const bool exists = exists_no_follow(installation / name);
      // The disk decides about the kind, not the list: an updated file that is missing is created,
      // and a created file that already exists is replaced and so can be brought back.
      journal.steps.push_back({exists ? JournalStep::Replace : JournalStep::Create, name});
      entries.push_back(entry);
      std::vector<std::string> missing;
      for (fs::path parent = fs::path(name).parent_path(); !parent.empty(); parent = parent.parent_path())
        if (!exists_no_follow(installation / parent)) missing.push_back(parent.generic_string());
      // The folders were collected from the inside out and are entered in reverse, parents first.
      // For "a/b/c.txt" with neither folder present the journal gets "a", then "a/b"; a second
      // file in "a/b" adds nothing.
      for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (planned_folders.insert(*it).second) journal.made_folders.push_back(*it);
    }
  for (const std::wstring& entry : manifest.removed) {
    const std::string& name = (*real)[index++];
    // A file that is already gone needs no step, so an absent entry does not make the update fail.
    if (exists_no_follow(installation / name)) {
      journal.steps.push_back({JournalStep::Remove, name});
      entries.push_back(entry);
    }
  }
  // The new version number goes in with the files.
  {
    const std::string name = QuorlitexDeployment::kInstalledVersionName;
    // If the manifest brings the version file itself, that one is used; a second step for the same
    // name would clash with the first.
    const bool listed = std::any_of(journal.steps.begin(), journal.steps.end(),
                                    [&name](const JournalStep& step) { return step.entry == name; });
    if (!listed) {
      // Written into the unpacked folder so that it passes through the same staging and swap as
      // the rest; version 15 gives "15" and a line break. The checksum was compared earlier, so
      // the extra file does not affect it.
      if (!save_bytes(updates / name, QByteArray::number(manifest.version) + '\n')) {
        error(L"Update failed!");
        return false;
      }
      journal.steps.push_back({exists_no_follow(installation / name) ? JournalStep::Replace : JournalStep::Create, name});
      entries.push_back(KestUtil::utf8_to_wide(name));
    }
  }
  using QuorlitexDeployment::Change;
  using QuorlitexDeployment::fault_point;
  if (fault_point(Change::WriteJournal) || !QuorlitexDeployment::write_journal(installation, journal)) {
    error(L"Update failed!");
    return false;
  }

  // Stage every new entry beside its target.
  for (std::size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.kind == JournalStep::Remove) continue;
    // Staged beside the target, which keeps the later rename within one folder and spares it from
    // copying data.
    const fs::path staged = QuorlitexDeployment::staged_path(installation, step.entry);
    bool copied = !fault_point(Change::Stage, step.entry);
    if (copied) {
      std::error_code code;
      fs::create_directories(staged.parent_path(), code);
      // Clears what an earlier attempt may have left, since copy_tree needs a free target. Errors
      // of these two calls are not tested, because the copy then fails and reports them.
      fs::remove_all(staged, code);
      // The source is found by the manifest's name, the target by the resolved one; the two differ
      // where a link lies on the way.
      copied = copy_tree(updates / utf8_entry(entries[i]), staged);
    }
    if (!copied) {
      error(L"Failed to copy '" + entries[i] + L"'!");
      error(L"Update failed!");
      return false;
    }
  }

  // Swap by rename.
  for (std::size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    const fs::path target = installation / step.entry;
    if (step.kind != JournalStep::Create) {
      std::error_code code = fault_point(Change::SetAside, step.entry);
      // The old entry is renamed and not deleted, so it is still there for a rollback until the
      // commit.
      if (!code) fs::rename(target, QuorlitexDeployment::set_aside_path(installation, step.entry), code);
      if (code) {
        error(L"Failed to remove '" + entries[i] + L"'! Is the file still in use?");
        // A file that cannot be removed is logged and left behind, and the update goes on. For a
        // replacement the same error is fatal, because the new file needs the name.
        if (step.kind == JournalStep::Remove) continue;
        error(L"Update failed!");
        return false;
      }
      data.removed_files.push_back(entries[i]);
    }
    // A replacement reaches this point with its name free, after the rename above; a created file
    // had no predecessor.
    if (step.kind != JournalStep::Remove) {
      std::error_code code = fault_point(Change::PutInPlace, step.entry);
      if (!code) fs::rename(QuorlitexDeployment::staged_path(installation, step.entry), target, code);
      if (code) {
        error(L"Failed to copy '" + entries[i] + L"'!");
        error(L"Update failed!");
        return false;
      }
      data.copied_files.push_back(entries[i]);
    }
  }

  // Commit, then drop the old entries.
  journal.committed = true;
  // This write is the turning point: an interruption before it is rolled back, one after it is
  // completed. If it fails, the update counts as failed although the new files are in place.
  if (fault_point(Change::Commit) || !QuorlitexDeployment::write_journal(installation, journal)) {
    error(L"Update failed!");
    return false;
  }
  fault_point(Change::Finish);
  // The journal is committed, so recover_update finishes here and drops the old entries. Leftovers
  // are logged but do not turn the result into a failure.
  if (QuorlitexDeployment::recover_update(installation) == QuorlitexDeployment::Recovery::Failed)
    error(L"Failed to remove the replaced files.");
  info(L"Update successful.");
  return true;
}

bool RestoreBackupState::run() {
  info(L"Restore backup...");
  std::vector<std::string> failed;
  // Gets the installation folder and no backup path, so it works from what UpdateState left there.
  // An outcome of Nothing counts as success too: if no journal was written, there is nothing to
  // undo.
  if (QuorlitexDeployment::recover_update(context.data().application_directory, &failed) ==
      QuorlitexDeployment::Recovery::Failed) {
    for (const std::string& entry : failed) error(L"Failed to restore '" + KestUtil::utf8_to_wide(entry) + L"'!");
    error(L"Failed to restore backup!");
    return false;
  }
  info(L"Backup restored successfully.");
  return true;
}

}  // namespace QuorlitexUpdater
