#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"

#include <functional>
#include <tuple>

namespace quorlitex {

std::wostream& operator<<(std::wostream& stream, const FeatureStatus& status) {
  return stream << status.value();
}

bool ComponentDefinitionKey::operator<(const ComponentDefinitionKey& other) const {
  if (step != other.step) return step < other.step;
  if (package != other.package) return package < other.package;
  if (distinguishing_name != other.distinguishing_name) return distinguishing_name < other.distinguishing_name;
  if (precomputed != other.precomputed) return std::less<const PrecomputedComponent*>()(precomputed, other.precomputed);
  return mirror && !other.mirror;  // mirrored first
}

bool ComponentDefinitionKey::operator==(const ComponentDefinitionKey& other) const {
  return step == other.step && package == other.package && distinguishing_name == other.distinguishing_name &&
         precomputed == other.precomputed && mirror == other.mirror;
}

bool ComponentInstance::operator<(const ComponentInstance& other) const {
  return std::tie(layer, step_copy, placement, component) <
         std::tie(other.layer, other.step_copy, other.placement, other.component);
}

ODBInternal::ODBInternal(KestECAD::EdaMeshData* eda_data, KestUtil::ProgressObserver* progress)
    : eda(eda_data), observer(progress) {}

ODBInternal::~ODBInternal() = default;

namespace {

// The text after "<number>=" of the named attribute, or nothing.
std::optional<QString> odb_attribute_text(const QString& name, const std::vector<AttributeLookupEntry>& names,
                                          const std::vector<QString>& attributes) {
  const AttributeLookupEntry* found = nullptr;
  for (const auto& entry : names) {
    if (!names_equal_ignoring_case(entry.text, name)) continue;
    if (found) return std::nullopt;  // ambiguous
    found = &entry;
  }
  if (!found) return std::nullopt;
  const QString prefix = QString::number(found->number) + QLatin1Char('=');
  for (const auto& attribute : attributes)
    if (attribute.startsWith(prefix, Qt::CaseSensitive)) return attribute.mid(prefix.size());
  return std::nullopt;
}

}  // namespace

std::optional<double> ODBInternal::attribute_double(const QString& name,
                                                    const std::vector<AttributeLookupEntry>& names,
                                                    const std::vector<QString>& attributes) {
  const auto text = odb_attribute_text(name, names, attributes);
  if (!text) return std::nullopt;
  bool ok = false;
  const double value = text->toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<int> ODBInternal::attribute_int(const QString& name, const std::vector<AttributeLookupEntry>& names,
                                              const std::vector<QString>& attributes) {
  const auto text = odb_attribute_text(name, names, attributes);
  if (!text) return std::nullopt;
  bool ok = false;
  const int value = text->toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace quorlitex
