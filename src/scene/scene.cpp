// The scene file reader.
//
// A scene file is read line by line through a 4096-byte buffer, so a line of 4096 characters or
// more arrives in pieces of at most 4095 characters and each piece is handled as a line of its
// own (a key at the start of a later piece takes effect). Every line that is not a "//" comment
// is searched for the keys in a fixed order; the first key found handles the line, because
// tokenizing cuts the line after its first token and no later key can match what is left. Values
// are read from the tokens after the first token; a token that is not a number leaves its field
// alone, and a missing token leaves its field and every later one alone.
//
// Counts come from the file, so they are bounded: more lights or model slots than anyone could
// use are treated like a failed allocation (the light array's log line, or the slots' line at the
// end of reading). The file is streamed, never held whole.
#include "scene/scene.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <new>

#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"

namespace dravik {

namespace {

// Far beyond any real scene, and small enough to allocate at once.
constexpr int kMaxLights = 16384;
constexpr int kMaxModelSlots = 16384;

// Scene files are small: a small window streams them.
constexpr size_t kSceneWindow = 64 << 10;

constexpr const char* kPlaceholderBasePath = "C:\\put_your_Doom_directory_here\\base";

// Number values end at blanks, tabs and line ends (kBlankDelimiters); names also at double
// quotes (kNameDelimiters).
constexpr const char* kNameChars = " \t\n\"";

enum Key {
  kFullscreen,
  kFullscreenResolution,
  kFullscreenRefresh,
  kDisplayLights,
  kBasePath,
  kCamAnim,
  kCamJointName,
  kCamPos,
  kBackgroundColor,
  kNumLights,
  kLightColorA,
  kLightNearRadius,
  kLightFarRadius,
  kCubeMap,
  kBindToBone,
  kLight,
  kPosOffset,
  kLightPos,
  kLightColorD,
  kLightColorS,
  kNumModels,
  kModel,
  kBumpStrength,
  kModelName,
  kModelAnim,
  kModelAngle,
  kModelPos,
  kKeyCount
};

// In the order in which every line is searched; the trailing blank is part of each key.
constexpr const char* kKeyTexts[kKeyCount] = {
    "fullscreen ",   "fullscreenresolution ", "fullscreenrefresh ", "displaylights ",
    "basepath ",     "camanim ",              "camjointname ",      "campos ",
    "backgroundcolor ", "numlights ",         "lightcolor_a ",      "light_nearradius ",
    "light_farradius ", "cubemap ",           "bind_to_bone ",      "light ",
    "posoffset ",    "lightpos ",             "lightcolor_d ",      "lightcolor_s ",
    "nummodels ",    "model ",                "bumpstrength ",      "modelname ",
    "modelanim ",    "modelangle ",           "modelpos ",
};

bool isNameKey(int key) {
  return key == kCamAnim || key == kCamJointName || key == kBindToBone || key == kModelName ||
         key == kModelAnim;
}

// The tokens of one line after its first token.
struct Values {
  const char* token[4] = {};
  int count = 0;

  const char* at(int i) const { return i < count ? token[i] : nullptr; }
};

Values splitValues(char* line, const Delimiters& delimiters) {
  Tokens tokens(line, delimiters, 5);
  Values values;
  for (int i = 1; i < tokens.count; ++i) values.token[values.count++] = tokens[i];
  return values;
}

void readInts(const Values& values, std::initializer_list<int*> fields) {
  int i = 0;
  for (int* field : fields) {
    const char* token = values.at(i++);
    if (!token) return;
    parseInt(token, *field);
  }
}

void readFloats(const Values& values, std::initializer_list<float*> fields) {
  int i = 0;
  for (float* field : fields) {
    const char* token = values.at(i++);
    if (!token) return;
    parseFloat(token, *field);
  }
}

void readName(const Values& values, int index, std::optional<std::string>& field) {
  if (const char* token = values.at(index)) field = std::string(token);
}

// The base path runs from one character past the first token to the next line end, tab or
// double quote; line ends, tabs and quotes before it are skipped, blanks are kept. Returns false
// when the line holds no path.
bool extractBasePath(const char* line, std::string& path) {
  const char* p = line + std::strspn(line, kNameChars);
  p += std::strcspn(p, kNameChars);
  if (*p == '\0') return false;
  ++p;  // the character that ended the first token
  p += std::strspn(p, "\n\t\"");
  size_t length = std::strcspn(p, "\n\t\"");
  if (length == 0) return false;
  path.assign(p, length);
  return true;
}

class SceneReader {
 public:
  SceneReader(SceneSettings& scene, Log& log, const SceneMessageBox& messageBox)
      : scene_(scene), log_(log), messageBox_(messageBox) {}

