// The renderer's table of GL objects: every texture, display list and program the program makes
// is created, looked up and deleted here, and nowhere else.
//
//   mesh textures    per model and mesh, uploaded from the images the mesh keeps (diffuse,
//                    specular, normal texels) the first time a frame meets them, and again when
//                    the mesh's image stamp changed; deleted when the model goes
//   light cube maps  the sharp and blurred pictures of data/, made once for every cube-map light
//   lookup textures  the normalisation cube map and the glow's two targets
//   overlay font     its display lists and glyph texture
//   light programs   the shader path's programs
//
// Every call that makes or deletes something needs the GL context current; release() deletes
// everything, and the owner calls it before the context goes. The destructor makes no GL call:
// what is still held then is forgotten.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "render/light_programs.h"
#include "render/lookup_textures.h"
#include "render/overlay.h"

namespace dravik {

class ArchiveSet;
class Log;
class Model;
class Platform;
struct GlCaps;
struct SceneSettings;

// The texture names one mesh is drawn with (0: none).
struct MeshTextures {
  unsigned diffuse = 0;
  unsigned normal = 0;
  unsigned specular = 0;
};

class GlResources {
 public:
  GlResources() = default;
  ~GlResources() = default;
  GlResources(const GlResources&) = delete;
  GlResources& operator=(const GlResources&) = delete;

  // The textures of each of the model's meshes, index for index. A mesh met for the first time,
  // or whose images changed since (Mesh::imageStamp), has its textures made from its images now;
  // textures of images the mesh no longer holds are deleted. Needs the context current.
  const std::vector<MeshTextures>& meshTextures(const Model& model);

  // Has mesh `mesh` of `model` drawn with names the caller made and keeps (tests, tools that
  // make their own pictures): the table neither replaces nor deletes them, until the mesh's
  // images change.
  void useMeshTextures(const Model& model, int mesh, MeshTextures names);

  // Deletes the textures made for `model` (unloaded or gone; the pointer is only compared), then
  // waits for the GL (settleDeletedTextures).
  void releaseModel(const Model* model);
  // Deletes the textures of every model not in `kept`, the same way.
  void releaseModelsExcept(std::span<const Model* const> kept);

  // The normalisation cube map and the glow textures, each under its capability condition, and
  // the shader path's programs where the GL offers them.
  void makeLookupTextures(const GlCaps& caps, Log& log);
  // Reads the light cube maps (see loadLightCubeMaps in lookup_textures.h) when the scene has a
  // light that wants them.
  void loadLightCubeMaps(const GlCaps& caps, const SceneSettings& scene, Platform& platform,
                         Log& log, const ArchiveSet* archives = nullptr);

  // Deletes every object of the table (the context must be current) and forgets the names.
  void release(const GlCaps& caps);

  // Forgets every object without a GL call (the context is gone with them).
  void forget();

  // Every texture name the table made and still holds (not the ones a caller lent it).
  std::vector<unsigned> ownedTextureNames() const;
  // The number of models the table holds textures or lent names for.
  size_t modelCount() const { return models_.size(); }

  LookupTextures lookup;
  LightCubeMaps lightCubes;
  LightPrograms programs;
  // The overlay's font, made at start-up; none: the frame has no text.
  std::unique_ptr<OverlayFont> font;

 private:
  struct MeshEntry {
    uint64_t stamp = 0;  // the mesh's imageStamp the names were made (or lent) for
    bool lent = false;   // names a caller keeps
    MeshTextures names;
  };
  struct ModelEntry {
    uint64_t serial = 0;  // the Model::serial of the model at this address
    std::vector<MeshEntry> meshes;
    std::vector<MeshTextures> names;  // what meshTextures hands out, kept beside the entries
  };

  // Deletes the names of `entry` that the table made; true when any was deleted.
  static bool deleteEntry(MeshEntry& entry);
  static bool deleteModelEntry(ModelEntry& entry);

  std::unordered_map<const Model*, ModelEntry> models_;
};

}  // namespace dravik
