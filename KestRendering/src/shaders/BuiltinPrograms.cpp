/*
 * Holds the GLSL text of four programs that draw lines, circular highlights, points and triangle
 * meshes, each writing a colour and an integer pick record in one pass. One vertex stage feeds a
 * geometry stage per program, which works out the primitive number and colour and, except for
 * meshes, widens the input into a screen-facing quad. The line and point fragment stages then cast
 * rays through that quad to find a rounded solid and write its depth. Stages are joined by
 * variable name, so an output and the input that reads it have to change together.
 */
#include "KestRendering/src/shaders/BuiltinPrograms.h"

namespace KestRendering {

namespace {

// Despite its suffix, posVS is in world space; the line and point stages depend on that when they
// intersect world-space rays with it. The w of vPos is ignored and taken as 1. The normal is
// multiplied by M itself, which keeps its direction right for rotation and uniform scaling, and
// its w must be 0 or the translation of M is added to it. gl_Position comes from VP, so VP has to
// equal P * V for the outputs to agree.
const char* const kCommonVertex = R"(#version 330 core
layout(location = 0) in vec4 vPos;
layout(location = 1) in vec4 vNormal;
layout(location = 2) in vec2 vTex;
uniform mat4 M;
uniform mat4 V;
uniform mat4 P;
uniform mat4 VP;
out vec3 posVS;
out vec3 viewPosVS;
out vec4 screenPosVS;
out vec4 normalVS;
out vec2 texVS;
flat out int vertex_id;
void main() {
  vec4 world = M * vec4(vPos.xyz, 1.0);
  posVS = world.xyz;
  vec4 view = V * world;
  viewPosVS = view.xyz / view.w;
  screenPosVS = P * V * world;
  normalVS = M * vNormal;
  texVS = vTex;
  vertex_id = gl_VertexID;
  gl_Position = VP * world;
}
)";

// Shared helpers of the ray-cast stages: rays through a pixel and the depth of a hit.
#define KR_RAY_HELPERS                                                                   \
  "vec3 unproject(mat4 inv, vec2 ndc, float z) {\n"                                       \
  "  vec4 p = inv * vec4(ndc, z, 1.0);\n"                                                 \
  "  return p.xyz / p.w;\n"                                                               \
  "}\n"                                                                                   \
  "float hit_depth(mat4 vp, vec3 world) {\n"                                              \
  "  vec4 c = vp * vec4(world, 1.0);\n"                                                   \
  "  float z = c.z / c.w;\n"                                                              \
  "  return (gl_DepthRange.diff * z + gl_DepthRange.near + gl_DepthRange.far) / 2.0;\n"   \
  "}\n"                                                                                   \
  "float world_radius(mat4 inv, float width_pixels, float viewport_width, float w) {\n"   \
  "  return max(length((inv * vec4(width_pixels / viewport_width * w, 0.0, 0.0, 0.0)).xyz), 0.001);\n" \
  "}\n"

// Covers the line with a quad reaching width / 2 + 1 pixels past it on each side and end, 6 pixels
// for a width of 10, so the rounded ends fit. Corners are computed in pixels and multiplied by w
// again to cancel the later perspective division. A line with no length on screen gets a fixed
// direction, as normalizing zero is undefined. gl_PrimitiveIDIn restarts with each draw, so
// ElementOffset, counted in indices, is halved and added: 6 adds 3. Outputs are undefined after
// EmitVertex, hence the full set of assignments per corner.
const char* const kLineGeometry = "#version 330 core\n"
"layout(lines) in;\n"
"layout(triangle_strip, max_vertices = 4) out;\n"
"in vec3 posVS[];\n"
"in vec2 texVS[];\n"
"uniform mat4 InverseVP;\n"
"uniform ivec2 viewPortSize;\n"
"uniform int ElementOffset = 0;\n"
"uniform sampler2D Tex;\n"
"uniform uint HighlightStartID;\n"
"uniform uint HighlightEndID;\n"
"uniform vec3 highlight_color;\n"
"uniform float line_width_highlight_factor;\n"
"uniform float lineWidthPixels = 2.0;\n"
"flat out vec3 gStart;\n"
"flat out vec3 gEnd;\n"
"flat out vec2 gRadius;\n"
"flat out vec2 gPixelStart;\n"
"flat out vec2 gPixelDir;\n"
"flat out float gPixelLength2;\n"
"flat out float gWidth;\n"
"flat out vec4 gColor;\n"
"flat out uint gPrimitive;\n"
KR_RAY_HELPERS
"void main() {\n"
"  uint prim = uint(gl_PrimitiveIDIn + ElementOffset / 2);\n"
"  bool lit = HighlightStartID <= prim && prim < HighlightEndID;\n"
"  float width = lit ? lineWidthPixels * line_width_highlight_factor : lineWidthPixels;\n"
"  vec4 color = lit ? vec4(highlight_color, 1.0) : texture(Tex, texVS[0]);\n"
"  vec4 c0 = gl_in[0].gl_Position;\n"
"  vec4 c1 = gl_in[1].gl_Position;\n"
"  vec2 vps = vec2(viewPortSize);\n"
"  float r0 = world_radius(InverseVP, width, vps.x, c0.w);\n"
"  float r1 = world_radius(InverseVP, width, vps.x, c1.w);\n"
"  vec2 p0 = (c0.xy / c0.w * 0.5 + 0.5) * vps;\n"
"  vec2 p1 = (c1.xy / c1.w * 0.5 + 0.5) * vps;\n"
"  vec2 d = p1 - p0;\n"
"  vec2 dir = dot(d, d) > 1e-12 ? normalize(d) : vec2(1.0, 0.0);\n"
"  vec2 n = vec2(-dir.y, dir.x);\n"
"  float h = width / 2.0 + 1.0;\n"
"  vec2 corners[4] = vec2[4](p0 - dir * h + n * h, p0 - dir * h - n * h,\n"
"                            p1 + dir * h + n * h, p1 + dir * h - n * h);\n"
"  for (int i = 0; i < 4; ++i) {\n"
"    vec4 c = i < 2 ? c0 : c1;\n"
"    gStart = posVS[0]; gEnd = posVS[1]; gRadius = vec2(r0, r1);\n"
"    gPixelStart = p0; gPixelDir = d; gPixelLength2 = dot(d, d); gWidth = width;\n"
"    gColor = color; gPrimitive = prim;\n"
"    gl_PrimitiveID = gl_PrimitiveIDIn;\n"
"    gl_Position = vec4((corners[i] / vps * 2.0 - 1.0) * c.w, c.z, c.w);\n"
"    EmitVertex();\n"
"  }\n"
"  EndPrimitive();\n"
"}\n";

// Casts nine rays, spaced half a pixel apart around the fragment, at a cone with spherical ends
// and takes the depth of the mean hit point; with no hit the fragment is dropped. In
// round_cone_hit, y between 0 and d2 means the hit lies on the cone's side, otherwise the nearer
// sphere decides. Within a quarter width of the centre line, alternate stretches get depth 0, the
// near end of the range, which gives a dashed core: a world length of 2 makes dots 10 and splits
// the line into 11 stretches, the even-numbered ones pulled forward.
const char* const kLineFragment = "#version 330 core\n"
"flat in vec3 gStart;\n"
"flat in vec3 gEnd;\n"
"flat in vec2 gRadius;\n"
"flat in vec2 gPixelStart;\n"
"flat in vec2 gPixelDir;\n"
"flat in float gPixelLength2;\n"
"flat in float gWidth;\n"
"flat in vec4 gColor;\n"
"flat in uint gPrimitive;\n"
"uniform mat4 VP;\n"
"uniform mat4 InverseVP;\n"
"uniform ivec2 viewPortSize;\n"
"uniform ivec2 viewPortOffset;\n"
"uniform uint EntityID = 0u;\n"
"layout(location = 0) out vec4 outColor;\n"
"layout(location = 1) out uvec4 outPick;\n"
KR_RAY_HELPERS
// Ray against the hull of the spheres (pa, ra) and (pb, rb): the cone tangent to both, closed
// by the spheres as caps (rd of unit length); -1 for a miss.
"float round_cone_hit(vec3 ro, vec3 rd, vec3 pa, vec3 pb, float ra, float rb) {\n"
"  vec3 ba = pb - pa; vec3 oa = ro - pa; vec3 ob = ro - pb;\n"
"  float rr = ra - rb;\n"
"  float m0 = dot(ba, ba); float m1 = dot(ba, oa); float m2 = dot(ba, rd);\n"
"  float m3 = dot(rd, oa); float m5 = dot(oa, oa); float m6 = dot(ob, rd); float m7 = dot(ob, ob);\n"
"  float d2 = m0 - rr * rr;\n"
"  float k2 = d2 - m2 * m2;\n"
"  float k1 = d2 * m3 - m1 * m2 + m2 * rr * ra;\n"
"  float k0 = d2 * m5 - m1 * m1 + m1 * rr * ra * 2.0 - m0 * ra * ra;\n"
"  float h = k1 * k1 - k0 * k2;\n"
"  if (d2 > 0.0 && h >= 0.0 && abs(k2) > 1e-20) {\n"
"    float t = (-sqrt(h) - k1) / k2;\n"
"    float y = m1 - ra * rr + t * m2;\n"
"    if (y > 0.0 && y < d2) return t;\n"
"  }\n"
"  float best = -1.0;\n"
"  float h1 = m3 * m3 - m5 + ra * ra;\n"
"  float h2 = m6 * m6 - m7 + rb * rb;\n"
"  if (h1 >= 0.0) best = -m3 - sqrt(h1);\n"
"  if (h2 >= 0.0) { float t = -m6 - sqrt(h2); if (best < 0.0 || t < best) best = t; }\n"
"  return best;\n"
"}\n"
"void main() {\n"
"  vec2 vps = vec2(viewPortSize);\n"
"  vec3 sum = vec3(0.0);\n"
"  int hits = 0;\n"
"  for (int i = -1; i <= 1; ++i) {\n"
"    for (int j = -1; j <= 1; ++j) {\n"
"      vec2 ndc = (gl_FragCoord.xy + vec2(i, j) * 0.5 - vec2(viewPortOffset)) / vps * 2.0 - 1.0;\n"
"      vec3 ro = unproject(InverseVP, ndc, -0.98);\n"
"      vec3 re = unproject(InverseVP, ndc, 1.0);\n"
"      float len = length(re - ro);\n"
"      vec3 rd = (re - ro) / len;\n"
"      float t = round_cone_hit(ro, rd, gStart, gEnd, gRadius.x, gRadius.y);\n"
"      if (t >= 0.0 && t <= len) { sum += ro + rd * t; ++hits; }\n"
"    }\n"
"  }\n"
"  if (hits == 0) discard;\n"
"  float depth = hit_depth(VP, sum / float(hits));\n"
"  vec2 frag = gl_FragCoord.xy - vec2(viewPortOffset);\n"
"  float t = gPixelLength2 > 0.0 ? clamp(dot(frag - gPixelStart, gPixelDir) / gPixelLength2, 0.0, 1.0) : 0.0;\n"
"  float d = length(frag - (gPixelStart + gPixelDir * t));\n"
"  int dots = int(length(gEnd - gStart) * 5.0);\n"
"  if (d < gWidth / 4.0 && (int(t * float(dots + 1)) % 2) == 0) depth = 0.0;\n"
"  gl_FragDepth = depth;\n"
"  outColor = gColor;\n"
"  outPick = uvec4(EntityID, gPrimitive, 0u, 0u);\n"
"}\n";

// Draws the segment between the two middle vertices and uses the outer ones only to shape the
// joints. Each end is offset along the mean of the adjoining normals, lengthened by 1 / dot so the
// width holds across the bend: at a right angle the dot is 0.707 and a width of 10 becomes 14.1.
// The next segment computes the same offset for the shared joint, so no gap opens. Positions are
// in half pixels, because NDC spans 2, so offsetting by the full width to each side gives that
// width in total. Coinciding vertices give a zero normal instead of a division by zero.
const char* const kCircleGeometry = R"(#version 330 core
layout(lines_adjacency) in;
layout(triangle_strip, max_vertices = 7) out;
in vec2 texVS[];
uniform ivec2 viewPortSize;
uniform int ElementOffset = 0;
uniform sampler2D Tex;
uniform float lineWidthPixels = 2.0;
out vec2 gTex;
flat out vec4 gColor;
flat out uint gPrimitive;
vec2 unit_normal(vec2 d) {
  vec2 n = vec2(-d.y, d.x);
  float l = length(n);
  return l > 0.0 ? n / l : vec2(0.0);
}
vec2 safe_normalize(vec2 v) {
  float l = length(v);
  return l > 0.0 ? v / l : vec2(0.0);
}
void main() {
  vec2 vps = vec2(viewPortSize);
  vec3 p[4];
  for (int i = 0; i < 4; ++i) {
    vec3 ndc = gl_in[i].gl_Position.xyz / gl_in[i].gl_Position.w;
    p[i] = vec3(ndc.xy * vps, ndc.z);
  }
  vec2 n0 = unit_normal(p[1].xy - p[0].xy);
  vec2 n1 = unit_normal(p[2].xy - p[1].xy);
  vec2 n2 = unit_normal(p[3].xy - p[2].xy);
  vec2 m0 = safe_normalize(n0 + n1);
  vec2 m1 = safe_normalize(n1 + n2);
  float d0 = dot(m0, n1);
  float d1 = dot(m1, n2);
  float l0 = lineWidthPixels / (d0 == 0.0 ? 1.0 : d0);
  float l1 = lineWidthPixels / (d1 == 0.0 ? 1.0 : d1);
  uint prim = uint(gl_PrimitiveIDIn + ElementOffset / 2);
  vec4 c0 = texture(Tex, texVS[0]);
  vec4 c1 = texture(Tex, texVS[1]);
  vec2 pos[4] = vec2[4](p[1].xy + m0 * l0, p[1].xy - m0 * l0, p[2].xy + m1 * l1, p[2].xy - m1 * l1);
  vec2 tex[4] = vec2[4](vec2(0, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1));
  for (int i = 0; i < 4; ++i) {
    gTex = tex[i];
    gColor = i < 2 ? c0 : c1;
    gPrimitive = prim;
    gl_Position = vec4(pos[i] / vps, i < 2 ? p[1].z : p[2].z, 1.0);
    EmitVertex();
  }
  EndPrimitive();
}
)";

