/*
 * Makes textures from mesh images on demand and tracks which of them the table must delete. A
 * frame calls meshTextures, which finds the model by address, compares its serial, and uploads
 * only meshes whose image stamp differs from the recorded one. Names lent by a caller sit in the
 * same slots, with a flag that keeps deleteEntry from deleting them. The release functions note
 * whether anything was deleted and call settleDeletedTextures once at the end, not once per
 * texture.
 */
#include "render/gl_resources.h"

#include <GL/gl.h>

#include <algorithm>
#include <optional>
#include <set>

#include "model/model.h"
#include "render/gl_caps.h"
#include "render/texture_upload.h"

namespace dravik {

namespace {

// The mesh's textures made from the images it holds now, as the loader used to make them: a
// colour map for each of the diffuse and specular images, the normal texels with their own
// mip chain.
MeshTextures uploadMeshImages(const Mesh& mesh) {
  MeshTextures names;
  if (mesh.hasDiffuse && !mesh.diffuseImage.empty())
    names.diffuse = uploadColorTexture(mesh.diffuseImage);
  if (mesh.hasSpecular && !mesh.specularImage.empty())
    names.specular = uploadColorTexture(mesh.specularImage);
  // Height maps and ready-made local normals both end up as normalImage texels, so either flag
  // leads to the same upload.
  if ((mesh.hasHeight || mesh.hasLocalNormals) && !mesh.normalImage.texels.empty())
    names.normal = uploadNormalTexture(mesh.normalImage);
  return names;
}

// Uploads bind what they make on the active unit: the frame finds the binding it left.
class KeepTextureBinding {
 public:
  KeepTextureBinding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_); }
  ~KeepTextureBinding() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved_)); }

 private:
  GLint saved_ = 0;
};

}  // namespace

bool GlResources::deleteEntry(MeshEntry& entry) {
  bool deleted = false;
  if (!entry.lent) {
    deleted |= deleteTexture(entry.names.diffuse);
    deleted |= deleteTexture(entry.names.normal);
    deleted |= deleteTexture(entry.names.specular);
  }
  // Clears the stamp and the lent flag as well, so a slot that held a caller's names goes back to
  // table-made textures; the caller's names are dropped here, not deleted.
  entry = MeshEntry{};
  return deleted;
}

bool GlResources::deleteModelEntry(ModelEntry& entry) {
  bool deleted = false;
  for (MeshEntry& mesh : entry.meshes) deleted |= deleteEntry(mesh);
  entry.meshes.clear();
  entry.names.clear();
  return deleted;
}

const std::vector<MeshTextures>& GlResources::meshTextures(const Model& model) {
  // Adds an empty entry on first sight. The reference returned below points into this entry, so it
  // lasts only until the model is released or the table is emptied.
  ModelEntry& entry = models_[&model];
  bool deleted = false;
  // Another model at a gone one's address: nothing of the old one's is this one's.
  if (entry.serial != model.serial()) {
    deleted |= deleteModelEntry(entry);
    entry.serial = model.serial();
  }
  const size_t count = model.meshes.size();
  // Meshes the model no longer has (a reload with fewer) take their textures with them.
  for (size_t m = count; m < entry.meshes.size(); ++m) deleted |= deleteEntry(entry.meshes[m]);
  // Shrinking must come after the deletions above, or the surplus names would be lost while their
  // textures lived on. Growing adds slots with stamp 0 and no names.
  entry.meshes.resize(count);
  entry.names.resize(count);
  std::optional<KeepTextureBinding> binding;
  for (size_t m = 0; m < count; ++m) {
    MeshEntry& mesh = entry.meshes[m];
    const uint64_t stamp = model.meshes[m].imageStamp;
    // With 5 recorded, a mesh stamp of 5 skips the upload, while 6 deletes the old textures and
    // makes new ones. Lent slots pass the same test.
    if (mesh.stamp == stamp) continue;
    deleted |= deleteEntry(mesh);
    mesh.stamp = stamp;
    // Saved just before the first upload and restored on return, so a call with nothing to upload
    // neither queries nor changes the binding.
    if (!binding) binding.emplace();
    mesh.names = uploadMeshImages(model.meshes[m]);
    entry.names[m] = mesh.names;
  }
  if (deleted) settleDeletedTextures();
  return entry.names;
}

