// The demo scene the project ships instead of third-party content.
//
// Writes into a folder: an animated MD5 (version 10) character with diffuse, height and specular
// maps and its walk animation, a floor model, the twelve light cube-map images in data/, and a
// scene.txt with two coloured lights (one carried by the character's left arm, one projecting
// the cube map) and the two model slots.
#pragma once

#include <string>

#include "base/result.h"

namespace dravik {

// Files written below `folder` (paths relative to it).
inline constexpr const char* kDemoCharacterMesh = "models/demo/dravling.md5mesh";
inline constexpr const char* kDemoCharacterAnim = "models/demo/dravling_walk.md5anim";
inline constexpr const char* kDemoFloorMesh = "models/demo/floor.md5mesh";

// Writes the whole scene; writeFailed, with the message, when a file cannot be written.
Result<> writeDemoScene(const std::string& folder);

}  // namespace dravik
