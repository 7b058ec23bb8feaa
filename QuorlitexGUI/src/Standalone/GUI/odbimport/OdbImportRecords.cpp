/*
 * Compares names by their upper-case forms, for map ordering and for equality, and defines the
 * virtual destructors of the record classes.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportRecords.h"

namespace quorlitex {

// "Via" and "VIA" both become "VIA", so neither is less and a map treats them as one key.
bool CaseInsensitiveNameLess::operator()(const QString& a, const QString& b) const {
  // QString's operator< compares UTF-16 code units.
  return a.toUpper() < b.toUpper();
}

bool names_equal_ignoring_case(const QString& a, const QString& b) {
  const QString upper_a = a.toUpper();
  const QString upper_b = b.toUpper();
  // Sizes are compared after conversion, because upper-casing can change a string's length.
  return upper_a.size() == upper_b.size() && upper_a == upper_b;
}

Attributes_ID::~Attributes_ID() = default;
FeaturesElement::~FeaturesElement() = default;
FeaturesLine::~FeaturesLine() = default;
FeaturesPad::~FeaturesPad() = default;
FeaturesArc::~FeaturesArc() = default;
FeaturesText::~FeaturesText() = default;
FeaturesBarcode::~FeaturesBarcode() = default;
FeaturesSurface::~FeaturesSurface() = default;
ComponentRecord::~ComponentRecord() = default;
EdaNet::~EdaNet() = default;
EdaFootprint::~EdaFootprint() = default;

}  // namespace quorlitex
