/*
 * Holds a features file as plain data. A Features record keeps its elements in a list behind a
 * common base class, and the kind byte set by each derived constructor tells a reader which type
 * to cast to. A surface goes one level deeper: its polygons are runs of small contour elements
 * with a base class and kind numbering of their own. Many fields start at -1 or at all ones, so
 * that zero stays usable as a real value.
 */
#pragma once
// The parsed content of one features file: header values, symbol and attribute tables and
// the feature records, in the file's units; nothing is computed from them here.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KestECAD {

// The serial is kept beside the text because the tables are vectors: an entry's position need not
// equal its serial.
struct AttributeLookupEntry {
  std::uint32_t serial = 0;
  std::wstring text;
};

struct RecordAttributes {
  std::vector<std::wstring> assignments;  // as written, without the "," separators
  std::int32_t id = -1;
};

// Reading Features::symbols with operator[] would insert one of these, with line and serial -1,
// for an absent key; use find where the table must not grow.
struct FeaturesSymbol {
  std::int32_t line = -1;
  std::int32_t serial = -1;
  std::wstring name;
  std::uint8_t units = 0;  // 0 inch, 1 millimetre
};

constexpr std::int32_t odb_unassigned_net = 2147483647;

class FeaturesElement {
 public:
  // The value 4 is not used, so a table indexed by kind needs six places, not five.
  enum Kind : std::uint8_t { Line = 0, Pad = 1, Arc = 2, Text = 3, Surface = 5 };

  virtual ~FeaturesElement() = default;

  std::int32_t line = 0;
  // Must keep matching the derived class: a cast chosen by a changed kind would be undefined
  // behaviour.
  std::uint8_t kind = Line;
  std::uint8_t polarity = 0;  // 0 positive, 1 negative
  std::uint32_t dcode = 0;
  std::int32_t net = odb_unassigned_net;
  RecordAttributes attributes;

 protected:
  // Construction and copying are protected, so an element cannot be copied through the base and
  // lose its derived fields.
  FeaturesElement(std::int32_t record_line, Kind element_kind) : line(record_line), kind(element_kind) {}
  FeaturesElement(const FeaturesElement&) = default;
  FeaturesElement& operator=(const FeaturesElement&) = default;
};

class FeaturesLine final : public FeaturesElement {
 public:
  explicit FeaturesLine(std::int32_t record_line) : FeaturesElement(record_line, Line) {}
  double start_x = 0.0, start_y = 0.0, end_x = 0.0, end_y = 0.0;
  std::int32_t symbol = -1;
};

class FeaturesPad final : public FeaturesElement {
 public:
  explicit FeaturesPad(std::int32_t record_line) : FeaturesElement(record_line, Pad) {}
  double centre_x = 0.0, centre_y = 0.0;
  std::int32_t symbol = -1;
  // 1.0 is neutral as a factor, so a pad without a resize keeps its size.
  double resize_factor = 1.0;
  bool mirror = false;
  double rotation = 0.0;  // radians
};

class FeaturesArc final : public FeaturesElement {
 public:
  explicit FeaturesArc(std::int32_t record_line) : FeaturesElement(record_line, Arc) {}
  // The radius is not stored; it follows from the centre and an end. With centre (0, 0) and start
  // (3, 4) it is 5.
  double start_x = 0.0, start_y = 0.0, end_x = 0.0, end_y = 0.0, centre_x = 0.0, centre_y = 0.0;
  std::int32_t symbol = -1;
  // Needed because two ends and a centre fit two arcs: from (1, 0) to (0, 1) about (0, 0) is 90
  // degrees counter-clockwise but 270 clockwise.
  std::uint8_t direction = 1;  // 0 clockwise, 1 counter-clockwise
};

class FeaturesText final : public FeaturesElement {
 public:
  explicit FeaturesText(std::int32_t record_line) : FeaturesElement(record_line, Text) {}
  double position_x = 0.0, position_y = 0.0;
  std::int32_t font = -1;
  bool mirror = false;
  double rotation = 0.0;  // radians
  double x_size = 0.0, y_size = 0.0, width_factor = 0.0;
  std::wstring text;
  std::uint32_t version = 0xFFFFFFFFu;
};

// Contour elements are shared between copies of a surface and never change.
class FeaturesSurfaceElement {
 public:
  enum Kind : std::uint8_t { Begin = 0, Segment = 1, ArcStep = 2 };
  virtual ~FeaturesSurfaceElement() = default;

  std::int32_t line = 0;
  std::uint8_t kind = Begin;

 protected:
  FeaturesSurfaceElement(std::int32_t record_line, Kind element_kind)
      : line(record_line), kind(element_kind) {}
};

class FeaturesSurfaceBeginElement final : public FeaturesSurfaceElement {
 public:
  FeaturesSurfaceBeginElement(std::int32_t record_line, bool is_hole, double px, double py)
      : FeaturesSurfaceElement(record_line, Begin), hole(is_hole), x(px), y(py) {}
  // The const members rule out assignment, which keeps an element shared by several surfaces the
  // same for each of them.
  const bool hole;
  const double x, y;
};

class FeaturesSurfaceSegmentElement final : public FeaturesSurfaceElement {
 public:
  FeaturesSurfaceSegmentElement(std::int32_t record_line, double px, double py)
      : FeaturesSurfaceElement(record_line, Segment), x(px), y(py) {}
  const double x, y;
};

// A circular step is two of these: the centre, then the end point.
class FeaturesSurfaceArcElement final : public FeaturesSurfaceElement {
 public:
  // Both elements of a pair look alike, so a reader must take them two at a time; dropping one
  // would swap centre and end in the arc steps directly after it.
  FeaturesSurfaceArcElement(std::int32_t record_line, std::uint8_t arc_direction, double px, double py)
      : FeaturesSurfaceElement(record_line, ArcStep), direction(arc_direction), x(px), y(py) {}
  const std::uint8_t direction;  // 0 clockwise, 1 counter-clockwise
  const double x, y;
};

using FeaturesPolygon = std::vector<std::shared_ptr<const FeaturesSurfaceElement>>;

class FeaturesSurface final : public FeaturesElement {
 public:
  explicit FeaturesSurface(std::int32_t record_line) : FeaturesElement(record_line, Surface) {}
  FeaturesSurface(const FeaturesSurface&) = default;
  FeaturesSurface& operator=(const FeaturesSurface&) = default;
  // The base declares only copy operations, so a move copies the common fields, attributes
  // included, and moves just the polygons.
  FeaturesSurface(FeaturesSurface&&) = default;
  FeaturesSurface& operator=(FeaturesSurface&&) = default;

  // Copying a surface copies the shared pointers, not the contour elements behind them.
  std::vector<FeaturesPolygon> polygons;
};

// The point of a begin, segment or arc element.
std::pair<double, double> contour_element_point(const FeaturesSurfaceElement& element);

struct Features {
  std::wstring file_name;
  std::uint8_t units = 0;
  std::uint32_t id = 0xFFFFFFFFu;
  std::uint32_t feature_count = 0;
  std::map<std::int32_t, FeaturesSymbol> symbols;
  std::vector<AttributeLookupEntry> attribute_names;
  std::vector<AttributeLookupEntry> attribute_texts;
  // Copies of a Features record share these elements, and unlike contour elements they can be
  // changed: an edit made through one copy shows in the other.
  std::vector<std::shared_ptr<FeaturesElement>> features;
};

}  // namespace KestECAD
