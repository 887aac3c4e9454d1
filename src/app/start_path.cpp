/*
 * Decides from the command line what to open, and prepares a scene and camera for a lone model.
 * planStart only inspects the file system; a failure comes back as a plan of kind Error carrying
 * the user's text. For a single model without --base it asks findModelBase, which reads the mesh's
 * material names and climbs the folders above it. buildModelScene then turns the plan into a
 * scene, and once the model is loaded frameModel sets the camera and the first light from its
 * bounds.
 */
#include "app/start_path.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "base/paths.h"

namespace dravik {

namespace fs = std::filesystem;

namespace {

// The result keeps its dot, and is empty for a name without an extension. The cast matters because
// tolower is undefined for negative char values.
std::string lowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Starts from a fresh plan, so nothing planStart had already filled in is carried into an error.
StartPlan failure(std::string text) {
  StartPlan plan;
  plan.kind = StartPlan::Error;
  plan.error = std::move(text);
  return plan;
}

// Works on the text of the name: "a/../b" becomes "b" without following links, and the file need
// not exist.
std::string absoluteName(const fs::path& path) {
  std::error_code ignored;
  return fs::absolute(path, ignored).lexically_normal().string();
}

const char* kHowToOpen =
    "Give a scene folder, a scene.txt, a model file (.md5mesh, .obj, .ase, .lwo, .gltf, .glb), an .md5anim "
    "beside its mesh or a game folder's .pk4.";

// Calls `found` with each material name of an MD5 mesh file (its "shader" strings) in file
// order until it returns true. Reads the file in large pieces; a name that starts near the end
// of a piece is read with the next one.
void forEachShaderName(const std::string& file,
                       const std::function<bool(const std::string&)>& found) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return;
  constexpr size_t kPiece = 1 << 20, kOverlap = 1100;  // a name is well under 1 KB
  std::vector<char> piece(kPiece);
  std::string text;
  bool done = false;
  while (!done) {
    const size_t n = std::fread(piece.data(), 1, kPiece, in);
    const bool last = n < kPiece;
    text.append(piece.data(), n);
    // A match in the last 1100 bytes may have its name cut off, so it waits for the next round. A
    // full first piece of 1048576 bytes is searched up to 1047476. The last piece is searched to
    // its end.
    const size_t safe = last ? text.size() : text.size() - std::min(text.size(), kOverlap);
    for (size_t at = text.find("shader"); !done && at < safe; at = text.find("shader", at + 6)) {
      const size_t open = text.find_first_not_of(" \t", at + 6);
      // At least one blank must stand between the word and the opening quote, so longer words such
      // as "shaders" are passed over.
      if (open == std::string::npos || open == at + 6 || text[open] != '"') continue;
      const size_t close = text.find_first_of("\"\n", open + 1);
      // The name must close on its own line and must not be empty.
      if (close == std::string::npos || text[close] != '"' || close == open + 1) continue;
      done = found(text.substr(open + 1, close - open - 1));
    }
    if (last) break;
    // Drops exactly the part already searched, so each match is seen once and the kept tail joins
    // up with the next piece.
    text.erase(0, safe);
  }
  std::fclose(in);
}

// Whether the folder part of a material name exists under `base` (ignoring case, as the files'
// names are read).
bool materialFolderUnder(const fs::path& base, const std::string& material) {
  // Only the folder is looked for, so "models/demo/skin" asks for models/demo and the material
  // itself may be missing. A name without a folder could match anywhere, so it counts as no match.
  const fs::path folder = fs::path(archiveEntryName(material)).parent_path();
  if (folder.empty()) return false;
  std::error_code error;
  const std::string found = resolvePath((base / folder).string());
  return !found.empty() && fs::is_directory(found, error);
}

}  // namespace

ModelBase findModelBase(const std::string& modelFile) {
  const fs::path own = fs::path(modelFile).parent_path();
  ModelBase result{withTrailingSeparator(own.string()), false};
  if (lowerExtension(modelFile) != ".md5mesh") return result;
  // The first material that fits at any level decides, and reading stops there. For
  // /g/models/demo/a.md5mesh with "models/demo/skin", /g/models/demo and /g/models fail, then /g
  // holds models/demo and the base becomes "/g/".
  forEachShaderName(modelFile, [&](const std::string& material) {
    for (fs::path folder = own; !folder.empty(); folder = folder.parent_path()) {
      if (materialFolderUnder(folder, material)) {
        result = {withTrailingSeparator(folder.string()), true};
        return true;
      }
      // The parent of the root is the root itself, so without this test the climb would not end. A
      // relative path ends by becoming empty instead.
      if (folder == folder.root_path()) break;
    }
    return false;
  });
  return result;
}

