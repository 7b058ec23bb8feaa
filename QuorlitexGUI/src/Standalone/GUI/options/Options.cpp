/*
 * Keeps the options in two copies: edited takes defaults, stored settings and form changes, while
 * applied is what the option getters read. load() fills edited and copies it to applied; apply()
 * does the same after editing, then saves the values and passes them on to OpenMP, the log, the
 * locale and the main window. The data directories belong to neither copy: they are three strings
 * under one mutex, set to defaults first and then replaced from the settings or by a migration.
 * Reading and writing settings needs a live Base.
 */
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <omp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/OptionsUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// Adds a slash only where it is missing: "a" and "a/" both give "a/".
QString with_slash(QString path) {
  if (!path.endsWith('/')) path += '/';
  return path;
}

// Files and directories in dir, without "." and "..".
QFileInfoList entries_of(const QString& dir) {
  // Hidden and system entries count too, so a directory holding only such files is not taken for
  // empty and the trail migration moves them as well.
  return QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                 QDir::NoDotAndDotDot);
}

QSettings& store() { return Base::instance()->settings(); }

}  // namespace

QColor to_qcolor(const float (&color)[4]) {
  // The cast cuts off the fraction: 0.5 x 255 = 127.5 becomes 127.
  auto c = [](float v) { return static_cast<int>(v * 255.0f); };
  return QColor(c(color[0]), c(color[1]), c(color[2]), c(color[3]));
}

void from_rgba(int r, int g, int b, int a, float (&color)[4]) {
  const int parts[4] = {r, g, b, a};
  // The four parts are checked before the first write, so a throw leaves color unchanged. 51 is
  // stored as 51 / 255 = 0.2.
  for (int p : parts) {
    if (p > 255) throw std::invalid_argument("color component not in range [0, 255]");
  }
  for (int i = 0; i < 4; ++i) color[i] = static_cast<float>(parts[i]) / 255.0f;
}

void from_qcolor(const QColor& c, float (&color)[4]) {
  from_rgba(c.red(), c.green(), c.blue(), c.alpha(), color);
}

std::wstring current_user_name() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() gives -1 when the system names no limit; 16384 bytes are used then.
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd record{};
  passwd* found = nullptr;
  // getpwuid_r() also returns 0 when the user has no entry, and then found stays null. The name
  // points into buffer, so it is converted before buffer goes away.
  if (getpwuid_r(geteuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name) {
    return KestUtil::from_qstring(QString::fromUtf8(found->pw_name));
  }
  const char* user = std::getenv("USER");
  return user ? KestUtil::from_qstring(QString::fromUtf8(user)) : std::wstring();
}

Options::Options(QWidget* parent)
    : QDialog(parent),
      processorCount(static_cast<std::uint32_t>(omp_get_num_procs())),
      applied(),
      edited(current_user_name(), KestUtil::from_qstring(QCoreApplication::applicationDirPath()), processorCount) {
  initializeDirectories();
  ui = std::make_unique<Ui_OptionsUI>();
  ui->setupUi(this);
}

Options::~Options() = default;

// Changes edited only; the getters keep returning the applied values until load() or apply()
// copies them over.
void Options::restoreDefaultValues() {
  edited = OptionValues(current_user_name(), KestUtil::from_qstring(QCoreApplication::applicationDirPath()),
                        processorCount);
}

void Options::load() {
  // Defaults come first because readSettings() falls back to the current value for a missing key.
  // The directories are reset for the same reason.
  restoreDefaultValues();
  initializeDirectories();
  readSettings();
  applied = edited;
  // readSettings() has already limited the number to 1 through processorCount.
  omp_set_num_threads(static_cast<int>(applied.PerformanceCores));
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->open_trail_file();
  // getLocale() reads applied, so this must follow the copy above.
  QLocale::setDefault(getLocale());
  valuesApplied.emit(applied);
  prepareForm();
}