  void readLine(char* line) {
    if (startsWith(line, "//")) return;
    for (int key = 0; key < kKeyCount; ++key) {
      if (std::strstr(line, kKeyTexts[key])) {
        apply(key, line);
        return;
      }
    }
  }

  void finish() {
    if (slotAllocationFailed_) {
      log_.text("scene data initialization failed\n");
      resetModelSlots(scene_, 0);
    }
  }

 private:
  Light* currentLight() {
    if (lightIndex_ < 0 || lightIndex_ >= scene_.lightCount()) return nullptr;
    return &scene_.lights[lightIndex_];
  }

  bool slotValid() const { return slotIndex_ >= 0 && slotIndex_ < scene_.modelCount(); }

  void apply(int key, char* line) {
    if (key == kBasePath) {
      setBasePath(line);
      return;
    }
    Values v = splitValues(line, isNameKey(key) ? kNameDelimiters : kBlankDelimiters);
    if (key <= kNumLights || key == kLightColorA || key == kLight) {
      applyScene(key, v);
    } else if (key <= kLightColorS) {
      if (Light* light = currentLight()) applyLight(key, v, *light);
    } else if (key == kNumModels || key == kModel || key == kBumpStrength) {
      applySlots(key, v);
    } else if (slotValid()) {
      applySlot(key, v, slotIndex_);
    }
  }

  void applyScene(int key, const Values& v) {
    SceneSettings& s = scene_;
    switch (key) {
      case kFullscreen: readInts(v, {&s.fullscreen}); break;
      case kFullscreenResolution: readInts(v, {&s.fullscreenWidth, &s.fullscreenHeight}); break;
      case kFullscreenRefresh: readInts(v, {&s.fullscreenRefresh}); break;
      case kDisplayLights: readInts(v, {&s.displayLights}); break;
      case kCamAnim: readName(v, 0, s.camAnimName); break;
      case kCamJointName: readName(v, 0, s.camJointName); break;
      case kCamPos: readFloats(v, {&s.camPos.x, &s.camPos.y, &s.camPos.z}); break;
      case kBackgroundColor:
        readFloats(v, {&s.backgroundColor[0], &s.backgroundColor[1], &s.backgroundColor[2]});
        s.backgroundColor[3] = 0;
        break;
      case kNumLights: {
        int count = 0;
        if (v.count > 0 && parseInt(v.token[0], count)) makeLights(count);
        break;
      }
      case kLightColorA:
        readFloats(v, {&s.ambientColor[0], &s.ambientColor[1], &s.ambientColor[2]});
        s.ambientColor[3] = 1;
        break;
      case kLight: readInts(v, {&lightIndex_}); break;
    }
  }

  void applyLight(int key, const Values& v, Light& light) {
    switch (key) {
      case kLightNearRadius: readFloats(v, {&light.nearRadius}); break;
      case kLightFarRadius: readFloats(v, {&light.farRadius}); break;
      case kCubeMap: readInts(v, {&light.cubeMap}); break;
      case kBindToBone:
        readName(v, 0, light.boneName);
        if (v.count > 1) parseInt(v.token[1], light.boneModel);
        break;
      case kPosOffset:
        readFloats(v, {&light.boneOffset.x, &light.boneOffset.y, &light.boneOffset.z});
        break;
      case kLightPos:
        readFloats(v, {&light.position[0], &light.position[1], &light.position[2]});
        light.position[3] = 1;
        break;
      case kLightColorD:
        readFloats(v, {&light.diffuse[0], &light.diffuse[1], &light.diffuse[2]});
        light.diffuse[3] = 1;
        break;
      case kLightColorS:
        readFloats(v, {&light.specular[0], &light.specular[1], &light.specular[2]});
        light.specular[3] = 1;
        break;
    }
  }

