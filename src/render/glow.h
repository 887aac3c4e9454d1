// The screen-space glow drawn over a finished frame.
//
// The frame is copied into a texture, four slightly shifted copies are summed at 0.45 into a
// 64 x 64 corner (a cheap blur through the mip levels), and that blur, less 0.25, is blended
// half and half over the frame.
#pragma once

namespace dravik {

struct GlCaps;
struct LookupTextures;
struct ViewerState;

// Whether the glow is drawn this frame: switched on, combine and multitexture available, the
// glow textures made, and the render area at most 1024 pixels in both directions.
bool glowApplies(const GlCaps& caps, const ViewerState& state, const LookupTextures& textures);

// Draws the glow over the W x H frame in the back buffer.
void drawGlow(const GlCaps& caps, const LookupTextures& textures, int width, int height);

}  // namespace dravik
