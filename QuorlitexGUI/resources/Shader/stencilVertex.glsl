#version 330 core

in vec3 in_Position;
uniform mat4 proj;
uniform mat4 view;
uniform mat4 model;
void main() { gl_Position = proj * view * model * vec4(in_Position, 1.0); }
