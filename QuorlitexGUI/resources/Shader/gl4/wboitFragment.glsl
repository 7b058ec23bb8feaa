#version 430 core

#include "clipping.glsl"
uniform int globalBrepOffset;  // stencil faces are global ids: the face id plus the draw's offset
#include "shading.glsl"
#include "lighting.glsl"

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
