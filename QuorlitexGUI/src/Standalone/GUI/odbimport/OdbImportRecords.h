#pragma once
// The importer's own copy of a parsed ODB++ job: Qt strings, vectors and ordered maps, plain
// data only. Lengths stay in the units of the file they came from; files with a units
// setting carry an inch flag. Identifiers are -1 when the file gave none.

#include <QChar>
#include <QString>

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/math/Vector.h"

namespace quorlitex {

using RecordPoint = KestMath::Vec2d;

// Symbol names compare by their upper-case forms, UTF-16 unit by unit.
struct CaseInsensitiveNameLess {
  bool operator()(const QString& a, const QString& b) const;
};
bool names_equal_ignoring_case(const QString& a, const QString& b);

// The net of a feature that no net claims.
constexpr std::int32_t no_feature_net = INT_MAX;

class Attributes_ID {
 public:
  Attributes_ID() = default;
  Attributes_ID(const Attributes_ID&) = default;
  Attributes_ID& operator=(const Attributes_ID&) = default;
  virtual ~Attributes_ID();

  std::vector<QString> attributes;  // assignments as written, file order
  std::int32_t id = -1;
};

enum class FeatureKind : std::int32_t { Line = 0, Pad = 1, Arc = 2, Text = 3, Barcode = 4, Surface = 5 };

// Base of the feature records; `type` always names the concrete class.
class FeaturesElement : public Attributes_ID {
 public:
  FeaturesElement(const FeaturesElement&) = default;
  FeaturesElement& operator=(const FeaturesElement&) = default;
  ~FeaturesElement() override;

  std::int32_t line = 0;
  FeatureKind type = FeatureKind::Line;
  bool positive = false;
  std::int32_t dcode = 0;
  std::int32_t net = no_feature_net;

 protected:
  explicit FeaturesElement(FeatureKind kind) : type(kind) {}
};

class FeaturesLine final : public FeaturesElement {
 public:
  FeaturesLine() : FeaturesElement(FeatureKind::Line) {}
  ~FeaturesLine() override;

  RecordPoint start;
  RecordPoint end;
  std::int32_t symbol = -1;
};

class FeaturesPad final : public FeaturesElement {
 public:
  FeaturesPad() : FeaturesElement(FeatureKind::Pad) {}
  ~FeaturesPad() override;

  RecordPoint center;
  std::int32_t symbol = -1;
  double resize_factor = 1.0;
  bool mirror = false;
  double rotation = 0.0;  // radians
};

class FeaturesArc final : public FeaturesElement {
 public:
  FeaturesArc() : FeaturesElement(FeatureKind::Arc) {}
  ~FeaturesArc() override;

  RecordPoint start;
  RecordPoint end;
  RecordPoint center;
  std::int32_t symbol = -1;
  bool clockwise = false;
};

class FeaturesText final : public FeaturesElement {
 public:
  FeaturesText() : FeaturesElement(FeatureKind::Text) {}
  ~FeaturesText() override;

  RecordPoint position;
  std::int32_t font = -1;  // index into the job's fonts
  bool mirror = false;
  double rotation = 0.0;  // radians
  double x_size = 0.0;
  double y_size = 0.0;
  double width_factor = 0.0;
  QString text;
  std::int32_t version = -1;
};

class FeaturesBarcode final : public FeaturesElement {
 public:
  FeaturesBarcode() : FeaturesElement(FeatureKind::Barcode) {}
  ~FeaturesBarcode() override;
};

// Kind 0 starts a contour (flag: island), 1 is a straight step to the point, 2 an arc point
// (flag: clockwise); an arc is two kind-2 points, its centre and then its end.
struct SurfaceContourPoint {
  std::int32_t line = -1;
  std::int32_t kind = 0;
  RecordPoint point;
  bool flag = false;
};

class FeaturesSurface final : public FeaturesElement {
 public:
  FeaturesSurface() : FeaturesElement(FeatureKind::Surface) {}
  FeaturesSurface(const FeaturesSurface&) = default;
  FeaturesSurface& operator=(const FeaturesSurface&) = default;
  ~FeaturesSurface() override;

