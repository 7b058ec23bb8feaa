#version 330 core

layout(location = 0) in vec3 in_Position;
layout(location = 3) in vec3 in_Color;
uniform mat4 model;
uniform mat4 view;
uniform mat4 projWireframe;
out vec3 worldPosition;
out vec3 vertexColor;
void main() {
  vec4 world = model * vec4(in_Position, 1.0);
  worldPosition = world.xyz;
  vertexColor = in_Color;
  gl_Position = projWireframe * view * world;
}
