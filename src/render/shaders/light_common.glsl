// What the two light programs share: the texture-environment arithmetic of the three-unit
// path, stage by stage, so that both paths give the same picture.
//
// The textures are the ones the texture environment reads (the normal map, the normalisation
// cube map, the mesh's maps), so their 8-bit texels come in as they are. Where that path
// stores a result in 8 bits (the framebuffer, between one additive pass and the next, and the
// blend's source colour and factor), toByte() rounds the same way, and blended() multiplies as
// an 8-bit blend unit does.

uniform sampler2D normalMap;         // unit 0
uniform samplerCube normalisation;   // unit 1
uniform sampler2D diffuseMap;        // unit 2
uniform sampler2D specularMap;       // unit 3

// The highlight: light's specular colour in rgb, the threshold in alpha.
uniform vec4 specularColour;
// 1 where the pass adds the highlight, else 0.
uniform float specularPart;
// 1 when the highlight is sharpened twice (the mesh has a diffuse map), else 0.
uniform float sharpenTwice;

varying vec4 surfaceCoord;
varying vec3 toLight;
varying vec3 halfAngle;
varying vec3 pictureCoord;

float toByte(float x) { return floor(clamp(x, 0.0, 1.0) * 255.0 + 0.5) / 255.0; }
vec3 toByte(vec3 x) { return floor(clamp(x, 0.0, 1.0) * 255.0 + 0.5) / 255.0; }

// Source colour times source alpha as the blend GL_SRC_ALPHA, GL_ONE weights it: both in
// bytes, their product p (at most 255 x 255) divided by 255 as (p + p / 256 + 128) / 256 in
// whole numbers, which floats hold exactly at this size.
vec3 blended(vec3 colour, float alpha) {
  vec3 p = floor(clamp(colour, 0.0, 1.0) * 255.0 + 0.5) * floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
  return floor((p + floor(p / 256.0) + 128.0) / 256.0) / 255.0;
}

// GL_DOT3_RGBA: 4 ((a - 0.5) . (b - 0.5)), clamped to [0, 1].
float dot3(vec3 a, vec3 b) { return clamp(4.0 * dot(a - 0.5, b - 0.5), 0.0, 1.0); }

// GL_SUBTRACT with GL_ALPHA_SCALE 4: clamp(4 (a - threshold)).
float sharpen(float a, float threshold) { return clamp(4.0 * (a - threshold), 0.0, 1.0); }

// The sharpened highlight times the specular map and the light's specular colour, as the
// blend GL_SRC_ALPHA, GL_ONE adds it: source colour and factor in 8 bits.
vec3 highlight(vec3 normal) {
  vec3 h = textureCube(normalisation, halfAngle).rgb;
  float threshold = specularColour.a;
  float a = sharpen(dot3(normal, h), threshold);
  a = mix(a, sharpen(a, threshold), sharpenTwice);
  vec3 colour = texture2DProj(specularMap, surfaceCoord).rgb * clamp(specularColour.rgb, 0.0, 1.0);
  return specularPart * blended(colour, a);
}
