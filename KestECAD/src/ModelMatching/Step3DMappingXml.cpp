/*
 * Reads a STEP-3D-MAPPING document into package matchings with placements.
 * read_step_3d_mapping_xml imports the document, has its frame checked by check_root_and_header
 * and then passes each child of the Body to read_map_item, which picks one step model and adds it
 * to the table. Failures are thrown as std::runtime_error from wherever they are found and get a
 * common prefix at the end. The first one ends the reading, so no partly filled table is returned.
 */
#include "KestECAD/src/ModelMatching/Step3DMappingXml.h"

#include <stdexcept>
#include <string>

#include "KestECAD/src/EcadText/EcadTextSupport.h"
#include "foundation/fileformats/FileInputException.h"
#include "foundation/fileformats/XmlImport.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {

using KestUtil::XmlTag;

std::string utf8(const std::wstring& text) { return KestUtil::wide_to_utf8(text); }

[[noreturn]] void fail_mapping(const std::string& message) { throw std::runtime_error(message); }

[[noreturn]] void unexpected_tag(const XmlTag& tag) {
  fail_mapping("unexpected tag '" + utf8(tag.name()) + "'");
}

// Accepts exactly two children with the Header first. The name of the second is left to the
// caller, which checks that it is the Body.
void check_root_and_header(const XmlTag& root) {
  if (root.name() != L"STEP-3D-MAPPING") unexpected_tag(root);
  const std::vector<XmlTag>& children = root.children();
  // Any count but two fails; the loop just picks the message. Three or more children must include
  // a duplicate or an unknown tag, so whoever gets past the loop has fewer than two and lacks a
  // Header or, failing that, the Body.
  if (children.size() != 2) {
    bool header = false, body = false;
    for (const XmlTag& child : children) {
      if (child.name() == L"Header") {
        if (header) fail_mapping("duplicate 'Header' tag");
        header = true;
      } else if (child.name() == L"Body") {
        if (body) fail_mapping("duplicate 'Body' tag");
        body = true;
      } else {
        unexpected_tag(child);
      }
    }
    if (!header) fail_mapping("expected 'Header' tag is missing");
    fail_mapping("expected 'Body' tag is missing");
  }
  const XmlTag& header = children.front();
  if (header.name() != L"Header") unexpected_tag(header);
  // Coordinates are stored unconverted as millimetres, so another unit must be refused. A header
  // without the attribute is taken as millimetres.
  if (const std::optional<std::wstring> unit = header.attribute(L"lengthUnit"); unit && *unit != L"MM")
    fail_mapping("unsupported length unit '" + utf8(*unit) + "'");
}

// The one child of the type among StepModel children; nothing when there is none.
const XmlTag* step_model_of_type(const XmlTag& item, const std::wstring& type,
                                 const std::wstring& package) {
  const XmlTag* found = nullptr;
  for (const XmlTag& child : item.children()) {
    if (child.name() != L"StepModel") unexpected_tag(child);
    // Children of another type, or without one, are passed over, but a tag other than StepModel
    // has already failed above.
    if (child.attribute(L"type") != type) continue;
    if (found) {
      fail_mapping(KestUtil::wide_to_utf8(KestUtil::to_lower(type)) + " step model for package '" +
                   utf8(package) + "' is not unique");
    }
    found = &child;
  }
  return found;
}

KestMath::Vec3d read_coordinates(const XmlTag& tag, const std::wstring& package) {
  const std::optional<std::wstring> x = tag.attribute(L"x"), y = tag.attribute(L"y"),
                                    z = tag.attribute(L"z");
  // An absent attribute and one that is no finite number give different messages; both name the
  // package so that the item can be found in the file.
  if (!x || !y || !z) fail_mapping("invalid or missing coordinates for package '" + utf8(package) + "'");
  const std::optional<double> vx = finite_number(*x, KestUtil::Point),
                              vy = finite_number(*y, KestUtil::Point),
                              vz = finite_number(*z, KestUtil::Point);
  if (!vx || !vy || !vz) fail_mapping("invalid coordinates for package '" + utf8(package) + "'");
  return {*vx, *vy, *vz};
}

void read_map_item(const XmlTag& item, EdaNameMatchings& matchings) {
  if (item.name() != L"MapItem") unexpected_tag(item);
  const std::optional<std::wstring> package = item.attribute(L"package");
  if (!package) fail_mapping("required attribute 'package' not found");
  // Two separate searches let a PRIMARY model win wherever it stands among the children. Duplicate
  // SECONDARY models are therefore an error just when there is no PRIMARY one.
  const XmlTag* model = step_model_of_type(item, L"PRIMARY", *package);
  if (!model) model = step_model_of_type(item, L"SECONDARY", *package);
  if (!model) fail_mapping("step model for package '" + utf8(*package) + "' not found");

  const std::optional<std::wstring> file = model->attribute(L"file");
  if (!file) fail_mapping("cad file attribute for package '" + utf8(*package) + "' not found");
  std::optional<KestMath::Vec3d> offset, rotation;
  // Offset and Rotation may come in either order but once each; MapColor is allowed and ignored,
  // and other tags fail.
  for (const XmlTag& child : model->children()) {
    if (child.name() == L"Offset") {
      if (offset) fail_mapping("duplicate offset for package '" + utf8(*package) + "'");
      offset = read_coordinates(child, *package);
    } else if (child.name() == L"Rotation") {
      if (rotation) fail_mapping("duplicate rotation for package '" + utf8(*package) + "'");
      rotation = read_coordinates(child, *package);
    } else if (child.name() != L"MapColor") {
      fail_mapping("invalid attribute for package '" + utf8(*package) + "'");
    }
  }
  // Both must be written out, even when they are zero, since the add overload used below takes
  // both.
  if (!offset || !rotation)
    fail_mapping("offset or rotation for package '" + utf8(*package) + "' not found");
  // Stored for any part of the package. A second MapItem for the package is no error here: with
  // equal values it changes nothing, with different ones it makes the package ambiguous.
  matchings.add(*package, *file, *offset, *rotation);
}

}  // namespace

std::unique_ptr<KestUtil::XmlDocument> read_step_3d_mapping_document(KestUtil::XmlImport& reader) {
  try {
    return reader.import();
  } catch (const KestUtil::FileInputException& e) {
    // Rethrown as std::runtime_error, the type that read_step_3d_mapping_xml catches to add its
    // prefix.
    throw std::runtime_error(e.what());
  }
}

EdaNameMatchings read_step_3d_mapping_xml(std::unique_ptr<KestUtil::XmlImport> reader) {
  try {
    if (!reader) fail_mapping("file does not exist");
    std::unique_ptr<KestUtil::XmlDocument> document = read_step_3d_mapping_document(*reader);
    reader.reset();
    if (!document->has_declaration()) fail_mapping("declaration not found");
    // Must precede the call of root() below, so that a document without a root tag gets its own
    // message.
    if (!document->has_root()) fail_mapping("root tag not found");
    const XmlTag& root = document->root();
    check_root_and_header(root);
    // back() relies on check_root_and_header having found exactly two children. A second Header in
    // this place is reported as an unexpected tag.
    const XmlTag& body = root.children().back();
    if (body.name() != L"Body") unexpected_tag(body);
    EdaNameMatchings matchings;
    for (const XmlTag& item : body.children()) read_map_item(item, matchings);
    return matchings;
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("Failed to parse Cadence XML file: ") + e.what());
  }
}

}  // namespace KestECAD
