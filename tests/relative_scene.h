// A scene whose every name is relative to its own folder, for the tests that load it from a
// process whose working directory is somewhere else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/tga.h"
#include "scratch_dir.h"
#include "small_models.h"

namespace dravik::test {

// What writeRelativeScene writes, by the names the scene and the model use for it.
struct RelativeScene {
  static constexpr const char* kModel = "models/walker.md5mesh";
  // Named below base/: found only under the relative base path, as data/anims/walk.md5anim.
  static constexpr const char* kAnimation = "base/anims/walk.md5anim";
  static constexpr const char* kAnimationOnDisk = "data/anims/walk.md5anim";
  static constexpr const char* kShader = "models/walker_skin";
  static constexpr const char* kDiffuse = "models/walker_skin_d.tga";
  static constexpr const char* kCameraAnimation = "cams/fly.md5anim";
};

// A 2x2 TGA file of one grey level, 24 bits.
inline std::string greyTga(uint8_t level) {
  const std::vector<uint8_t> pixels(2 * 2 * 3, level);
  const std::vector<uint8_t> file = encodeTga(2, 2, 24, pixels.data());
  return std::string(file.begin(), file.end());
}

// Writes the scene into `folder`: scene.txt (base path data/, one model slot playing its
// animation, one light with a cube map, a camera animation) and every file it names, the twelve
// cube-map faces in data/ included.
inline void writeRelativeScene(const std::filesystem::path& folder) {
  writeFile(folder / "scene.txt",
            "basepath data/\n"
            "numlights 1\nlight 0\nlightpos 0 -40 20\nlight_farradius 500\ncubemap 1\n"
            "nummodels 1\nmodel 0\n"
            "modelname \"" + std::string(RelativeScene::kModel) + "\"\n"
            "modelanim \"" + std::string(RelativeScene::kAnimation) + "\"\n"
            "camanim \"" + std::string(RelativeScene::kCameraAnimation) + "\"\ncampos 0 -30 5\n");

  std::string mesh = triangleOnJointsMd5(3);
  const std::string shader = "shader \"skin\"";
  mesh.replace(mesh.find(shader), shader.size(),
               "shader \"" + std::string(RelativeScene::kShader) + "\"");
  writeFile(folder / RelativeScene::kModel, mesh);
  writeFile(folder / RelativeScene::kDiffuse, greyTga(200));

  writeFile(folder / RelativeScene::kAnimationOnDisk,
            "MD5Version 10\ncommandline \"\"\nnumFrames 2\nnumJoints 3\nframeRate 24\n"
            "numAnimatedComponents 1\nhierarchy {\n"
            "\t\"origin\" -1 0 0\n\t\"arm\" 0 1 0\n\t\"hand\" 1 0 0\n}\n"
            "bounds {\n\t( 0 0 0 ) ( 1 1 1 )\n\t( 0 0 0 ) ( 1 1 1 )\n}\n"
            "baseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n\t( 1 2 3 ) ( 0 0 0 )\n\t( 0 0 1 ) ( 0 0 0 )\n}\n"
            "frame 0 {\n\t1\n}\nframe 1 {\n\t2\n}\n");

  writeFile(folder / RelativeScene::kCameraAnimation,
            "MD5Version 6\ncommandline \"\"\n\nnumchannels 2\n\n"
            "channel 0 {\n\tjoint \"cam\"\n\tattribute \"x\"\n\tstarttime 0\n\tendtime 1\n"
            "\tframerate 2\n\trange 0 1\n\tkeys 2\n\t\t0 10\n}\n\n"
            "channel 1 {\n\tjoint \"cam\"\n\tattribute \"fov\"\n\tstarttime 0\n\tendtime 1\n"
            "\tframerate 2\n\trange 0 1\n\tkeys 2\n\t\t60 70\n}\n");

  for (const char* set : {"normal", "blurred"})
    for (const char* side : {"east", "west", "down", "up", "north", "south"})
      writeFile(folder / "data" / (std::string(set) + "_" + side + ".tga"), greyTga(128));
}

}  // namespace dravik::test
