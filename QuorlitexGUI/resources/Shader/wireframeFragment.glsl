#version 330 core

#include "clipping.glsl"
#include "shading.glsl"

in vec3 worldPosition;
in vec3 vertexColor;
uniform int useColors;
uniform vec3 uniformColor;
out vec4 fragColor;
void main() {
  if (useColors != 3 && isCut(worldPosition)) discard;
  if (stencilDiscards(-1, true)) discard;
  vec3 c = vec3(0.2);
  if (useColors == 2) c = uniformColor;
  else if (useColors == 1 || useColors == 3) c = vertexColor;
  fragColor = vec4(gamma(dimByDomain(c, worldPosition)), 1.0);
}
