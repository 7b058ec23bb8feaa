#pragma once
// Package-to-model matchings with placement from a Cadence STEP-3D-MAPPING XML file.

#include <memory>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"

namespace KestUtil {
class XmlImport;
class XmlDocument;
}  // namespace KestUtil

namespace KestECAD {

// Takes ownership of the reader and releases it before returning or throwing. Failures are
// "Failed to parse Cadence XML file: <reason>"; a second XML declaration raises the XML
// reader's own exception ("declaration already found") unchanged.
EdaNameMatchings read_step_3d_mapping_xml(std::unique_ptr<KestUtil::XmlImport> reader);

// The document; the XML reader's FileInputException is handed on as std::runtime_error.
std::unique_ptr<KestUtil::XmlDocument> read_step_3d_mapping_document(KestUtil::XmlImport& reader);

}  // namespace KestECAD
