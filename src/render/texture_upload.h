// Texture upload and deletion of the images a model keeps, for the renderer's table of GL objects
// (render/gl_resources.h).
//
// Everything here needs a current GL context. Images come from the TGA reader and the normal
// texture from normal_map.h; they are read and built without GL.
#pragma once

#include "model/model.h"
#include "model/normal_map.h"

namespace dravik {

// A new mip-mapped texture of a diffuse or specular map (linear, linear-mipmap-linear). 24- and
// 32-bit images become RGB and RGBA, 8-bit grey images luminance; an image of any other depth
// gets a texture name but no image. Returns the texture name.
unsigned uploadColorTexture(const TgaImage& image);

// A new texture of the normal texels with its own mip chain made by halveNormalMap, down to
// 1 x 1. Returns the texture name.
unsigned uploadNormalTexture(const NormalTexture& normals);

// Deletes the texture when it has a name, and sets the name to 0. True when one was deleted.
bool deleteTexture(unsigned& texture);

// Call after deleting textures: waits for the frames the GL still has in flight. A software
// GL keeps a deleted texture's storage for as long as queued frames may sample it, and frees
// it in batches frames later; a user reloading models then saw the process swell by hundreds
// of megabytes. Waiting here, once per unload, hands the storage back at once.
void settleDeletedTextures();

}  // namespace dravik
