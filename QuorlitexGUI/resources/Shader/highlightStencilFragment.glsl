#version 330 core

#include "clipping.glsl"
uniform int globalBrepOffset;  // stencil faces are global ids: the face id plus the draw's offset

in vec3 worldPosition;
flat in int face;
void main() {
  if (isCut(worldPosition) || stencilDiscards(face + globalBrepOffset, false)) discard;
}
