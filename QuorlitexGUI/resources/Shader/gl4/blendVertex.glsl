#version 430 core

layout(location = 0) in vec3 in_Position;
out vec2 uv;
void main() {
  uv = (in_Position.xy + 1.0) / 2.0;
  gl_Position = vec4(in_Position, 1.0);
}