  std::vector<std::vector<SurfaceContourPoint>> contours;  // one per polygon, file order
};

using FeaturePointer = std::shared_ptr<FeaturesElement>;
using FeatureList = std::vector<FeaturePointer>;

struct ComponentProperty {
  std::int32_t line = -1;
  QString name;
  QString value;
  std::vector<double> numbers;
};

struct ComponentToeprint {
  std::int32_t line = -1;
  std::int32_t pin = -1;
  RecordPoint position;
  double rotation = 0.0;  // degrees as written
  bool mirror = false;
  std::int32_t net = -1;
  std::int32_t subnet = -1;
  QString name;
  std::int32_t assigned_net = 0;
};

class ComponentRecord final : public Attributes_ID {
 public:
  ComponentRecord() = default;
  ComponentRecord(const ComponentRecord&) = default;
  ComponentRecord& operator=(const ComponentRecord&) = default;
  ~ComponentRecord() override;

  std::int32_t line = -1;
  std::int32_t package = -1;  // index into the step's footprints
  RecordPoint position;
  double rotation = 0.0;  // radians
  bool mirror = false;
  QString name;
  QString part_name;
  std::vector<ComponentProperty> properties;
  std::vector<ComponentToeprint> toeprints;
};

struct EdaProperty {
  QString name;
  QString value;
  std::vector<double> numbers;
};

struct EdaFeatureId {
  std::int32_t line = -1;
  QChar type;  // 'C' copper, 'L' laminate, 'H' hole
  std::int32_t layer = -1;
  std::int32_t feature = -1;
  std::vector<EdaProperty> properties;
};

// Toeprint subnets use top, component and toeprint; plane subnets the fill and cut-out codes.
struct EdaSubnet {
  std::int32_t line = -1;
  QString type;  // "TOP", "VIA", "TRC" or "PLN"
  bool top = false;
  std::int32_t component = 0;
  std::int32_t toeprint = 0;
  QChar fill_type;
  QChar cutout_type;
  double fill_size = 0.0;
  std::vector<EdaFeatureId> feature_ids;
};

class EdaNet final : public Attributes_ID {
 public:
  EdaNet() = default;
  EdaNet(const EdaNet&) = default;
  EdaNet& operator=(const EdaNet&) = default;
  ~EdaNet() override;

  QString name;
  std::vector<EdaProperty> properties;
  std::vector<EdaSubnet> subnets;
};

struct EdaPin {
  std::int32_t line = -1;
  QString name;
  QChar type;
  RecordPoint center;
  double finished_hole_size = 0.0;
  QChar electrical_type;
  QChar mount_type;
  std::int32_t id = -1;
  std::vector<FeaturesSurface> outlines;
  std::int32_t trailing = INT_MAX;  // the package placement numbers placed pins here
};

class EdaFootprint final : public Attributes_ID {
 public:
  EdaFootprint() = default;
  EdaFootprint(const EdaFootprint&) = default;
  EdaFootprint& operator=(const EdaFootprint&) = default;
  ~EdaFootprint() override;

  std::int32_t line = -1;
  QString name;
  double pitch = 0.0;
  RecordPoint minimum;
  RecordPoint maximum;
  std::vector<FeaturesSurface> outlines;
  std::vector<EdaProperty> properties;
  std::vector<EdaPin> pins;
};

struct EdaFeatureGroup {
  std::vector<EdaProperty> properties;
  std::vector<EdaFeatureId> feature_ids;
};

struct AttributeLookupEntry {
  std::int32_t number = 0;
  QString text;
};

struct SymbolReference {
  std::int32_t line = -1;
  std::int32_t number = -1;
  QString name;
  bool inch = true;
};

struct FeaturesFile {
  QString file;
  bool inch = true;
  std::int32_t id = -1;
  std::int32_t declared_count = 0;
  std::map<std::int32_t, SymbolReference> symbols;  // by serial number
  std::vector<AttributeLookupEntry> attribute_names;
  std::vector<AttributeLookupEntry> attribute_texts;
  FeatureList features;
};

struct AttributeList {
  QString file;
  bool inch = true;
  std::map<QString, QString> system_attributes;  // names without their leading '.'
  std::map<QString, QString> user_attributes;
};

struct FontStroke {
  RecordPoint start;
  RecordPoint end;
  bool positive = false;
  bool round = false;
  double width = 0.0;
};

struct OdbFont {
  static constexpr std::size_t character_count = 95;  // codes 32 to 126

