#version 330 core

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
uniform int globalBrepOffset;  // stencil faces are global ids: the face id plus the draw's offset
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

uniform int domainType;
uniform int domainExclude;
uniform vec3 domainParameter1;
uniform vec3 domainParameter2;
vec3 dimByDomain(vec3 color, vec3 p) {
  bool inside = false;
  if (domainType == 1) inside = distance(p, domainParameter1) <= domainParameter2.x;
  else if (domainType == 2)
    inside = all(greaterThanEqual(p, min(domainParameter1, domainParameter2))) &&
             all(lessThanEqual(p, max(domainParameter1, domainParameter2)));
  else return color;
  bool marked = domainExclude == 0 ? !inside : inside;
  return marked ? color * 0.2 + 0.8 : color;
}

uniform float gammaCorrection;
vec3 gamma(vec3 c) { return pow(max(c, vec3(0.0)), vec3(1.0 / gammaCorrection)); }

in vec3 worldPosition;
flat in int face;
uniform sampler2D texDepth;
uniform float texWidth;
uniform float texHeight;
out vec4 fragColor;
void main() {
  if (isCut(worldPosition) || stencilDiscards(face + globalBrepOffset, false)) discard;
  float d = texture(texDepth, gl_FragCoord.xy / vec2(texWidth, texHeight)).r;
  if (d == 0.0 || d < gl_FragCoord.z) discard;
  fragColor = vec4(gamma(dimByDomain(vec3(0.1), worldPosition)), 1.0);
}
