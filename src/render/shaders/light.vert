// The per-vertex part of both light programs. Everything per light was worked out on the CPU
// (light_vectors) and arrives in the fixed-function attributes the texture-environment path
// reads too:
//   gl_MultiTexCoord0  the mesh's texture coordinates
//   gl_MultiTexCoord1  the vector to the light in tangent space (not normalised)
//   gl_MultiTexCoord2  the half-angle vector in tangent space (not normalised)
//   gl_MultiTexCoord3  the direction from a picture-throwing light to the vertex, in its frame
//   gl_Color           the light's diffuse colour; a picture-throwing light's per vertex, with
//                      its sharpness at the vertex in alpha
// The mesh's coordinates come as (s, t) pairs, so the fixed pipeline's q is 1 and its projective
// divide changes nothing: reading (s, t) with texture2D samples the maps at the very same points,
// without a divide per fragment.
// ftransform() places every fragment exactly where the fixed pipeline put the ambient pass, so
// the depth test GL_EQUAL finds the surface again.
// Compiled after "#version 110".
varying vec2 surfaceCoord;
varying vec3 toLight;
varying vec3 halfAngle;
varying vec3 pictureCoord;

void main() {
  gl_Position = ftransform();
  surfaceCoord = gl_MultiTexCoord0.st;
  toLight = gl_MultiTexCoord1.xyz;
  halfAngle = gl_MultiTexCoord2.xyz;
  pictureCoord = gl_MultiTexCoord3.xyz;
  gl_FrontColor = gl_Color;
}
