#version 330 core

#include "clipping.glsl"
uniform int globalBrepOffset;  // stencil faces are global ids: the face id plus the draw's offset
#include "shading.glsl"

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
