// NV register-combiner programs of the sharpened specular highlight.
//
// With d = N.H from the normal map and the normalisation cube map, the general combiners compute
//   s1 = 2 (max(d, 0)^2 + 0.04 - 0.5), clamped to [-1, 1]      (combiners 0 and 1)
//   s  = 2 (max(s1, 0) - 0.5), clamped to [-1, 1]              (combiner 2)
// so the highlight starts near d = 0.843 and is full at d = 1. These functions only make the
// combiner calls through the entry points in GlCaps; enabling GL_REGISTER_COMBINERS_NV is the
// pass's business. Keeping them apart lets the set-up be checked call by call where the driver
// has no register combiners.
#pragma once

namespace dravik {

struct GlCaps;

// Three general combiners; the final combiner adds texture 3 (the specular map) x s x the
// primary colour, with alpha 1.
void setSpecularCombiners(const GlCaps& caps);

// The highlight factor into alpha, for the two-unit path: with 2 general combiners alpha is
// max(s1, 0), with 3 it is s. The final combiner's RGB inputs are all zero.
void setSpecularAlphaCombiners(const GlCaps& caps, int generalCombiners);

}  // namespace dravik
