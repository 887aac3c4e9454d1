// The per-vertex part of both light programs. Everything per light was worked out on the CPU
// (light_vectors) and arrives in the fixed-function attributes the texture-environment path
// reads too:
//   gl_MultiTexCoord0  the mesh's texture coordinates
//   gl_MultiTexCoord1  the vector to the light in tangent space (not normalised)
//   gl_MultiTexCoord2  the half-angle vector in tangent space (not normalised)
//   gl_MultiTexCoord3  the direction from a picture-throwing light to the vertex, in its frame
//   gl_Color           the light's diffuse colour; a picture-throwing light's per vertex, with
//                      its sharpness at the vertex in alpha
// The mesh's coordinates are passed whole (q = 1) and read with texture2DProj, as the fixed
// pipeline reads its texture coordinates, so the maps are sampled at the very same points. (q is
// interpolated with perspective like the rest, so it is not exactly 1 everywhere: texture2D at
// (s, t) samples slightly elsewhere and the pictures then differ by more than 2 levels.)
// ftransform() places every fragment exactly where the fixed pipeline put the ambient pass, so
// the depth test GL_EQUAL finds the surface again.
// Compiled after "#version 110".
varying vec4 surfaceCoord;
varying vec3 toLight;
varying vec3 halfAngle;
varying vec3 pictureCoord;

void main() {
  gl_Position = ftransform();
  surfaceCoord = gl_MultiTexCoord0;
  toLight = gl_MultiTexCoord1.xyz;
  halfAngle = gl_MultiTexCoord2.xyz;
  pictureCoord = gl_MultiTexCoord3.xyz;
  gl_FrontColor = gl_Color;
}