std::string userStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  fs::path folder;
  // Only an absolute path counts; an unset, empty or relative value falls through to HOME, which
  // is held to the same rule.
  if (state && state[0] == '/') {
    folder = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    folder = fs::path(home) / ".local" / "state";
  } else {
    return {};
  }
  folder /= "dravik";
  std::error_code error;
  fs::create_directories(folder, error);
  // The error code decides, because create_directories also returns false when the folder already
  // exists.
  return error ? std::string() : folder.string();
}

// Judges by the name alone; planStart checks separately that it is a regular file.
bool isModelFile(const std::string& path) {
  const std::string ext = lowerExtension(path);
  return ext == ".md5mesh" || ext == ".obj" || ext == ".ase" || ext == ".lwo" || ext == ".gltf" ||
         ext == ".glb";
}

StartPlan planStart(const StartOptions& options) {
  if (options.path.empty()) {
    // Without a path there is no model for these options to apply to, so they are refused rather
    // than ignored.
    if (!options.animation.empty() || !options.basePath.empty())
      return failure("--anim and --base need a model file.\n" + std::string(kHowToOpen));
    // The default plan is the working folder's scene.
    return {};
  }
  std::error_code error;
  const fs::path path(options.path);
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return failure("Cannot find " + options.path + ".");

  StartPlan plan;
  const std::string extension = lowerExtension(options.path);
  // An animation opens the mesh it belongs to: the one of its own name beside it.
  std::string modelPath = options.path, animationPath = options.animation;
  // A folder whose name ends in .md5anim is still treated as a folder.
  if (extension == ".md5anim" && !fs::is_directory(status)) {
    if (!options.animation.empty())
      return failure("--anim needs a model file; " + options.path + " is an animation.");
    const std::string mesh = path.stem().string() + ".md5mesh";
    const std::string found = resolvePath((path.parent_path() / mesh).string());
    if (found.empty())
      return failure(options.path + " is an animation: it plays on the mesh " + mesh +
                     ", which is not beside it in " + absoluteName(path.parent_path()) +
                     ".\nOpen a mesh with it: dravik MESH.md5mesh --anim " + options.path);
    // From here on the plan is made as if the mesh had been named with this file as its --anim.
    modelPath = found;
    animationPath = options.path;
  }
  // Tested before the extensions, so a folder called "x.obj" is opened as a scene folder.
  if (fs::is_directory(status)) {
    if (!fs::is_regular_file(path / "scene.txt", error))
      return failure("No scene.txt in the folder " + options.path + ".\n" + kHowToOpen);
    plan.kind = StartPlan::SceneFile;
    plan.sceneFolder = absoluteName(path);
    plan.sceneFile = absoluteName(path / "scene.txt");
  } else if (isModelFile(modelPath)) {
    if (!fs::is_regular_file(modelPath, error)) return failure(options.path + " is not a file.");
    plan.kind = StartPlan::SingleModel;
    plan.model = absoluteName(modelPath);
    if (!animationPath.empty()) {
      if (!fs::is_regular_file(animationPath, error))
        return failure("Cannot find the animation " + animationPath + ".");
      plan.animation = absoluteName(animationPath);
    } else if (extension == ".md5mesh") {
      // An animation with the mesh's own name beside it plays by itself.
      const std::string beside =
          resolvePath((path.parent_path() / path.stem()).string() + ".md5anim");
      if (!beside.empty()) plan.animation = absoluteName(beside);
    }
    if (options.basePath.empty()) {
      // The absolute name lets the climb go above the working directory even when the model was
      // given by a relative path.
      const ModelBase base = findModelBase(plan.model);
      plan.basePath = base.folder;
      plan.baseFound = base.holdsMaterials;
    } else {
      plan.basePath = withTrailingSeparator(absoluteName(options.basePath));
      plan.baseGiven = true;
    }
  } else if (extension == ".pk4") {
    if (!fs::is_regular_file(status)) return failure(options.path + " is not a file.");
    plan.kind = StartPlan::GameFolder;
    // Made absolute first, since a bare "a.pk4" has no parent folder in its name.
    plan.basePath = withTrailingSeparator(fs::path(absoluteName(path)).parent_path().string());
  } else if (extension == ".txt") {
    plan.kind = StartPlan::SceneFile;
    plan.sceneFile = absoluteName(path);
    plan.sceneFolder = fs::path(plan.sceneFile).parent_path().string();
  } else {
    return failure("Dravik cannot open " + options.path + ": unknown file type.\n" + kHowToOpen);
  }
  // Checked once the kind is known: scene folders, .txt files and archives all refuse these
  // options.
  if (plan.kind != StartPlan::SingleModel && (!options.animation.empty() || !options.basePath.empty()))
    return failure("--anim and --base need a model file.\n" + std::string(kHowToOpen));
  return plan;
}

void logModelBase(Log& log, const std::string& model, const std::string& base, bool given,
                  bool found) {
  const char* why = given ? "as given"
                    : found ? "the nearest folder above the model holding its materials"
                            : "the model's own folder; no folder above it holds its materials";
  log.text("Base path for " + model + ": " + base + " (" + why + ")\n");
}

