#version 430 core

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

uniform vec3 frontfaceColor;
uniform vec3 backfaceColor;
uniform vec3 conductorColor;
uniform vec3 sourceColor;
uniform vec3 targetColor;
uniform vec3 pickedColor;
uniform vec3 unassignedColor;
uniform vec3 helperColor;
uniform vec3 virtual_net_color;
uniform vec3 distanceColor;
uniform vec3 ambientColor;
uniform vec3 specularColor;
uniform float shininess;
uniform float lightPosition;
uniform int shading;
vec3 baseColor(vec3 vertexColor, int material, int netState) {
  vec3 c = vertexColor;
  if (material == 1 || netState == 2) c = pickedColor;
  else if (material == 2 || netState == 4) c = sourceColor;
  else if (material == 3 || netState == 6) c = targetColor;
  else if (material == 12) c = 0.5 * sourceColor;
  else if (material == 13) c = 0.5 * targetColor;
  else if (netState == 3) c = helperColor;
  else if (netState == 1) c = virtual_net_color;
  else if (netState == 5) c = distanceColor;
  if (!gl_FrontFacing) c = 0.4 * c + 0.6 * backfaceColor;
  return c;
}
// (diffuse factor, specular term)
vec2 lighting(vec3 viewPosition, vec3 viewNormal, vec3 lightView, int material) {
  vec3 n = normalize(viewNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 l = normalize(lightView - viewPosition);
  float diffuse = 0.25 + 0.75 * max(dot(l, n), 0.0);
  float specular = 0.0;
  if (shading == 1) {
    vec3 h = normalize(l + normalize(-viewPosition));
    specular = pow(max(dot(h, n), 0.0), shininess);
    if (material != 0) specular *= 0.2;
  }
  return vec2(diffuse, specular);
}

in vec3 worldPosition;
in vec3 viewPosition;
in vec3 viewNormal;
in vec3 lightView;
in vec3 vertexColor;
flat in int face;
flat in int material;
flat in int vertexMaterial;
// Colour state of what is drawn: 0 the object's own colour, 1 virtual net, 2 picked,
// 3 helper, 4 source, 5 distance, 6 target.
uniform int virtual_net_state;

uniform float alpha;
uniform sampler2D texDepth;
uniform mat4 proj;
layout(location = 0) out vec4 accumulation;
layout(location = 1) out vec4 revealage;  // alpha in every channel: blended by its alpha
void main() {
  if (isCut(worldPosition) || stencilDiscards(face + globalBrepOffset, false)) discard;
  vec3 c = baseColor(vertexColor, material, virtual_net_state);
  vec2 light = lighting(viewPosition, viewNormal, lightView, vertexMaterial);
  vec3 rgb = 3.0 * ambientColor + light.x * c + light.y * specularColor;
  rgb = gamma(dimByDomain(rgb, worldPosition));
  float z = abs(viewPosition.z);
  float w = (alpha + 0.01) * clamp(0.30 / (0.00001 + pow(z / 200.0, 4.0)), 0.01, 3000.0);
  vec4 clip = proj * vec4(viewPosition, 1.0);
  float d = texture(texDepth, (clip.xy / clip.w) * 0.5 + 0.5).r;
  float linearDepth = 0.01 + 10000.0 * d;
  if (abs(viewPosition.z + linearDepth) < 0.1) w *= 10.0 * alpha;
  accumulation = vec4(rgb * alpha, alpha) * w;
  revealage = vec4(alpha);
}