// Highlighted primitives turn green but keep the alpha uniform, which also replaces the texture's
// own alpha. No depth is written here, so the quad's interpolated depth applies, unlike in the
// line and point stages.
const char* const kCircleFragment = R"(#version 330 core
in vec2 gTex;
flat in vec4 gColor;
flat in uint gPrimitive;
uniform uint EntityID = 0u;
uniform uint HighlightStartID;
uniform uint HighlightEndID;
uniform float alpha;
layout(location = 0) out vec4 outColor;
layout(location = 1) out uvec4 outPick;
void main() {
  bool lit = HighlightStartID <= gPrimitive && gPrimitive < HighlightEndID;
  outColor = lit ? vec4(0.0, 1.0, 0.0, alpha) : vec4(gColor.rgb, alpha);
  outPick = uvec4(EntityID, gPrimitive, 0u, 0u);
}
)";

// Builds a square around the point with a margin of one pixel on each side: a width of 15 gives
// 8.5 pixels from centre to edge. A point takes one index, so ElementOffset is added undivided.
// The sum also indexes the colour buffer, which therefore needs a texel for every point in the
// geometry and not just for the part being drawn. In world_radius, width / viewport width in NDC
// is half the width in pixels, which makes the result a radius; it is kept at 0.001 or more.
const char* const kPointGeometry = "#version 330 core\n"
"layout(points) in;\n"
"layout(triangle_strip, max_vertices = 4) out;\n"
"in vec3 posVS[];\n"
"uniform mat4 InverseVP;\n"
"uniform ivec2 viewPortSize;\n"
"uniform int ElementOffset = 0;\n"
"uniform samplerBuffer Tex;\n"
"uniform uint HighlightStartID;\n"
"uniform uint HighlightEndID;\n"
"uniform vec3 highlight_color;\n"
"uniform float pointWidthPixels = 15.0;\n"
"uniform float point_width_highlight_factor;\n"
"flat out vec3 gCentre;\n"
"flat out float gRadius;\n"
"flat out vec2 gPixelCentre;\n"
"flat out float gWidth;\n"
"flat out vec4 gColor;\n"
"flat out uint gPrimitive;\n"
KR_RAY_HELPERS
"void main() {\n"
"  uint prim = uint(gl_PrimitiveIDIn + ElementOffset);\n"
"  bool lit = HighlightStartID <= prim && prim < HighlightEndID;\n"
"  float width = lit ? pointWidthPixels * point_width_highlight_factor : pointWidthPixels;\n"
"  vec4 color = lit ? vec4(highlight_color, 1.0) : vec4(texelFetch(Tex, int(prim)).rgb, 1.0);\n"
"  vec4 c = gl_in[0].gl_Position;\n"
"  vec2 vps = vec2(viewPortSize);\n"
"  vec2 p = (c.xy / c.w * 0.5 + 0.5) * vps;\n"
"  float h = width / 2.0 + 1.0;\n"
"  vec2 corners[4] = vec2[4](p + vec2(-h, -h), p + vec2(h, -h), p + vec2(-h, h), p + vec2(h, h));\n"
"  for (int i = 0; i < 4; ++i) {\n"
"    gCentre = posVS[0]; gRadius = world_radius(InverseVP, width, vps.x, c.w);\n"
"    gPixelCentre = p; gWidth = width; gColor = color; gPrimitive = prim;\n"
"    gl_Position = vec4((corners[i] / vps * 2.0 - 1.0) * c.w, c.z, c.w);\n"
"    EmitVertex();\n"
"  }\n"
"  EndPrimitive();\n"
"}\n";

