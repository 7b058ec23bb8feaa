#pragma once
// Result codes shared by the part repair steps.

namespace KestGeometry {

// A repair step that finds one surface of a part to be the cause of its failure returns this
// offset plus the surface's index.
inline constexpr int SURFACE_CODE_OFFSET = 100000000;

// True for every surface code, surface 0 (the offset itself) included.
constexpr bool is_surface_code(int code) { return code >= SURFACE_CODE_OFFSET; }

// The surface index named by a surface code.
constexpr int surface_index_of_code(int code) { return code - SURFACE_CODE_OFFSET; }

}  // namespace KestGeometry
