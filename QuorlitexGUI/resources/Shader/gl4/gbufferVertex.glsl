#version 430 core

layout(location = 0) in vec3 in_Position;
layout(location = 4) in int in_Face;
uniform mat4 model;
uniform mat4 view;
uniform mat4 proj;
out vec3 worldPosition;
flat out int face;
void main() {
  vec4 world = model * vec4(in_Position, 1.0);
  worldPosition = world.xyz;
  face = in_Face;
  gl_Position = proj * view * world;
}