// Solves the ray against a sphere of gRadius. With rd of unit length the quadratic's leading
// factor is 1, and b is half the linear term, so the roots are -b - sqrt(h) and -b + sqrt(h). The
// farther root is used only when the nearer one lies behind the ray's start, as it does when the
// near plane cuts into the sphere. Hits past the far plane are dropped. The inner 60 percent of
// the disc gets depth 0, which is a radius of 4.5 pixels at a width of 15.
const char* const kPointFragment = "#version 330 core\n"
"flat in vec3 gCentre;\n"
"flat in float gRadius;\n"
"flat in vec2 gPixelCentre;\n"
"flat in float gWidth;\n"
"flat in vec4 gColor;\n"
"flat in uint gPrimitive;\n"
"uniform mat4 VP;\n"
"uniform mat4 InverseVP;\n"
"uniform ivec2 viewPortSize;\n"
"uniform uint EntityID = 0u;\n"
"layout(location = 0) out vec4 outColor;\n"
"layout(location = 1) out uvec4 outPick;\n"
KR_RAY_HELPERS
"void main() {\n"
"  vec2 vps = vec2(viewPortSize);\n"
"  vec2 ndc = gl_FragCoord.xy / vps * 2.0 - 1.0;\n"
"  vec3 ro = unproject(InverseVP, ndc, -1.0);\n"
"  vec3 re = unproject(InverseVP, ndc, 1.0);\n"
"  float len = length(re - ro);\n"
"  vec3 rd = (re - ro) / len;\n"
"  vec3 oc = ro - gCentre;\n"
"  float b = dot(rd, oc);\n"
"  float c = dot(oc, oc) - gRadius * gRadius;\n"
"  float h = b * b - c;\n"
"  if (h < 0.0) discard;\n"
"  float t = -b - sqrt(h);\n"
"  if (t < 0.0) t = -b + sqrt(h);\n"
"  if (t < 0.0 || t > len) discard;\n"
"  float depth = hit_depth(VP, ro + rd * t);\n"
"  if (length(gl_FragCoord.xy - gPixelCentre) * 2.0 / gWidth < 0.6) depth = 0.0;\n"
"  gl_FragDepth = depth;\n"
"  outColor = gColor;\n"
"  outPick = uvec4(EntityID, gPrimitive, 1u, 0u);\n"
"}\n";

