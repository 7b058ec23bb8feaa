// The surface programs' vertex stage: positions, normals and colours in world and view space.
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 3) in vec3 in_Color;
layout(location = 4) in int in_Face;
layout(location = 5) in int in_Material;
layout(location = 6) in int in_Picking;
uniform mat4 model;
uniform mat4 view;
uniform mat4 proj;
uniform float lightPosition;
out vec3 worldPosition;
out vec3 viewPosition;
out vec3 viewNormal;
out vec3 lightView;
out vec3 vertexColor;
flat out int face;
flat out int material;  // picking material (selection and nets)
flat out int vertexMaterial;  // 0 conductive, else insulating or unassigned
void main() {
  vec4 world = model * vec4(in_Position, 1.0);
  vec4 eye = view * world;
  worldPosition = world.xyz;
  viewPosition = eye.xyz;
  viewNormal = transpose(inverse(mat3(view * model))) * in_Normal;
  lightView = (view * vec4(vec3(lightPosition), 1.0)).xyz;
  vertexColor = in_Color;
  face = in_Face;
  material = in_Picking;
  vertexMaterial = in_Material;
  gl_Position = proj * eye;
}