void Options::readSettings() {
  QSettings& s = store();
  OptionValues& v = edited;
  // The group stays open until endGroup() at the end, also during the migrations. An early return
  // in between would leave it open and put "Options/" before keys used later.
  s.beginGroup("Options");
  // A store without a version counts as 100, which is below the limits for migration and for
  // reading colors.
  const int version = s.value("Version", 100).toInt();
  v.ImportPreferBodyNames = s.value("ImportPreferBodyNames", v.ImportPreferBodyNames).toBool();
  v.PerformanceCores = s.value("PerformanceCores", v.PerformanceCores).toUInt();
  // With 8 processors a stored 3 stays 3, while 0 and 12 become 8.
  if (v.PerformanceCores == 0 || v.PerformanceCores >= processorCount)
    v.PerformanceCores = processorCount;
  v.ScreenshotQuality = s.value("ScreenshotQuality", v.ScreenshotQuality).toInt();
  // The cast turns a negative number into a huge one, so one comparison covers both ends: -1
  // becomes 4294967295 and is replaced by 2.
  if (static_cast<unsigned>(v.ScreenshotQuality) > 4) v.ScreenshotQuality = 2;
  v.ScreenshotResolution = s.value("ScreenshotResolution", v.ScreenshotResolution).toInt();
  if (static_cast<unsigned>(v.ScreenshotResolution) > 2) v.ScreenshotResolution = 1;
  v.ClearanceError = s.value("ClearanceError", v.ClearanceError).toDouble();
  // Written as a negated range so that NaN, which fails both comparisons, is replaced as well.
  if (!(v.ClearanceError >= 0.1 && v.ClearanceError <= 5.0)) v.ClearanceError = 0.4;
  v.CreepageError = s.value("CreepageError", v.CreepageError).toDouble();
  if (!(v.CreepageError >= 0.1 && v.CreepageError <= 5.0)) v.CreepageError = 0.4;
  v.ViolationEqual = s.value("ViolationEqual", v.ViolationEqual).toBool();
  v.Username = KestUtil::from_qstring(s.value("Username", KestUtil::to_qstring(v.Username)).toString());

  // Versions 101 to 2024 move old trail files, 2025 to 2223 take over the old working directory,
  // and later ones skip both. The new number is stored at once, so this runs a single time; the
  // local version keeps the old number for the color check below.
  if (version >= 101 && version <= 2223) {
    if (version <= 2024) {
      migrateTrailDirectory(s);
    } else {
      QString source, components;
      {
        // Copies under the lock and releases it before the setters run. They lock the same mutex,
        // which is not recursive, so holding it here would deadlock.
        std::lock_guard lock(directoryMutex);
        source = assetSourceDirectory;
        components = assetComponentsDirectory;
      }
      migrateWorkingDirectory(s, source, components);
      setAssetSourceDirectory(source);
      setAssetComponentsDirectory(components);
    }
    s.setValue("Version", current_version);
  }

  QString source, components;
  {
    // Read again because a migration may have changed them; they are the fallbacks for missing
    // keys.
    std::lock_guard lock(directoryMutex);
    source = assetSourceDirectory;
    components = assetComponentsDirectory;
  }
  setAssetSourceDirectory(s.value("AssetSourceDirectory", source).toString());
  setAssetComponentsDirectory(s.value("AssetComponentsDirectory", components).toString());

  v.LastPath = KestUtil::from_qstring(s.value("LastPath", KestUtil::to_qstring(v.LastPath)).toString());
  v.UsabilityImprovedTransparency =
      s.value("UsabilityImprovedTransparency", v.UsabilityImprovedTransparency).toBool();
  // A gl_version() below 40 switches this off whatever is stored.
  if (Base::instance()->gl_version() < 40) v.UsabilityImprovedTransparency = false;
  v.UsabilityGoto = s.value("UsabilityGoto", v.UsabilityGoto).toDouble();
  if (!(v.UsabilityGoto >= 1.0 && v.UsabilityGoto <= 100.0)) v.UsabilityGoto = 4.0;
  v.Locale = s.value("Locale", v.Locale).toInt();
  if (static_cast<unsigned>(v.Locale) > 2) v.Locale = 0;
  v.ToolboxCameraMode = s.value("ToolboxCameraMode", v.ToolboxCameraMode).toInt();
  if (static_cast<unsigned>(v.ToolboxCameraMode) > 3) v.ToolboxCameraMode = 1;
  v.ToolboxCameraProjection =
      s.value("ToolboxCameraProjection", v.ToolboxCameraProjection).toInt();
  if (static_cast<unsigned>(v.ToolboxCameraProjection) > 1) v.ToolboxCameraProjection = 0;
  v.ToolboxColorMode = s.value("ToolboxColorMode", v.ToolboxColorMode).toInt();
  if (static_cast<unsigned>(v.ToolboxColorMode) > 1) v.ToolboxColorMode = 0;
  v.ExtensionTouchableNets = s.value("ExtensionTouchableNets", v.ExtensionTouchableNets).toBool();
  v.ExtensionRecommendedUpdates =
      s.value("ExtensionRecommendedUpdates", v.ExtensionRecommendedUpdates).toBool();

  if (version >= 170) {
    for (auto& entry : v.ColorLegend) {
      // Up to version 194 these two colors keep their defaults. Version 180, for example, reads
      // the other legend colors, and 195 reads these two as well.
      if (version <= 194 && (entry.key == L"ColorClearance" || entry.key == L"ColorCreepage"))
        continue;
      const QColor c = s.value(KestUtil::to_qstring(entry.key), to_qcolor(entry.color)).value<QColor>();
      from_qcolor(c, entry.color);
    }
  }

  v.Shading = s.value("Shading", v.Shading).toInt();
  if (static_cast<unsigned>(v.Shading) > 1) v.Shading = 1;
  v.RenderQuality = s.value("RenderQuality", v.RenderQuality).toInt();
  if (static_cast<unsigned>(v.RenderQuality) > 2) v.RenderQuality = 2;
  v.Shininess = s.value("Shininess", v.Shininess).toDouble();
  if (!(v.Shininess >= 1.0 && v.Shininess <= 1000.0)) v.Shininess = 40.0;
  v.GammaCorrection = s.value("GammaCorrection", v.GammaCorrection).toDouble();
  if (!(v.GammaCorrection >= 0.01 && v.GammaCorrection <= 10.0)) v.GammaCorrection = 2.2;
  s.endGroup();
}

