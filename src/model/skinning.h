// Skinning: a mesh's read vertices placed by its weights on the joints' current transforms.
//
// Mesh preparation skins the bind pose with it, and the frame update every pose after that.
#pragma once

#include <span>

#include "model/model.h"

namespace dravik {

// Whether every weight of the mesh names one of `jointCount` joints and every read vertex's
// weight range lies inside the mesh's weights. Loading makes it so (a mesh that fails it is not
// drawn); skinMesh relies on it.
bool weightsInside(const Mesh& mesh, int jointCount);

// Places each read vertex with weights at the sum of its weights taken through their joints'
// position and rotation, and copies the result into the vertex's clones. A vertex without
// weights keeps its position; a sum that leaves the float range becomes the origin, so
// the GL never sees an infinity.
void skinMesh(Mesh& mesh, std::span<const Joint> joints);
// The same for the read vertices [begin, end) alone (clipped to the read vertices), so that
// parts of one mesh can be skinned side by side; the parts write nothing in common.
void skinVertices(Mesh& mesh, std::span<const Joint> joints, int begin, int end);

}  // namespace dravik