  void applySlots(int key, const Values& v) {
    if (key == kModel) {
      readInts(v, {&slotIndex_});
    } else if (key == kNumModels) {
      int count = 0;
      if (v.count > 0 && parseInt(v.token[0], count)) makeSlots(count);
    }
    // "bumpstrength " is accepted and has no effect.
  }

  void applySlot(int key, const Values& v, int slot) {
    SceneSettings& s = scene_;
    switch (key) {
      case kModelName: readName(v, 0, s.modelSlots[slot].file); break;
      case kModelAnim: readName(v, 0, s.modelSlots[slot].animationFile); break;
      case kModelAngle: readFloats(v, {&s.modelSlots[slot].angle}); break;
      case kModelPos: {
        Vec3& p = s.modelSlots[slot].position;
        readFloats(v, {&p.x, &p.y, &p.z});
        break;
      }
    }
  }

  // Drops the lights and makes `count` new ones with their initial values.
  void makeLights(int count) {
    scene_.lights.clear();
    if (count <= 0) return;
    try {
      if (count > kMaxLights) throw std::bad_alloc();
      scene_.lights.resize(count);
      for (Light& light : scene_.lights) setLightDefaults(light);
    } catch (const std::bad_alloc&) {
      scene_.lights.clear();
      log_.text("couldn\xC2\xB4t allocate memory for lighs\n");
    }
  }

  // Replaces every slot by `count` empty ones. A failure is reported when reading ends.
  void makeSlots(int count) {
    slotAllocationFailed_ = false;
    if (count > kMaxModelSlots || !resetModelSlots(scene_, count)) {
      resetModelSlots(scene_, 0);
      slotAllocationFailed_ = true;
    }
  }

  void setBasePath(const char* line) {
    std::string path;
    if (!extractBasePath(line, path)) return;
    if (path == kPlaceholderBasePath && messageBox_)
      messageBox_(kBasePathReminderText, kBasePathReminderTitle);
    char last = path.back();
    if (last != '\\' && last != '/') path += '\\';
    scene_.basePath = std::move(path);
  }

  SceneSettings& scene_;
  Log& log_;
  const SceneMessageBox& messageBox_;
  int lightIndex_ = 0;
  int slotIndex_ = 0;
  bool slotAllocationFailed_ = false;
};

}  // namespace

void setLightDefaults(Light& light) { light = Light{}; }

Result<> readSceneFile(const std::string& path, SceneSettings& scene, Log& log,
                       const SceneMessageBox& messageBox) {
  size_t size = 0;
  std::FILE* file = openRegularFile(path, log, &size);
  if (!file) {
    log.text("scene data file not found: " + path + "\n");
    return Result<>::failed(Status::notFound, path, "scene data file not found");
  }
  // As found: the path rules may have matched its folders without regard to case.
  scene.sceneFolder = std::filesystem::path(resolvePath(path)).parent_path().string();
  SceneReader reader(scene, log, messageBox);
  LineSource lines(file, size, kSceneWindow);
  std::string_view piece;
  LineBuffer line;
  while (lines.next(piece)) {
    line.assign(piece);
    reader.readLine(line.text);
  }
  std::fclose(file);
  reader.finish();
  return Result<>::made({}, path);
}

void readSceneText(std::string_view text, SceneSettings& scene, Log& log,
                   const SceneMessageBox& messageBox) {
  SceneReader reader(scene, log, messageBox);
  LineSource lines(text);
  std::string_view piece;
  LineBuffer line;
  while (lines.next(piece)) {
    line.assign(piece);
    reader.readLine(line.text);
  }
  reader.finish();
}

}  // namespace dravik
