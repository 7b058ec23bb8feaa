#version 330 core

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
out vec4 fragColor;
void main() {
  if (isCut(worldPosition) || stencilDiscards(face + globalBrepOffset, false)) discard;
  vec3 c = baseColor(vertexColor, material, virtual_net_state);
  vec2 light = lighting(viewPosition, viewNormal, lightView, vertexMaterial);
  vec3 rgb = ambientColor + light.x * c + light.y * specularColor;
  fragColor = vec4(gamma(dimByDomain(rgb, worldPosition)), alpha);
}