// Passes the triangle through and adds what shared vertices cannot carry: one colour per triangle
// and the corner weights. gBary interpolates to the weights of the first and second vertex, and
// the third is 1 minus both. ElementOffset counts indices, so 12 adds 4 triangles, which keeps the
// colour lookup and the pick number relative to the whole mesh when only a part is drawn.
const char* const kMeshGeometry = R"(#version 330 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec3 posVS[];
in vec3 viewPosVS[];
in vec4 screenPosVS[];
in vec4 normalVS[];
uniform samplerBuffer Tex;
uniform int ElementOffset = 0;
out vec3 gPos;
out vec3 gNormal;
out vec3 gViewPos;
out vec4 gScreenPos;
out vec2 gBary;
flat out vec3 gColor;
flat out uint gPrimitive;
void main() {
  uint prim = uint(gl_PrimitiveIDIn + ElementOffset / 3);
  vec3 color = texelFetch(Tex, int(prim)).rgb;
  vec2 bary[3] = vec2[3](vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 0.0));
  for (int i = 0; i < 3; ++i) {
    gPos = posVS[i];
    gNormal = normalVS[i].xyz;
    gViewPos = viewPosVS[i];
    gScreenPos = screenPosVS[i];
    gBary = bary[i];
    gColor = color;
    gPrimitive = prim;
    gl_Position = gl_in[i].gl_Position;
    EmitVertex();
  }
  EndPrimitive();
}
)";