void Options::writeSettings() {
  QSettings& s = store();
  const OptionValues& v = applied;
  s.beginGroup("Options");
  // current_version lies above 2223, so the next readSettings() runs no migration.
  s.setValue("Version", current_version);
  s.setValue("ImportPreferBodyNames", v.ImportPreferBodyNames);
  s.setValue("PerformanceCores", v.PerformanceCores);
  s.setValue("ScreenshotQuality", v.ScreenshotQuality);
  s.setValue("ScreenshotResolution", v.ScreenshotResolution);
  s.setValue("ClearanceError", v.ClearanceError);
  s.setValue("CreepageError", v.CreepageError);
  s.setValue("ViolationEqual", v.ViolationEqual);
  s.setValue("Username", KestUtil::to_qstring(v.Username));
  s.setValue("LastPath", KestUtil::to_qstring(v.LastPath));
  s.setValue("UsabilityGoto", v.UsabilityGoto);
  s.setValue("Locale", v.Locale);
  s.setValue("ToolboxCameraMode", v.ToolboxCameraMode);
  s.setValue("ToolboxCameraProjection", v.ToolboxCameraProjection);
  s.setValue("ToolboxColorMode", v.ToolboxColorMode);
  s.setValue("ExtensionTouchableNets", v.ExtensionTouchableNets);
  s.setValue("ExtensionRecommendedUpdates", v.ExtensionRecommendedUpdates);
  for (const auto& entry : edited.ColorLegend) s.setValue(KestUtil::to_qstring(entry.key), to_qcolor(entry.color));
  s.setValue("RenderQuality", v.RenderQuality);
  s.setValue("UsabilityImprovedTransparency", v.UsabilityImprovedTransparency);
  s.setValue("Shading", v.Shading);
  s.setValue("Shininess", v.Shininess);
  s.setValue("GammaCorrection", v.GammaCorrection);
  s.endGroup();
}

