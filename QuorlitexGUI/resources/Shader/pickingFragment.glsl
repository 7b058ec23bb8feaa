#version 330 core

#include "clipping.glsl"

// Picked ids travel as int bits; 1.0 (the clear value) means none.
uniform int globalBrepOffset;
uniform int virtual_net_index;
uniform int picking_index;
in vec3 worldPosition;
flat in int face;
layout(location = 0) out vec4 outPosition;
layout(location = 1) out vec4 outId;
void main() {
  if (isCut(worldPosition) || stencilDiscards(face + globalBrepOffset, false)) discard;
  outPosition = vec4(worldPosition, gl_FrontFacing ? 1.0 : 0.0);
  outId = vec4(intBitsToFloat(face + globalBrepOffset), intBitsToFloat(virtual_net_index),
               intBitsToFloat(picking_index), 1.0);
}