#define KR_BARYCENTRIC_ENCODING \
  "uvec2 encode_barycentric(vec2 b) {\n" \
  "  return uvec2(clamp(b, 0.0, 1.0) * 16777216.0);\n" \
  "}\n"

// Colours are treated as linear and gamma-encoded at the end, so light is added before the pow: a
// base of 0.5 facing the light gives 0.6, written as about 0.79. The wireframe divides each weight
// by its change per pixel in effect, so its lines keep their screen width at any distance: black
// up to 2 pixels from an edge, fading out by 4, with a darker band to about 20. WireframeWidth
// only switches this on. The highlight comes last and replaces shading and wireframe alike, while
// the pick output is the same either way.
const char* const kMeshFragment = "#version 330 core\n"
"in vec3 gPos;\n"
"in vec3 gNormal;\n"
"in vec3 gViewPos;\n"
"in vec4 gScreenPos;\n"
"in vec2 gBary;\n"
"flat in vec3 gColor;\n"
"flat in uint gPrimitive;\n"
"uniform uint EntityID = 0u;\n"
"uniform uint HighlightStartID;\n"
"uniform uint HighlightEndID;\n"
"uniform vec3 highlight_color;\n"
"uniform float alpha;\n"
"uniform uint WireframeWidth = 0u;\n"
"uniform vec3 backface_color;\n"
"uniform vec3 uLightPosition;\n"
"uniform int use_lighting;\n"
"layout(location = 0) out vec4 outColor;\n"
"layout(location = 1) out uvec4 outPick;\n"
KR_BARYCENTRIC_ENCODING
"void main() {\n"
"  vec3 base = gl_FrontFacing ? gColor : backface_color;\n"
"  vec3 color = pow(base, vec3(1.0 / 2.2));\n"
// A degenerate interpolated normal has no direction to light: it keeps the unlit colour.
"  if (use_lighting != 0 && length(gNormal) > 0.5) {\n"
"    vec3 n = normalize(gNormal);\n"
"    vec3 l = normalize(uLightPosition - gPos);\n"
"    color = pow(vec3(0.1) + base * max(0.0, dot(n, l)), vec3(1.0 / 2.2));\n"
"  }\n"
"  if (WireframeWidth > 0u) {\n"
"    vec3 b = vec3(gBary, 1.0 - gBary.x - gBary.y);\n"
"    vec3 delta = fwidth(b);\n"
"    vec3 inner = smoothstep(20.0 * delta, 21.0 * delta, b);\n"
"    for (int i = 0; i < 3; ++i) if (inner[i] < 0.5) color *= 0.75;\n"
"    vec3 edge = smoothstep(2.0 * delta, 4.0 * delta, b);\n"
"    color *= min(edge.x, min(edge.y, edge.z));\n"
"  }\n"
"  vec4 result = vec4(color, alpha);\n"
"  if (HighlightStartID <= gPrimitive && gPrimitive < HighlightEndID) result = vec4(highlight_color, alpha);\n"
"  outColor = result;\n"
"  outPick = uvec4(EntityID, gPrimitive, encode_barycentric(gBary));\n"
"}\n";