void Options::apply() {
  // Both comparisons must come before the copy; afterwards edited and applied are equal and no
  // change would be found.
  const bool shading_changed = edited.Shading != applied.Shading;
  const bool quality_changed = edited.RenderQuality != applied.RenderQuality;
  applied = edited;
  omp_set_num_threads(static_cast<int>(applied.PerformanceCores));
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->open_trail_file();
  QLocale::setDefault(getLocale());
  writeSettings();
  // setDefault() does not reach widgets that already exist, so the dialog is given the locale
  // itself.
  setLocale(getLocale());
  Base* base = Base::instance();
  base->apply_locale();
  base->update_workflow_ui();
  // The scene buffers and line widths are redone only when their option changed; the colors are
  // assigned on every apply.
  if (shading_changed) base->rebuild_scene_buffers();
  if (quality_changed) base->update_line_widths();
  base->assign_scene_colors();
  // Cleared before the signal, so listeners already see isChanged() as false.
  changed = false;
  valuesApplied.emit(applied);
}

QLocale Options::getLocale() const {
  QLocale locale;
  if (applied.Locale == 1) {
    locale = QLocale(QLocale::German, QLocale::Germany);
  } else if (applied.Locale == 2) {
    locale = QLocale(QLocale::English, QLocale::UnitedStates);
  } else {
    locale = QLocale::system();
  }
  // Numbers are written without group separators, and input with them is refused: German "1.234"
  // is an error rather than 1234.
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

double Options::getScreenshotScale() const {
  switch (applied.ScreenshotQuality) {
    case 0: return 0.5;
    case 2: return 2.0;
    case 3: return 3.0;
    case 4: return 4.0;
    // Covers quality 1 and any value outside the list.
    default: return 1.0;
  }
}

QSize Options::getScreenshotSize() const {
  switch (applied.ScreenshotResolution) {
    case 0: return QSize(640, 360);
    case 2: return QSize(2560, 1440);
    default: return QSize(1280, 720);
  }
}

QString Options::getUsername() const { return KestUtil::to_qstring(applied.Username); }

KestUtil::Color Options::getColor(const QString& key) const {
  const std::wstring k = KestUtil::from_qstring(key);
  // The legend is searched first and wins if both lists hold the key. The stored alpha is dropped
  // for 1, and an unknown key gives mid grey.
  for (const auto* list : {&applied.ColorLegend, &applied.MaterialColors}) {
    for (const auto& entry : *list) {
      if (entry.key == k) return KestUtil::Color(entry.color[0], entry.color[1], entry.color[2], 1.0f);
    }
  }
  return KestUtil::Color(0.4f, 0.4f, 0.4f, 1.0f);
}

QVector3D Options::getColorVector(const QString& key) const {
  const KestUtil::Color c = getColor(key);
  return QVector3D(c.r, c.g, c.b);
}

// ---- data directories ----

QString Options::computeRoot() const {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  base.replace('\\', '/');
  // Creates the whole chain of parents. The callers make the root with mkdir(), which adds one
  // level and fails if its parent is missing.
  QDir().mkpath(base);
  QString root = base + "/Quorlitex/";
  root.replace('\\', '/');
  return root;
}

void Options::initializeDirectories() {
  const QString root = computeRoot();
  std::lock_guard lock(directoryMutex);
  rootDirectory = root;
  if (!QFileInfo::exists(rootDirectory)) QDir().mkdir(rootDirectory);
  // Only the paths are set here; the getters create the directories when first asked.
  assetSourceDirectory = rootDirectory + "ECAD Source/";
  assetComponentsDirectory = rootDirectory + "ECAD Components/";
}

QString Options::getRootDirectory() {
  std::lock_guard lock(directoryMutex);
  rootDirectory = with_slash(rootDirectory);
  if (!QFileInfo::exists(rootDirectory)) QDir().mkdir(rootDirectory);
  // If the root still cannot be found, the standard location is worked out again and tried once
  // more.
  if (!QFileInfo::exists(rootDirectory)) {
    rootDirectory = computeRoot();
    if (!QFileInfo::exists(rootDirectory)) QDir().mkdir(rootDirectory);
  }
  return rootDirectory;
}

QString Options::getSubDirectory(const QString& name) {
  // Must run before the lock below, since getRootDirectory() takes the same mutex.
  const QString path = getRootDirectory() + name;
  std::lock_guard lock(directoryMutex);
  // Test and creation share one lock: of two threads asking for a new directory, the second finds
  // it there instead of failing in mkdir(). An empty string reports failure.
  if (QFileInfo(path).isDir()) return path;
  return QDir().mkdir(path) ? path : QString();
}

std::optional<std::wstring> Options::optionalSubDirectory(const QString& name) {
  const QString path = getSubDirectory(name);
  if (path.isEmpty()) return std::nullopt;
  return KestUtil::from_qstring(path);
}

std::optional<std::wstring> Options::getReportDirectory() { return optionalSubDirectory("Report/"); }
std::optional<std::wstring> Options::getUpdaterDirectory() {
  return optionalSubDirectory("Updater/");
}
std::optional<std::wstring> Options::findTemporaryDirectory() {
  return optionalSubDirectory("Temporary/");
}

QString Options::assetDirectory(QString& member) {
  std::lock_guard lock(directoryMutex);
  member = with_slash(member);
  // Only directories below the root are created. A missing one that the user chose elsewhere stays
  // missing, so its row can report it as not found.
  if (!QFileInfo::exists(member) && member.startsWith(rootDirectory)) QDir().mkdir(member);
  return member;
}

QString Options::getAssetSourceDirectory() { return assetDirectory(assetSourceDirectory); }
QString Options::getAssetComponentsDirectory() { return assetDirectory(assetComponentsDirectory); }

// Changes the member only; saving to the settings is up to the caller.
void Options::setAssetSourceDirectory(const QString& path) {
  std::lock_guard lock(directoryMutex);
  assetSourceDirectory = with_slash(path);
}

void Options::setAssetComponentsDirectory(const QString& path) {
  std::lock_guard lock(directoryMutex);
  assetComponentsDirectory = with_slash(path);
}

void Options::migrateTrailDirectory(QSettings& settings) {
  if (!settings.contains("TrailDirectory")) return;
  const QString stored = settings.value("TrailDirectory", QString()).toString();
  // Removed before the checks, so the move is tried once whatever comes of it.
  settings.remove("TrailDirectory");
  if (stored.isEmpty() || !QFileInfo(stored).isDir()) return;
  // Listed before the backup directory is made; otherwise that directory would be among the
  // entries to move into itself.
  const QFileInfoList entries = entries_of(stored);
  if (entries.isEmpty()) return;
  QString candidate = stored + "Backup";
  for (int n = 1; QFileInfo::exists(candidate); ++n) {
    // Tries "Backup", then "Backup_1" to "Backup_99"; if these exist too, the files stay where
    // they are.
    if (n > 99) return;
    candidate = stored + "Backup_" + QString::number(n);
  }
  if (!QDir().mkdir(candidate)) return;
  for (const QFileInfo& entry : entries) {
    QDir().rename(entry.absoluteFilePath(), candidate + "/" + entry.fileName());
  }
}

// source and components come in holding the current paths and change only where the old working
// directory has a match.
void Options::migrateWorkingDirectory(QSettings& settings, QString& source, QString& components) {
  if (!settings.contains("WorkingDirectory")) return;
  const QString stored = settings.value("WorkingDirectory", QString()).toString();
  settings.remove("WorkingDirectory");
  if (stored.isEmpty() || !QFileInfo::exists(stored)) return;
  const QString src = stored + "ECAD Source/";
  // An empty source directory is passed over, while a components directory counts even when empty.
  if (QFileInfo(src).isDir() && !entries_of(src).isEmpty()) {
    source = src;
    // Stored as well, because readSettings() reads this key next and an older value there would
    // win over source.
    settings.setValue("AssetSourceDirectory", src);
  }
  const QString comp = stored + "ECAD Components/";
  if (QFileInfo(comp).isDir()) {
    components = comp;
    settings.setValue("AssetComponentsDirectory", comp);
  }
}

}  // namespace quorlitex
