#pragma once
// Clean-up of an outline list before it goes to the board builder: each outline is simplified
// by seven small passes, restarted from the first after every change; open, degenerate,
// self-crossing and too small outlines are dropped, as are holes that leave their island's
// box and holes of dropped outlines; the remaining parents are renumbered.
//
// A pass removes a point together with its element index entry (the element list is not
// touched) and returns true when it removed or moved a point.

#include <cstdint>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"

namespace quorlitex {

// Tolerances are (curve error, detail threshold). Every outline dropped because it crosses
// itself adds one to unrepairable. True when keep_empty is set or an outline remains.
bool clean_up_outlines(const OutlineTolerances& tolerances, KestECAD::OutlineList& outlines,
                       bool keep_empty, std::uint32_t& unrepairable);

// No two non-adjacent edges of the closed outline cross strictly inside both (the first and
// the last edge share the closing point and are not compared). Large outlines take the sweep.
bool is_simple_outline(const KestECAD::Outline& outline);
// The same answer from every pair of edges, and from a sweep over the edges' boxes in x.
bool is_simple_outline_all_pairs(const KestECAD::Outline& outline);
bool is_simple_outline_sweep(const KestECAD::Outline& outline);

// Squared distance to the previous point below t; a duplicate of the last point removes the
// point before it instead.
bool remove_duplicate_points(KestECAD::Outline& outline, double t);
// The two directions around a point have a dot product above t.
bool remove_collinear_points(KestECAD::Outline& outline, double t);
// The path goes out and comes back within squared distance t.
bool remove_spikes(KestECAD::Outline& outline, double t);
// An edge of squared length at most t between two segments that meet: the edge shrinks to
// the meeting point.
bool collapse_short_edges(KestECAD::Outline& outline, double t);
// A small loop of three points that returns within squared distance a.
bool remove_small_loops(KestECAD::Outline& outline, double a, double b);
// A point that turns the path by little and lies within t of the line of its neighbours.
bool remove_flat_points(KestECAD::Outline& outline, double t);
// A point whose neighbour lies back on the segment it leads to or comes from.
bool remove_doubling_points(KestECAD::Outline& outline, double t);

}  // namespace quorlitex
