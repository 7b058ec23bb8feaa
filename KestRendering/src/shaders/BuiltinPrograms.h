#pragma once
// GLSL 3.30 sources of the scene programs. Colour goes to output 0, the picking record
// (entity, primitive, two more values) to output 1.

#include <string>

#include "KestRendering/src/shaders/ShaderManager.h"

namespace KestRendering {

extern const ShaderProgramSource kLineProgramSource;             // "GBuffer_Line"
extern const ShaderProgramSource kCircularHighlightProgramSource;  // "GBuffer_CircularHighLight"
extern const ShaderProgramSource kPointProgramSource;            // "GBuffer_Point"
extern const ShaderProgramSource kMeshProgramSource;             // "GBuffer_Mesh"

// GLSL of the barycentric encoding of mesh picking records: uvec2 encode_barycentric(vec2).
extern const char* const kBarycentricEncodingGlsl;

}  // namespace KestRendering
