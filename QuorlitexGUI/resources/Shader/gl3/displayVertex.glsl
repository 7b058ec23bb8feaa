#version 330 core

#include "surfaceVertex.glsl"