// Expects a SingleModel plan. Only file names are entered here; the model is loaded later, and its
// light stays at the defaults until frameModel places it.
void buildModelScene(SceneSettings& scene, const StartPlan& plan, Log& log) {
  logModelBase(log, plan.model, plan.basePath, plan.baseGiven, plan.baseFound);
  scene.basePath = plan.basePath;
  scene.ambientColor[0] = scene.ambientColor[1] = scene.ambientColor[2] = 0.2f;
  scene.ambientColor[3] = 1;
  ModelSlot& slot = addModelSlot(scene);
  slot.file = plan.model;
  if (!plan.animation.empty()) slot.animationFile = plan.animation;
  Light light;
  setLightDefaults(light);
  scene.lights.push_back(light);
}

namespace {

// Starts inside out, so the first vertex sets both ends. `any` tells an empty model from a real
// box.
struct Bounds {
  Vec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
  bool any = false;
};

// Uses the vertex positions as stored in the meshes; a slot's placement is not applied.
Bounds modelBounds(const Model& model) {
  Bounds b;
  for (const Mesh& mesh : model.meshes)
    for (const Vertex& v : mesh.vertices) {
      const Vec3& p = v.position;
      b.low = {std::min(b.low.x, p.x), std::min(b.low.y, p.y), std::min(b.low.z, p.z)};
      b.high = {std::max(b.high.x, p.x), std::max(b.high.y, p.y), std::max(b.high.z, p.z)};
      b.any = true;
    }
  return b;
}

// The share of the view's smaller side the framed model fills.
constexpr float kFill = 0.85f;
// This is tan(22.5°): at distance d the view reaches 0.414 d above and below its centre.
constexpr float kTanHalfFov = 0.41421356f;  // the orbit camera's 45-degree vertical view

}  // namespace

bool frameCamera(ViewerState& state, const Model& model) {
  const Bounds b = modelBounds(model);
  if (!b.any) return false;
  const Vec3 centre{(b.low.x + b.high.x) / 2, (b.low.y + b.high.y) / 2, (b.low.z + b.high.z) / 2};
  const float halfWidth = (b.high.x - b.low.x) / 2, halfDepth = (b.high.y - b.low.y) / 2,
              halfHeight = (b.high.z - b.low.z) / 2;
  // A square view stands in until the render size is known. With half width and half height 40 at
  // 800 by 600, the height needs 40 / 0.352 = 113.6 and the width 40 / 0.469 = 85.2, so the height
  // decides; in a narrow view the width does.
  const float aspect = state.renderWidth > 0 && state.renderHeight > 0
                           ? float(state.renderWidth) / float(state.renderHeight)
                           : 1.0f;
  // The camera looks along +y with z up. The box's front face is the nearest and so the
  // largest part of its picture: it must fit both sides of the view.
  const float front = std::max({halfHeight / (kFill * kTanHalfFov),
                                halfWidth / (kFill * kTanHalfFov * aspect), 1e-3f});
  state.cameraYaw = 0;
  state.cameraPitch = 0;
  state.cameraPanX = centre.x;
  // The vertical pan takes the world's z, because z is up in this view.
  state.cameraPanY = centre.z;
  // The distance counts from y = 0, not from the model. With centre.y 10, half depth 20 and front
  // 113.6 it is 123.6: the camera stands at y = -123.6 and the front face at -10, 113.6 away.
  state.cameraDistance = front + halfDepth - centre.y;
  const float radius = std::sqrt(halfWidth * halfWidth + halfDepth * halfDepth + halfHeight * halfHeight);
  // The step grows with the model: a radius of 75 gives 0.9. The floor keeps it above zero for a
  // single point.
  state.moveStep = std::max(0.9f * radius / 75, 1e-3f);
  return true;
}

bool frameModel(ViewerState& state, SceneSettings& scene, const Model& model) {
  // On failure neither the state nor the scene has been changed.
  if (!frameCamera(state, model)) return false;
  const Bounds b = modelBounds(model);
  const Vec3 centre{(b.low.x + b.high.x) / 2, (b.low.y + b.high.y) / 2, (b.low.z + b.high.z) / 2};
  const float dx = b.high.x - b.low.x, dy = b.high.y - b.low.y, dz = b.high.z - b.low.z;
  // Half the box's diagonal, with a floor so that a one-point model still gets a light with radii
  // above zero.
  const float radius = std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3f);
  if (!scene.lights.empty()) {
    Light& light = scene.lights[0];
    light.position[0] = centre.x;
    // Towards the camera and up by two radii each puts the light 2.83 radii from the centre. The
    // far side of the bounding sphere is then 3.83 radii away, just inside nearRadius at 4.
    light.position[1] = centre.y - 2 * radius;
    light.position[2] = centre.z + 2 * radius;
    light.position[3] = 1;
    light.nearRadius = 4 * radius;
    light.farRadius = 8 * radius;
  }
  return true;
}

}  // namespace dravik
