// The domain's dimming and the gamma correction of a fragment's colour.
uniform int domainType;
uniform int domainExclude;
uniform vec3 domainParameter1;
uniform vec3 domainParameter2;
vec3 dimByDomain(vec3 color, vec3 p) {
  bool inside = false;
  if (domainType == 1) inside = distance(p, domainParameter1) <= domainParameter2.x;
  else if (domainType == 2)
    inside = all(greaterThanEqual(p, min(domainParameter1, domainParameter2))) &&
             all(lessThanEqual(p, max(domainParameter1, domainParameter2)));
  else return color;
  bool marked = domainExclude == 0 ? !inside : inside;
  return marked ? color * 0.2 + 0.8 : color;
}

uniform float gammaCorrection;
vec3 gamma(vec3 c) { return pow(max(c, vec3(0.0)), vec3(1.0 / gammaCorrection)); }
