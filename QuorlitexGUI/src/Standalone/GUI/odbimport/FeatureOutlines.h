#pragma once
// The 2-D shapes of ODB++ features and standard symbols as closed outlines of straight and
// arc segments. Every operation appends to the caller's outline and element lists; positive
// areas run clockwise (y up), the holes built here counter-clockwise.
//
// Curves follow the curve error (maximum sagitta in millimetres) with at least one segment per
// 45 degrees. Symbol shapes take their sizes in thousandths of the symbol unit; their
// segmentation scales the radius by 0.001 and, with the inch flag, by 25.4.

#include <cstdint>
#include <utility>
#include <vector>

#include "KestECAD/src/Board/Builder/BoardRecords.h"
#include "KestGeometry/src/DequeMesh/Planar/Segment2D.h"
#include "foundation/math/Vector.h"

namespace quorlitex {

using Point2 = KestMath::Vec2d;
// (curve error, detail threshold).
using OutlineTolerances = std::pair<double, double>;

// Segment count (at least 1) and signed angular step of an arc of the given sweep (radians).
// The radius is multiplied by 25.4 with the inch flag before the curve error applies.
std::pair<int, double> arc_segments(double curve_error, double radius, bool inch, double sweep);

// Appends the grid points centre + radius (cos k step, sin k step) for k from first up to
// last, or down to last when clockwise, each naming the element about to be appended.
void append_grid_arc_points(const Point2& centre, double radius,
                            const KestGeometry::CircleDiscretisation& grid, int first, int last,
                            bool clockwise, KestECAD::Outline& outline,
                            const KestECAD::ElementList& elements);

// The arc from the outline's last point (start) to end round centre: grid points, the end
// point and one arc element. False, with nothing appended, when the two radii differ by
// 0.01 or more (0.254 with the inch flag).
bool append_arc(double curve_error, const Point2& start, const Point2& end, const Point2& centre,
                bool inch, bool clockwise, KestECAD::Outline& outline,
                KestECAD::ElementList& elements);

// A whole circle starting and ending at centre + (radius, 0), with one arc element.
void append_circle(double curve_error, const Point2& centre, double radius, bool inch,
                   bool clockwise, KestECAD::Outline& outline, KestECAD::ElementList& elements);

// A new outline: a clockwise circle round the origin.
void add_circle(double curve_error, double radius, bool inch, bool symbol_units,
                KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);

void add_rectangle(double half_width, double half_height, KestECAD::OutlineList& outlines,
                   KestECAD::ElementList& elements);

void add_diamond(double half_width, double half_height, KestECAD::OutlineList& outlines,
                 KestECAD::ElementList& elements);

// Both ends round, or only the +x end (turned by 90 degrees when taller than wide).
void add_oval(double curve_error, double half_width, double half_height, bool inch,
              bool both_ends_round, KestECAD::OutlineList& outlines,
              KestECAD::ElementList& elements);

// Corners: [0] (+x, +y), [1] (-x, +y), [2] (-x, -y), [3] (+x, -y); set ones are rounded.
void add_rounded_rectangle(double curve_error, double half_width, double half_height,
                           double corner_radius, bool inch, const bool (&rounded)[4],
                           KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);

// One outline per sector of a thermal ring; false when a gap line misses a circle or the gap
// lines of a sector are parallel (sectors appended before stay).
bool add_thermal_sectors(double curve_error, double outer_radius, double inner_radius,
                         double start_angle_degrees, int sector_count, double gap_width,
                         bool inch, KestECAD::OutlineList& outlines,
                         KestECAD::ElementList& elements);

// The area swept by a round or square aperture of half width w along a straight line.
void add_thick_line(double curve_error, const Point2& start, const Point2& end, bool round_ends,
                    double half_width, KestECAD::OutlineList& outlines,
                    KestECAD::ElementList& elements);

// The area swept by a round aperture along an arc (millimetres): a ring, a chain of circles
// when the ends overlap, or one band. False when the radii differ by more than 0.01.
bool add_thick_arc(const OutlineTolerances& tolerances, const Point2& start, const Point2& end,
                   const Point2& centre, double half_width, bool clockwise,
                   KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);

// Reverses the outline in place; unless keep_arc_flags, the arcs it names turn the other way.
void reverse_outline(KestECAD::Outline& outline, KestECAD::ElementList& elements,
                     bool keep_arc_flags);

bool is_clockwise(const KestECAD::Outline& outline);

// With the inch flag, scales the outlines and arc elements from the given positions by 25.4.
void convert_outlines_to_mm(KestECAD::OutlineList& outlines, KestECAD::ElementList& elements,
                            std::size_t first_outline, std::size_t first_element, bool inch);

}  // namespace quorlitex
