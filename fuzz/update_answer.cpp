// The update service's answer: the version list read from the body of the reply as the
// update check reads it, its checks, and the summary of the versions it names.
//
// Checks: any body is refused or accepted without a crash; an accepted list gives a
// summary whose indices all name one of its versions, with features only for those.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

#include "QuorlitexGUI/src/Standalone/GUI/online/Update.h"
#include "fuzz/FuzzSupport.h"

using QuorlitexFuzz::require;
using quorlitex::Update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QJsonDocument document = QJsonDocument::fromJson(body);
  const QJsonObject object = document.isObject() ? document.object() : QJsonObject{};
  if (Update::validate_version_list(object) != 0) return 0;
  const Update::VersionSummary summary = Update::build_summary(object);
  require(summary.features.size() == static_cast<std::size_t>(summary.names.size()),
          "a summary has features for versions it does not name");
  for (const auto& [number, index] : summary.version_index)
    require(index >= 0 && index < summary.names.size(), "a version points past the names");
  for (const auto& [number, index] : summary.first_version)
    require(summary.version_index.count(number) == 1 && summary.version_index.at(number) == index,
            "a first version is not among the versions");
  const bool any_feature = [&] {
    for (const QStringList& list : summary.features)
      if (!list.isEmpty()) return true;
    return false;
  }();
  require(any_feature == summary.has_features, "the summary's feature flag is wrong");
  require(summary.newest_name().has_value() == !summary.names.isEmpty(), "a newest version is missing");
  return 0;
}
