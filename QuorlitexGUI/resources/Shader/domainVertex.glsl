#version 330 core

in vec3 in_Position;
in vec3 in_Normal;
uniform mat4 model;
uniform mat4 view;
uniform mat4 proj;
out vec3 normal;
void main() {
  normal = (transpose(inverse(view * model)) * vec4(in_Normal, 1.0)).xyz;
  gl_Position = proj * view * model * vec4(in_Position, 1.0);
}
