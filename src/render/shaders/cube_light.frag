// One cube-map light's whole contribution in one additive pass (blend GL_ONE, GL_ONE): N.L
// times the light's colour, its picture and the diffuse map, the sharp picture weighted by
// the sharpness a interpolated from the vertices and the blurred one by 1 - a, plus the
// sharpened highlight times the specular map.
// Compiled after "#version 110" and light_common.glsl, which declares what both programs read.

uniform samplerCube sharpPicture;    // unit 4
uniform samplerCube blurredPicture;  // unit 5
uniform float sharpPart;             // 1 when the light has the picture, else 0
uniform float blurredPart;
uniform float diffusePart;

void main() {
  vec3 normal = texture2DProj(normalMap, surfaceCoord).rgb;
  float d = dot3(normal, textureCube(normalisation, toLight).rgb);
  // Unit 1: times the vertex colour (the light's diffuse colour); unit 2: times the picture;
  // unit 3: times the diffuse texel, alpha the sharpness. Each picture is its own blend of
  // GL_SRC_ALPHA, GL_ONE.
  vec3 lit = clamp(gl_Color.rgb, 0.0, 1.0) * d;
  vec3 diffuse = texture2DProj(diffuseMap, surfaceCoord).rgb;
  float a = clamp(gl_Color.a, 0.0, 1.0);
  vec3 sharp = diffuse * (textureCube(sharpPicture, pictureCoord).rgb * lit);
  vec3 blurred = diffuse * (textureCube(blurredPicture, pictureCoord).rgb * lit);
  vec3 pictures = sharpPart * blended(sharp, a) + blurredPart * blended(blurred, 1.0 - a);
  gl_FragColor = vec4(diffusePart * pictures + highlight(normal), 0.0);
}
