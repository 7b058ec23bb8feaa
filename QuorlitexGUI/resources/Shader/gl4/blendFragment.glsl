#version 430 core

in vec2 uv;
uniform sampler2D texAccumulation;
uniform sampler2D texRevealage;
out vec4 fragColor;
void main() {
  vec4 a = texture(texAccumulation, uv);
  float r = texture(texRevealage, uv).r;
  fragColor = vec4(a.rgb / clamp(a.a, 0.0001, 50000.0), r);
}
