#version 330 core

uniform int pathId;
out vec4 fragColor;
void main() { fragColor = vec4(intBitsToFloat(pathId), 0.0, 0.0, 1.0); }
