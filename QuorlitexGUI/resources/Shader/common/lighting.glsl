// A surface fragment's colour from its material and net state, and its light.
uniform vec3 frontfaceColor;
uniform vec3 backfaceColor;
uniform vec3 conductorColor;
uniform vec3 sourceColor;
uniform vec3 targetColor;
uniform vec3 pickedColor;
uniform vec3 unassignedColor;
uniform vec3 helperColor;
uniform vec3 virtual_net_color;
uniform vec3 distanceColor;
uniform vec3 ambientColor;
uniform vec3 specularColor;
uniform float shininess;
uniform float lightPosition;
uniform int shading;
vec3 baseColor(vec3 vertexColor, int material, int netState) {
  vec3 c = vertexColor;
  if (material == 1 || netState == 2) c = pickedColor;
  else if (material == 2 || netState == 4) c = sourceColor;
  else if (material == 3 || netState == 6) c = targetColor;
  else if (material == 12) c = 0.5 * sourceColor;
  else if (material == 13) c = 0.5 * targetColor;
  else if (netState == 3) c = helperColor;
  else if (netState == 1) c = virtual_net_color;
  else if (netState == 5) c = distanceColor;
  if (!gl_FrontFacing) c = 0.4 * c + 0.6 * backfaceColor;
  return c;
}
// (diffuse factor, specular term)
vec2 lighting(vec3 viewPosition, vec3 viewNormal, vec3 lightView, int material) {
  vec3 n = normalize(viewNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 l = normalize(lightView - viewPosition);
  float diffuse = 0.25 + 0.75 * max(dot(l, n), 0.0);
  float specular = 0.0;
  if (shading == 1) {
    vec3 h = normalize(l + normalize(-viewPosition));
    specular = pow(max(dot(h, n), 0.0), shininess);
    if (material != 0) specular *= 0.2;
  }
  return vec2(diffuse, specular);
}
