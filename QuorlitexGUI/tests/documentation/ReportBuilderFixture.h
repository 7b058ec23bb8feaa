/*
 * Gives content builder tests a small electrical model with known net names, requirements and
 * altitude factors, together with a picture generator that needs no real view. The constructor
 * names the nets and fills the context first, then creates the image folder and the generator on
 * the session, and last connects the three signals the generator emits. Tests then put their own
 * paths into the shared results through add().
 */
#pragma once
// A session for the report's content builders and an image generator whose pictures are
// empty files.

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {

// The default locale for one test.
struct ReportLocaleScope {
  QLocale saved;
  // The saved member is default-constructed before this body runs, so it holds the default locale
  // that was in force until now.
  explicit ReportLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
  ~ReportLocaleScope() { QLocale::setDefault(saved); }
};

// Nets N0..N9; sources {0, 1}, targets {0, 1, 2}; clearance 2 mm, creepage 2.5 mm, altitude
// factors 1.0 and 1.5. Every stored path is a violation.
struct ReportBuilderFixture : QuorlitexCoreTest::ResultsFixture {
  QTemporaryDir dir;
  KestUtil::ProgressObserver::CancelState cancel;
  QObject gui;
  // Declared after the folder, the cancel state and the parent object it is built from, so it is
  // destroyed before them.
  std::unique_ptr<DocumentationImageGenerator> generator;
  QuorlitexCore::OptionsAccess options;

  ReportBuilderFixture() {
    auto& nets = domain->electric_nets();
    for (std::size_t i = 0; i < nets.nets().size(); ++i) nets.nets()[i].set_name(L"N" + std::to_wstring(i));
    nets.rebuild_entities();
    for (int index = 3; index <= 6; ++index) context().set_value(index, 0, 1, 2.5);
    context().set_value(1, 0, 1, 2.0);
    context().set_value(1, 1, 2, 2.0);
    context().set_groove_width(1.0);
    context().set_altitude_correction({L"Alt", {{0, 1.0}, {3000, 1.5}}});
    QDir().mkpath(dir.filePath(QStringLiteral("images")));
    generator = std::make_unique<DocumentationImageGenerator>(
        &gui, cancel, *session, dir.filePath(QStringLiteral("images")), dir.filePath(QStringLiteral("layout")), 1.0,
        false, [](const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }, false);
    generator->select_view.connect([](const QuorlitexCore::SessionView&) {});
    generator->show_path_view.connect([](QuorlitexCore::View3D::PathViewType, std::optional<int>) {});
    generator->take_screenshot.connect([](const QString& path, bool, std::pair<int, int>, double) {
      QFile file(path);
      // The result tells the emitter whether the file could be created; no bytes are written, so
      // its size stays zero.
      return file.open(QIODevice::WriteOnly);
    });
  }
  QuorlitexCore::PathResult& add(QuorlitexCore::PathResult p) { return results().paths.emplace_back(std::move(p)); }
};

}  // namespace quorlitex