// The geometry stage's input layout has to suit the primitive type that is drawn, and its outputs
// must match the fragment stage's inputs in name and type, or linking fails.
ShaderProgramSource program(ShaderProgramPrimitivType type, const char* geometry,
                            const char* fragment) {
  return {type,
          {{ShaderType::Vertex, kCommonVertex},
           {ShaderType::Geometry, geometry},
           {ShaderType::Fragment, fragment}}};
}

}  // namespace

// Shares its text with the mesh fragment stage, so a shader that includes it encodes weights
// identically.
const char* const kBarycentricEncodingGlsl = KR_BARYCENTRIC_ENCODING;

// The highlight range excludes its end, and both bounds start at 0, so nothing is lit until they
// are set. line_width_highlight_factor also starts at 0 and needs a value before a range is lit.
const ShaderProgramSource kLineProgramSource =
    program(ShaderProgramPrimitivType::Lines, kLineGeometry, kLineFragment);
// alpha has no default in the shader and starts at 0, so it has to be set for the circles to have
// any opacity.
const ShaderProgramSource kCircularHighlightProgramSource =
    program(ShaderProgramPrimitivType::Lines, kCircleGeometry, kCircleFragment);
// Tex is a buffer texture here but a 2D texture in the line program, so the two need different
// kinds of texture bound under the same uniform name.
const ShaderProgramSource kPointProgramSource =
    program(ShaderProgramPrimitivType::Points, kPointGeometry, kPointFragment);
// alpha and use_lighting both start at 0, so without setting them a mesh is unlit and its output
// alpha is 0.
const ShaderProgramSource kMeshProgramSource =
    program(ShaderProgramPrimitivType::Triangles, kMeshGeometry, kMeshFragment);

}  // namespace KestRendering