void GlResources::useMeshTextures(const Model& model, int mesh, MeshTextures names) {
  if (mesh < 0 || static_cast<size_t>(mesh) >= model.meshes.size()) return;
  // Brings the entry up to date first, so that the serial matches and the slot for this mesh
  // exists; the indexing below relies on it.
  meshTextures(model);
  ModelEntry& entry = models_[&model];
  MeshEntry& slot = entry.meshes[mesh];
  if (deleteEntry(slot)) settleDeletedTextures();
  // Recording the current stamp makes the next meshTextures call skip this mesh and leave the lent
  // names in place.
  slot.stamp = model.meshes[mesh].imageStamp;
  slot.lent = true;
  slot.names = names;
  entry.names[mesh] = names;
}

void GlResources::releaseModel(const Model* model) {
  const auto found = models_.find(model);
  if (found == models_.end()) return;
  const bool deleted = deleteModelEntry(found->second);
  models_.erase(found);
  if (deleted) settleDeletedTextures();
}

void GlResources::releaseModelsExcept(std::span<const Model* const> kept) {
  bool deleted = false;
  for (auto it = models_.begin(); it != models_.end();) {
    if (std::find(kept.begin(), kept.end(), it->first) != kept.end()) {
      ++it;
      continue;
    }
    deleted |= deleteModelEntry(it->second);
    // erase returns the following entry, so the loop goes on without using the removed iterator.
    it = models_.erase(it);
  }
  if (deleted) settleDeletedTextures();
}

void GlResources::makeLookupTextures(const GlCaps& caps, Log& log) {
  lookup.normalisationCubeMap = makeNormalisationCubeMap(caps);
  makeGlowTextures(caps, lookup);
  makeLightPrograms(caps, programs, log);
}

void GlResources::loadLightCubeMaps(const GlCaps& caps, const SceneSettings& scene,
                                    Platform& platform, Log& log, const ArchiveSet* archives) {
  // The qualifier is needed because this method hides the free function of the same name.
  const LightCubeMaps loaded = dravik::loadLightCubeMaps(caps, scene, platform, log, archives);
  // When neither picture was loaded, the cube maps already held stay in use. If just one was, both
  // old ones still go and the other name becomes 0.
  if (loaded.sharp == 0 && loaded.blurred == 0) return;
  for (unsigned* old : {&lightCubes.sharp, &lightCubes.blurred}) deleteTexture(*old);
  lightCubes = loaded;
}

void GlResources::release(const GlCaps& caps) {
  deleteOverlayFont(font);
  // A name may sit in more than one place (a test handing one texture to two roles): each goes
  // once.
  std::set<unsigned> names;
  for (unsigned* name : {&lookup.normalisationCubeMap, &lookup.glowFrame, &lookup.glowBlur,
                         &lightCubes.sharp, &lightCubes.blurred}) {
    // If two roles both hold name 7, the set keeps a single 7, and both fields are zeroed.
    if (*name != 0) names.insert(*name);
    *name = 0;
  }
  for (unsigned name : names) {
    unsigned doomed = name;
    deleteTexture(doomed);
  }
  bool deleted = !names.empty();
  for (auto& [model, entry] : models_) deleted |= deleteModelEntry(entry);
  models_.clear();
  releaseLightPrograms(caps, programs);
  if (deleted) settleDeletedTextures();
}

void GlResources::forget() {
  font.reset();
  lookup = {};
  lightCubes = {};
  programs = {};
  models_.clear();
}

// Does not merge duplicates: a name held in two roles is listed twice.
std::vector<unsigned> GlResources::ownedTextureNames() const {
  std::vector<unsigned> names;
  for (unsigned name : {lookup.normalisationCubeMap, lookup.glowFrame, lookup.glowBlur,
                        lightCubes.sharp, lightCubes.blurred})
    if (name != 0) names.push_back(name);
  if (font && font->texture.texture != 0) names.push_back(font->texture.texture);
  for (const auto& [model, entry] : models_)
    for (const MeshEntry& mesh : entry.meshes)
      if (!mesh.lent)
        for (unsigned name : {mesh.names.diffuse, mesh.names.normal, mesh.names.specular})
          if (name != 0) names.push_back(name);
  return names;
}

}  // namespace dravik
