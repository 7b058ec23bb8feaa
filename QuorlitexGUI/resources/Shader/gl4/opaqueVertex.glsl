#version 430 core

#include "surfaceVertex.glsl"
