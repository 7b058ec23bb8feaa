/*
 * Supplies the orderings that the import's maps and sets rely on, the access to component files
 * and the lookup of numeric attributes. The component-file methods forward to a cache that exists
 * only after `use_component_files`; before that they act as if no file matched. Attribute lookups
 * go from a name to its number in the name table, then to the text stored under that number.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"

#include <functional>
#include <tuple>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentFileCache.h"

namespace quorlitex {

std::wostream& operator<<(std::wostream& stream, const FeatureStatus& status) {
  return stream << status.value();
}

// Package name and component name are left out, so two keys that differ only in these find the
// same entry of `definition_cache` and share its mesh part.
bool ComponentDefinitionKey::operator<(const ComponentDefinitionKey& other) const {
  if (step != other.step) return step < other.step;
  if (package != other.package) return package < other.package;
  if (distinguishing_name != other.distinguishing_name) return distinguishing_name < other.distinguishing_name;
  // `std::less` gives a total order even for pointers to unrelated objects, which the plain
  // operator does not promise. The order follows addresses and can differ between runs.
  if (precomputed != other.precomputed) return std::less<const PrecomputedComponent*>()(precomputed, other.precomputed);
  return mirror && !other.mirror;  // mirrored first
}

// Has to compare the same five fields as `operator<`, or keys that a map treats as one would be
// unequal here.
bool ComponentDefinitionKey::operator==(const ComponentDefinitionKey& other) const {
  return step == other.step && package == other.package && distinguishing_name == other.distinguishing_name &&
         precomputed == other.precomputed && mirror == other.mirror;
}

// Pin boxes, matrix and mesh component take no part, so a set keeps one instance per combination
// of the four numbers and drops a second insert even if its matrix differs.
bool ComponentInstance::operator<(const ComponentInstance& other) const {
  return std::tie(layer, step_copy, placement, component) <
         std::tie(other.layer, other.step_copy, other.placement, other.component);
}

ODBInternal::ODBInternal(KestECAD::EdaMeshData* eda_data, KestUtil::ProgressObserver* progress)
    : eda(eda_data), observer(progress) {}

ODBInternal::~ODBInternal() = default;

// A further call replaces the cache along with what it holds.
void ODBInternal::use_component_files(const QuorlitexCore::OptionsAccess& options) {
  component_file_cache = std::make_unique<ComponentFileCache>(options, import_options);
}

const PrecomputedComponent* ODBInternal::component_file_for(const std::wstring& footprint_name,
                                                            const std::wstring& part_name) {
  return component_file_cache ? component_file_cache->component_file_for(footprint_name, part_name) : nullptr;
}

std::unique_ptr<PrecomputedComponent> ODBInternal::load_component_file(const KestECAD::ComponentMatching& entry) const {
  return component_file_cache ? component_file_cache->load_component_file(entry) : nullptr;
}

// Gives the status both through the reference and as the return value. Without a cache there is
// nothing to merge, which counts as handled and leaves the mesh as it is.
int ODBInternal::apply_component_file(int& status, const PrecomputedComponent* component) {
  if (!component_file_cache) {
    status = 0;
    return 0;
  }
  return component_file_cache->apply_component_file(status, component, mesh);
}

namespace {

// The text after "<number>=" of the named attribute, or nothing.
std::optional<QString> odb_attribute_text(const QString& name, const std::vector<AttributeLookupEntry>& names,
                                          const std::vector<QString>& attributes) {
  const AttributeLookupEntry* found = nullptr;
  for (const auto& entry : names) {
    if (!names_equal_ignoring_case(entry.text, name)) continue;
    // Two table entries that differ only in case cannot be told apart, so neither is used.
    if (found) return std::nullopt;  // ambiguous
    found = &entry;
  }
  if (!found) return std::nullopt;
  // The equals sign belongs to the prefix so that number 1 does not match "12=0.5". For number 12
  // the prefix has three characters and the text returned is "0.5". The first attribute that fits
  // wins.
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
  // The conversion uses the C locale whatever the user's settings: "0.5" is read, while "0,5" and
  // an empty text give nothing.
  const double value = text->toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<int> ODBInternal::attribute_int(const QString& name, const std::vector<AttributeLookupEntry>& names,
                                              const std::vector<QString>& attributes) {
  const auto text = odb_attribute_text(name, names, attributes);
  if (!text) return std::nullopt;
  bool ok = false;
  // The whole text must be a decimal integer within the range of int; "2.5" gives nothing rather
  // than 2.
  const int value = text->toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace quorlitex
