// Loading an MD5 animation onto a model: find the file (as named, then under the base path),
// pick the reader by the version on its first line, and bind the animation to the joints; and
// loadModel, which loads a model file and then its animation.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "anim/animation_reader.h"
#include "base/archives.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/animation_data.h"
#include "model/game_folder.h"
#include "model/model.h"
#include "model/node_tree.h"

namespace dravik {

namespace {

// The first line of the file (at most 255 characters); false when the file does not open.
bool readFirstLine(const std::string& path, const std::string& folder, Log& log,
                   char (&line)[256]) {
  size_t size = 0;
  std::FILE* file = openRegularFile(path, log, &size, folder);
  if (!file) return false;
  const size_t n = std::fread(line, 1, std::min(size, sizeof line - 1), file);
  line[n] = '\0';
  if (char* newline = static_cast<char*>(std::memchr(line, '\n', n))) newline[1] = '\0';
  std::fclose(file);
  return true;
}

// The first line of text held in memory, as readFirstLine takes it from a file.
void firstLineOf(const std::string& text, char (&line)[256]) {
  const size_t n = std::min(text.size(), sizeof line - 1);
  std::memcpy(line, text.data(), n);
  line[n] = '\0';
  if (char* newline = static_cast<char*>(std::memchr(line, '\n', n))) newline[1] = '\0';
}

void logAnimationProblem(Log& log, const char* what, const char* name) {
  log.text(std::string(what) + name + "\n");
}

// Sets every joint's poseParent: its parent, unless that lies outside the hierarchy or the
// parent relation loops back to the joint.
//
// A joint takes its parent's pose from the model joint the parent is bound to. Find, for each
// joint, which animation joint last wrote that model joint when the joint is posed: an earlier
// one in the same evaluation, or else the last one of the previous evaluation (a parent listed
// after its child). Loops in that relation would feed a joint its own previous pose and make it
// drift without end, so joints on such a loop are posed as roots.
void choosePoseParents(std::vector<AnimJoint>& hierarchy, size_t modelJointCount) {
  const int count = static_cast<int>(hierarchy.size());
  std::vector<int> lastWriterOf(modelJointCount, -1);
  for (int i = 0; i < count; ++i)
    if (hierarchy[i].modelJoint >= 0) lastWriterOf[hierarchy[i].modelJoint] = i;
  std::vector<int> source(count, -1);
  std::vector<int> writerSoFar(modelJointCount, -1);
  for (int i = 0; i < count; ++i) {
    AnimJoint& joint = hierarchy[i];
    const int parent = joint.parent;
    joint.poseParent = (parent >= 0 && parent < count) ? parent : -1;
    if (joint.poseParent >= 0) {
      const int parentJoint = hierarchy[parent].modelJoint;
      if (parentJoint >= 0)
        source[i] = writerSoFar[parentJoint] >= 0 ? writerSoFar[parentJoint] : lastWriterOf[parentJoint];
    }
    if (joint.modelJoint >= 0) writerSoFar[joint.modelJoint] = i;
  }
  // Each joint has at most one source, so following sources from a joint either ends or runs
  // into a loop; mark the joints on loops.
  std::vector<int> state(count, 0);  // 0 unvisited, 1 on the current walk, 2 done
  for (int start = 0; start < count; ++start) {
    int i = start;
    while (i >= 0 && state[i] == 0) {
      state[i] = 1;
      i = source[i];
    }
    if (i >= 0 && state[i] == 1) {
      for (int k = i;; k = source[k]) {  // the loop: from i round to i
        hierarchy[k].poseParent = -1;
        state[k] = 2;
        if (source[k] == i) break;
      }
    }
    for (i = start; i >= 0 && state[i] == 1; i = source[i]) state[i] = 2;
  }
}

}  // namespace

Result<> animtext::readAnimationFile(const std::string& path, std::string& text, Log& log) {
  if (readWholeFile(path, text, log)) return Result<>::made({}, path);
  if (fileExists(path))  // found, but it could not be held (readWholeFile said so)
    return Result<>::failed(Status::outOfMemory, path, "the animation could not be read");
  return Result<>::failed(Status::notFound, path, "animation file not found");
}

Result<> loadAnimation(Model& model, const char* animationName) {
  if (!animationName || !animationName[0]) {
    model.animation6.reset();
    return Result<>::failed(Status::notFound, {}, "no animation file named");
  }
  char firstLine[256];
  std::string text;
  bool archived = false;
  const std::string& folder = model.environment().sceneFolder;
  Log& log = model.environment().log();
  const std::optional<std::string> found = tryNameThenBasePath(
      animationName, model.environment().basePath,
      [&](const std::string& path) { return readFirstLine(path, folder, log, firstLine); }, {},
      [&](const std::string& entry) {
        archived = model.environment().gameFolder().archives.read(entry, text, log) == EntryRead::read;
        if (archived) firstLineOf(text, firstLine);
        return archived;
      });
  if (!found) {
    logAnimationProblem(log, "couldn\xC2\xB4t find animation file ", animationName);
    return Result<>::failed(Status::notFound, animationName, "animation file not found");
  }
  // The whole file is read before either reader runs; running out of memory on the way (here or
  // in a reader) leaves the model without an animation, and its meshes as they are.
  const bool version10 = std::strstr(firstLine, "MD5Version 10") != nullptr;
  const bool version6 = !version10 && std::strstr(firstLine, "MD5Version 6") != nullptr;
  bool read = archived || readWholeFile(*found, text, log, folder);
  try {
    // A freshly read animation replaces one of the other version too: otherwise a version-6
    // animation read earlier would keep playing instead of the new one.
    if (!read) {
      model.unloadAnimation();
    } else if (version10) {
      Result<std::unique_ptr<Animation>> parsed = parseAnimation10(text);
      read = parsed.ok();
      model.animation10 = std::move(parsed.value);
      if (read) model.animation6.reset();
      bindAnimation10(model);
    } else {
      Result<std::unique_ptr<ChannelAnimation>> parsed = parseAnimation6(text);
      read = parsed.ok();
      model.animation6 = std::move(parsed.value);
      if (read) model.animation10.reset();
      bindChannels(model);
      // A file of another version is passed over without a word.
      if (!read && !version6)
        return Result<>::failed(Status::badFormat, *found, "not an MD5 animation");
    }
  } catch (const std::bad_alloc&) {
    model.unloadAnimation();
    read = false;
  }
  if (!read) {
    logAnimationProblem(log, "couldn\xC2\xB4t read animation file ", found->c_str());
    return Result<>::failed(Status::outOfMemory, *found, "the animation could not be read");
  }
  return Result<>::made({}, *found);
}

void bindAnimation10(Model& model) {
  if (!model.animation10) return;
  std::vector<AnimJoint>& hierarchy = model.animation10->hierarchy;
  for (AnimJoint& joint : hierarchy) joint.modelJoint = model.findJoint(joint.name.c_str());
  try {
    choosePoseParents(hierarchy, model.joints.size());
  } catch (const std::bad_alloc&) {
    for (AnimJoint& joint : hierarchy) joint.poseParent = -1;  // no memory to check: roots
  }
}

void bindChannels(Model& model) {
  if (!model.animation6) return;
  for (AnimChannel& channel : model.animation6->channels) {
    const int joint = model.findJoint(channel.jointName.c_str());
    if (joint < 0) {
      channel.boundJoint = -1;
      channel.target = AnimTarget::none;
      continue;
    }
    channel.boundJoint = joint;
    const char* attribute = channel.attribute.c_str();
    if (strcasecmp(attribute, "x") == 0) channel.target = AnimTarget::posX;
    else if (strcasecmp(attribute, "y") == 0) channel.target = AnimTarget::posY;
    else if (strcasecmp(attribute, "z") == 0) channel.target = AnimTarget::posZ;
    else if (channel.attribute == "pitch") channel.target = AnimTarget::pitch;
    else if (channel.attribute == "yaw") channel.target = AnimTarget::yaw;
    else if (channel.attribute == "roll") channel.target = AnimTarget::roll;
    // Other attributes ("fov", the camera selector) keep their target; the camera reads them.
  }
}

bool chooseNodeAnimation(Model& model, const std::string& choice, std::string& error) {
  if (!model.nodeTree || model.nodeTree->animations.empty()) {
    error = "the model has no animations of its own";
    return false;
  }
  const std::vector<NodeAnimation>& animations = model.nodeTree->animations;
  for (size_t a = 0; a < animations.size(); ++a)
    if (animations[a].name == choice) {
      model.nodeTree->activeAnimation = static_cast<int>(a);
      return true;
    }
  const bool digits = !choice.empty() && choice.size() < 10 &&
                      std::all_of(choice.begin(), choice.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits && std::stoul(choice) < animations.size()) {
    model.nodeTree->activeAnimation = static_cast<int>(std::stoul(choice));
    return true;
  }
  error = "no animation named \"" + choice + "\" (the model has " +
          std::to_string(animations.size()) + ")";
  return false;
}

bool nextNodeAnimation(Model& model) {
  if (!model.nodeTree || model.nodeTree->animations.size() < 2) return false;
  NodeTree& tree = *model.nodeTree;
  tree.activeAnimation = (tree.activeAnimation + 1) % static_cast<int>(tree.animations.size());
  return true;
}

std::vector<std::string> nodeAnimationNames(const Model& model) {
  std::vector<std::string> names;
  if (!model.nodeTree) return names;
  for (size_t a = 0; a < model.nodeTree->animations.size(); ++a) {
    const std::string& name = model.nodeTree->animations[a].name;
    names.push_back(name.empty() ? "animation " + std::to_string(a) : name);
  }
  return names;
}

bool playNodeAnimation(Model& model, int index) {
  if (!model.nodeTree || index < 0 || index >= static_cast<int>(model.nodeTree->animations.size()))
    return false;
  model.nodeTree->activeAnimation = index;
  return true;
}

int activeNodeAnimation(const Model& model) {
  return model.nodeTree && model.nodeTree->active() ? model.nodeTree->activeAnimation : -1;
}

Result<> loadModel(Model& model, const char* fileName, const char* animationName) {
  Result<> result = model.readFile(fileName);
  if (result.ok()) loadAnimation(model, animationName);
  return result;
}

}  // namespace dravik
