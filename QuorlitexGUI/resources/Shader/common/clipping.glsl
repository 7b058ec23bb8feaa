// Cutting planes and the path stencil: whether a fragment is removed.
uniform vec4 cutting_plane_normals_and_slice_positions[3];
bool isCut(vec3 p) {
  for (int i = 0; i < 3; ++i) {
    vec4 c = cutting_plane_normals_and_slice_positions[i];
    if (dot(p, c.xyz) > c.w) return true;
  }
  return false;
}

uniform int stencilUse;
uniform int stencilComponent;
uniform sampler2D stencilNearDepth;
uniform sampler2D stencilFarDepth;
uniform float width;
uniform float height;
uniform int stencilFaceCount;
uniform int stencilFaces[128];
// True when the path stencil removes this fragment.
bool stencilDiscards(int face, bool alwaysDiscardFar) {
  if (stencilUse != 1 || stencilComponent != 1) return false;
  vec2 uv = gl_FragCoord.xy / vec2(width, height);
  float nearDepth = texture(stencilNearDepth, uv).r;
  if (nearDepth != 1.0 && gl_FragCoord.z < nearDepth) return true;
  float farDepth = texture(stencilFarDepth, uv).r;
  if (farDepth != 0.0 && gl_FragCoord.z < farDepth) {
    if (alwaysDiscardFar || !gl_FrontFacing) return true;
    for (int i = 0; i < stencilFaceCount && i < 128; ++i)
      if (stencilFaces[i] == face) return false;
    return true;
  }
  return false;
}
