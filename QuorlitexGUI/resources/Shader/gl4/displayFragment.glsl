#version 430 core

in vec2 uv;
uniform sampler2D texWBOIT;
uniform sampler2D texDepth;
out vec4 fragColor;
void main() {
  fragColor = texture(texWBOIT, uv);
  gl_FragDepth = texture(texDepth, uv).r;
}