  QString name;
  double x_size = 0.0;
  double y_size = 0.0;
  double offset = 0.0;
  std::array<std::vector<FontStroke>, character_count> characters;
};

struct StepRepeat {
  std::int32_t line = -1;
  QString name;
  RecordPoint origin;
  RecordPoint spacing;
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  double angle = 0.0;  // radians
  bool flip = false;
  bool mirror = false;
  bool inch = true;
};

struct DrillTool {
  std::int32_t number = -1;
  QString type;
  QString type2 = QStringLiteral("STANDARD");
  double minimum_tolerance = 0.0;
  double maximum_tolerance = 0.0;
  QString bit;
  double finish_size = -1.0;
  double drill_size = 0.0;
};

struct StepHeader {
  bool inch = true;
  QString file;
  RecordPoint datum;
  RecordPoint origin;
  std::vector<StepRepeat> step_repeats;
};

struct EdaData {
  QString file;
  bool inch = true;
  QString header;
  std::vector<QString> layer_names;  // feature-id layer numbers index these
  std::vector<EdaProperty> properties;
  std::vector<AttributeLookupEntry> attribute_names;
  std::vector<AttributeLookupEntry> attribute_texts;
  std::vector<EdaNet> nets;
  std::vector<EdaFootprint> footprints;  // a component's package indexes these
  std::vector<EdaFeatureGroup> feature_groups;
};

struct LayerComponents {
  QString file;
  bool inch = true;
  std::int32_t id = -1;
  std::vector<AttributeLookupEntry> attribute_names;
  std::vector<AttributeLookupEntry> attribute_texts;
  std::vector<ComponentRecord> components;
};

struct LayerTools {
  QString file;
  bool inch = true;
  QString user_parameters;
  double thickness = 0.0;
  std::vector<DrillTool> tools;
};

// One copy of a step on the board: millimetres, radians.
struct LayerStepEntry {
  RecordPoint offset;
  double angle = 0.0;
  bool flip = false;
  bool mirror = false;
};

struct LayerStepData {
  std::int32_t step = -1;  // index into the job's steps
  QString directory;
  std::vector<LayerStepEntry> placements;
  AttributeList attributes;
  QString extra_text;
  FeaturesFile profile;
  FeaturesFile features;
  LayerComponents components;
  LayerTools tools;
  QString trailing_text;
};

struct MatrixLayer {
  std::int32_t line = -1;  // -1 for a layer the reader inserted
  std::int32_t extra_a = -1;
  std::int32_t extra_b = -1;
  QString import_name;
  QString name;
  bool positive = false;
  bool board = false;
  std::uint8_t type = 8;  // 0 Signal ... 8 Other
  QString start_name;
  QString end_name;
  QString extra_text;
  double red = -1.0;
  double green = -1.0;
  double blue = -1.0;
  double thickness = 0.0;  // millimetres
  bool flag = false;
  bool has_features = false;
  bool has_tools = false;
  bool include = false;
  QString upper_copper_name;
  QString lower_copper_name;
  std::map<QString, QString> extra_map;
  std::vector<LayerStepData> steps;
};

struct StepExtraBlock {
  QString text;
  bool flag_a = true;
  bool flag_b = false;
  bool flag_c = false;
  std::vector<AttributeLookupEntry> entries;
  std::vector<std::array<double, 4>> values;
};

struct OdbStep {
  std::int32_t line = -1;
  std::int32_t extra_a = 0;
  std::int32_t extra_b = 0;
  QString name;
  AttributeList attributes;
  StepHeader header;
  FeaturesFile profile;
  EdaData eda_data;
  QString text_a;
  QString text_b;
  QString text_c;
  StepExtraBlock block_a;
  StepExtraBlock block_b;
};

// The job's user symbols: two names that differ only in letter case are one key.
using UserSymbolMap = std::map<QString, FeaturesFile, CaseInsensitiveNameLess>;

}  // namespace quorlitex
