// One point light's whole contribution in one additive pass (blend GL_ONE, GL_ONE): N.L from
// the normal map times the light's diffuse colour and the diffuse map, plus the sharpened
// highlight times the specular map.
// Compiled after "#version 110" and light_common.glsl, which declares what both programs read.

uniform float diffusePart;  // 1 where the pass adds the diffuse part, else 0

void main() {
  vec3 normal = texture2DProj(normalMap, surfaceCoord).rgb;
  float d = dot3(normal, textureCube(normalisation, toLight).rgb);
  // Unit 1: times the primary colour, the light's diffuse colour; unit 2: times the diffuse
  // texel. The framebuffer's own rounding stores it in 8 bits, as it does on that path; the
  // highlight adds a whole number of levels to it.
  vec3 lit = texture2DProj(diffuseMap, surfaceCoord).rgb * (clamp(gl_Color.rgb, 0.0, 1.0) * d);
  gl_FragColor = vec4(diffusePart * lit + highlight(normal), 0.0);
}
