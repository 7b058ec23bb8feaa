#version 330 core

// 0 the shape, 1 the handles, 2 the picking pass.
uniform int pickingType;
uniform int pickingIndex;
uniform int selectedIndex;
in vec3 normal;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 pickingColor;

vec3 axisColor(int index, vec3 other) {
  if (index == 1 || index == 4) return vec3(0.8, 0.4, 0.4);
  if (index == 2 || index == 5) return vec3(0.4, 0.8, 0.4);
  if (index == 3 || index == 6) return vec3(0.4, 0.4, 0.8);
  return other;
}

void main() {
  if (pickingType == 2) {
    fragColor = vec4(0.0);
    pickingColor = vec4(1.0, 1.0, intBitsToFloat(pickingIndex), 1.0);
    return;
  }
  pickingColor = vec4(1.0);
  if (pickingType == 0) {
    vec3 color = axisColor(pickingIndex, vec3(0.0));
    if (pickingIndex == 7) color = vec3(0.8, 0.8, 0.4);
    if (pickingIndex == 8) color = vec3(0.6, 0.6, 0.6);
    // The component mode's up arrow (10 + axis) in its axis colour.
    if (pickingIndex >= 10 && pickingIndex <= 12) color = axisColor(pickingIndex - 9, color);
    float alpha = pickingIndex == 8 ? 0.7 : 0.3;
    float lighting = clamp(dot(normalize(normal), -normalize(vec3(1.0, -2.0, -3.0))), 0.0, 1.0) * 0.25 + 0.75;
    fragColor = vec4(lighting * color, alpha);
    return;
  }
  vec3 color = axisColor(pickingIndex, pickingIndex == 8 ? vec3(0.6, 0.6, 0.6) : vec3(0.4, 0.4, 0.4));
  if (pickingIndex == selectedIndex) color += vec3(0.2);
  float lighting = clamp(dot(normalize(normal), normalize(vec3(1.0, -2.0, -3.0))), 0.0, 1.0) * 0.5 + 0.5;
  fragColor = vec4(lighting * color, 1.0);
}
