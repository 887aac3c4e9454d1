/*
 * Loads a model, optionally poses it, and prints its meshes, joints and animations as one JSON
 * document. runModelInfo drives the steps in a fixed order: read, choose an animation, size the
 * pose, animate, then report. The helpers above it only read the model and the pose, so bounds and
 * joint positions reflect whatever posing was done before modelToJson is called. Warnings go to
 * standard error, which keeps standard output to the JSON alone.
 */
#include "tools/info_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "model/math.h"
#include "model/model.h"
#include "model/node_tree.h"
#include "render/debug_views.h"
#include "tools/info_anim.h"
#include "tools/json_values.h"
#include "base/paths.h"

namespace dravik {

namespace {

// No file name means no image was found for this map, which prints as null; an empty archive with
// a file name means the image is a file on disk.
Json sourceToJson(const TextureSource& source) {
  if (source.file.empty()) return nullptr;
  return Json{{"file", source.file},
              {"archive", source.archive.empty() ? Json(nullptr) : Json(source.archive)}};
}

// Where each texture image came from: a file on disk or an archive entry, and the material
// declaration that named them, if one did.
Json textureFilesToJson(const MeshTextureSources& sources) {
  Json j;
  j["material"] = sources.material.empty() ? Json(nullptr) : Json(sources.material);
  j["diffuse"] = sourceToJson(sources.diffuse);
  j["specular"] = sourceToJson(sources.specular);
  j["localNormals"] = sourceToJson(sources.localNormals);
  j["height"] = sourceToJson(sources.height);
  return j;
}

// A mesh's counts and analysis as read and prepared, and its bounds as posed.
Json meshToJson(const PosedMesh& posed) {
  const Mesh& mesh = posed.mesh;
  Json j;
  j["material"] = mesh.header.materialName;
  j["visible"] = mesh.header.visible != 0;
  j["vertexCount"] = mesh.vertexCount;
  j["renderVertexCount"] = mesh.renderVertexCount;
  j["cloneCount"] = mesh.cloneCount;
  j["triangleCount"] = mesh.triangleCount();
  j["weightCount"] = mesh.weightCount();
  j["edgeCount"] = mesh.edgeCount();
  // A triangle1 of -1 marks an edge with no second triangle beside it, so it counts as open.
  j["openEdgeCount"] = std::count_if(mesh.edges.begin(), mesh.edges.end(),
                                     [](const Edge& e) { return e.triangle1 == -1; });
  j["mirroredTriangleCount"] = std::count_if(mesh.triangles.begin(), mesh.triangles.end(),
                                             [](const Triangle& t) { return t.frameAgrees == 0; });
  // What the mesh analyzer marks: corners drawn across a texture seam, vertices the file holds
  // twice, and edges more than two triangles run along.
  int seamCorners = 0, duplicatedVertices = 0;
  // The callback's index is ignored; only the number of calls matters here.
  forEachSeamCorner(mesh, [&](int) { ++seamCorners; });
  forEachDuplicatedVertex(mesh, [&](int) { ++duplicatedVertices; });
  j["seamCornerCount"] = seamCorners;
  j["duplicatedVertexCount"] = duplicatedVertices;
  j["overSharedEdgeCount"] = overSharedEdgeCount(mesh);
  j["textures"] = {{"diffuse", mesh.hasDiffuse != 0},
                   {"specular", mesh.hasSpecular != 0},
                   {"localNormals", mesh.hasLocalNormals != 0},
                   {"height", mesh.hasHeight != 0}};
  j["textureFiles"] = textureFilesToJson(mesh.textureSources);
  // Keeps the loop below inside the posed vertices: a count of 120 with 100 posed vertices gives
  // 100, and a negative count gives 0.
  const int renderCount =
      std::clamp(mesh.renderVertexCount, 0, static_cast<int>(posed.vertices.size()));
  // With no vertex to measure, the bounds are null, not a box at the origin.
  if (renderCount == 0) {
    j["boundsMin"] = nullptr;
    j["boundsMax"] = nullptr;
    return j;
  }
  // Both corners start at the first vertex, not at zero, so the box is not stretched to the
  // origin: x values of 5 and 7 give 5 to 7, not 0 to 7.
  Vec3 lo = posed.vertices[0].position, hi = lo;
  for (int v = 1; v < renderCount; ++v) {
    const Vec3& p = posed.vertices[v].position;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  j["boundsMin"] = jsonVec3(lo);
  j["boundsMax"] = jsonVec3(hi);
  return j;
}

// Name and parent come from the model, position and rotation from the pose, so both arguments must
// belong to the same joint index.
Json jointToJson(const Joint& joint, const JointPose& posed) {
  Json j;
  j["name"] = joint.name;
  j["parent"] = joint.parent;
  j["position"] = jsonVec3(posed.position);
  Json rotation = Json::array();
  for (float r : posed.rotation) rotation.push_back(jsonNumber(r));
  j["rotation"] = rotation;
  return j;
}

Json modelToJson(const Model& model, const ModelPose& pose) {
  Json j;
  j["file"] = model.fileName ? Json(*model.fileName) : Json(nullptr);
  j["meshCount"] = model.meshCount();
  j["jointCount"] = model.jointCount();
  Json meshes = Json::array();
  for (int m = 0; m < model.meshCount(); ++m)
    meshes.push_back(meshToJson(posedMesh(model, &pose, m)));
  j["meshes"] = meshes;
  Json joints = Json::array();
  // Stops at the shorter list: 5 model joints with 3 posed ones print 3 entries, while jointCount
  // still shows the model's own count.
  for (size_t k = 0; k < model.joints.size() && k < pose.joints.size(); ++k)
    joints.push_back(jointToJson(model.joints[k], pose.joints[k]));
  j["joints"] = joints;
  return j;
}

}  // namespace

int runModelInfo(const ModelInfoRequest& request, Log& log) {
  initInverseSqrtTable();
  ModelEnvironment env(log);
  env.basePath = withTrailingSeparator(request.baseDir);
  // No chooser (askYesNo and chooseFile stay empty): missing textures are reported below.
  Model model(env);
  const Result<> loaded = model.readFile(request.modelFile.c_str());
  // A failed read does not end the run. Whatever was read is still reported, and the exit status
  // depends on the mesh count at the end.
  if (!loaded.ok())
    std::cerr << "dravik-info: " << request.modelFile << ": " << loaded.message << "\n";

  for (int m = 0; m < model.meshCount(); ++m) {
    const Mesh& mesh = model.meshes[m];
    // Warns only when all four maps are missing; a mesh with just a height map passes quietly.
    if (!mesh.hasDiffuse && !mesh.hasSpecular && !mesh.hasLocalNormals && !mesh.hasHeight)
      std::cerr << "dravik-info: mesh " << m << " (" << mesh.header.materialName
                << "): no texture found\n";
  }
  if (model.meshCount() == 0)
    std::cerr << "dravik-info: no mesh read from " << request.modelFile << "\n";

  if (request.animName) {
    std::string error;
    // The choice has to be made before animateModel runs below. A name or number that cannot be
    // chosen ends the run here, with no JSON printed.
    if (!chooseNodeAnimation(model, *request.animName, error)) {
      std::cerr << "dravik-info: --anim-name " << *request.animName << ": " << error << "\n";
      return 1;
    }
  }
  // With --anim the joints and vertices below are those of the pose at --time; a glTF model's
  // own animation poses them when --time or --anim-name asks for it.
  ModelPose pose;
  // If neither branch below runs, this is the pose that gets printed.
  fitPose(model, pose);
  if (request.animFile && model.meshCount() > 0) {
    // The result is not needed: on failure the pose stays as fitPose left it, the message is
    // already on standard error, and the report goes on.
    poseWithAnimation(model, pose, *request.animFile, request.time);
  } else if (model.meshCount() > 0 && hasAnimation(model) && (request.timeGiven || request.animName)) {
    // timeGiven is kept apart from the time itself so that an explicit --time 0 poses the model,
    // while a run without --time or --anim-name leaves the pose alone.
    animateModel(model, pose, request.time);
    updateModel(model, pose);
  }

  Json doc = modelToJson(model, pose);
  doc["animation"] = animationToJson(model);
  // These two keys appear only for a model with a node tree; the animation key above is present
  // for every model, null if need be.
  if (model.nodeTree) {
    doc["animations"] = nodeAnimationsToJson(model);
    doc["morphTargets"] = model.nodeTree->morphTargetCount;
    if (model.nodeTree->morphTargetCount > 0)
      std::cerr << "dravik-info: " << model.nodeTree->morphTargetCount
                << " morph targets are not shown\n";
  }
  std::cout << doc.dump(2) << "\n";
  // Missing textures or an unread --anim file do not change the status; only having no mesh does.
  return model.meshCount() > 0 ? 0 : 1;
}

}  // namespace dravik
