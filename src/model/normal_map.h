// The combined normal texture of a material: tangent-space unit normals in RGB (each component c
// stored as the byte floor(127 c + 128)) and an alpha channel, built from a height map and/or a
// tangent-space normal map, with its own mip chain that keeps the normals unit length.
//
// Pure texel maths, no GL: the mesh keeps the result (Mesh::normalImage) and the renderer's
// render/texture_upload.cpp sends it to the GL.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace dravik {

// Height maps must have 8, 24 or 32 bits per pixel; normal maps 24 or 32.
bool usableHeightMap(const TgaImage& image);
bool usableNormalMap(const TgaImage& image);

// Builds the texels. `heightMap` and `localNormals` may be null (not both); `diffuse` is the
// mesh's diffuse map when it has one (its alpha is used when it has 32 bits), else null.
// The size is the height map's, or the normal map's when there is no height map. False when
// the given maps are unusable (see above) or memory runs out.
bool buildNormalTexture(const TgaImage* heightMap, const TgaImage* localNormals,
                        const TgaImage* diffuse, NormalTexture& out);

// One mip step: max(1, width/2) x max(1, height/2) RGBA texels, each the renormalised sum of a
// 2x2 block of normals (wrapping at the edges) with the mean alpha. Sides should be powers of
// two; an odd last column or row of a larger side is dropped.
std::vector<uint8_t> halveNormalMap(int width, int height, const uint8_t* pixels);

}  // namespace dravik
