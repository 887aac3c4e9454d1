// In-memory forms of an MD5 animation: version 10 (Animation: hierarchy, base frame and per-frame
// components) and version 6 (ChannelAnimation: one key list per joint attribute).
// Read by anim/animation_reader.cpp, played by anim/pose.cpp, owned by a Model.
#pragma once

#include <string>
#include <vector>

namespace dravik {

// One joint of a version-10 animation.
struct AnimJoint {
  std::string name;
  int parent = -1;      // index within the hierarchy; -1 for a root
  int flags = 0;        // bits 0-5: position x, y, z, quaternion x, y, z replaced by frame data
  int startIndex = 0;   // first replaced value within each frame's components
  int modelJoint = -1;  // the model joint of the same name (bindAnimation10); -1 for none
  // Parent used for posing (bindAnimation10): `parent` when it lies inside the hierarchy and
  // does not close a loop of parents, otherwise -1 (posed as a root).
  int poseParent = -1;
};

// A version-10 animation.
struct Animation {
  int numFrames = 0;
  int numJoints = 0;
  float frameRate = 24.0f;
  int numAnimatedComponents = 0;
  std::vector<float> bounds;               // numFrames x 6: min x, y, z, max x, y, z
  std::vector<float> baseFrame;            // numJoints x 6: position x, y, z, quaternion x, y, z
  std::vector<std::vector<float>> frames;  // numFrames arrays of numAnimatedComponents floats
  std::vector<AnimJoint> hierarchy;        // numJoints entries, file order
};

// The value of a bound joint that a version-6 channel writes.
enum class AnimTarget { none, posX, posY, posZ, pitch, yaw, roll };

// One channel of a version-6 animation: the keys of one attribute of one joint.
struct AnimChannel {
  std::string jointName;
  std::string attribute;  // "x", "y", "z", "pitch", "yaw", "roll", "fov" or another word
  AnimTarget target = AnimTarget::none;  // set by bindChannels
  int boundJoint = -1;                   // model joint index (bindChannels); -1 for none
  float startTime = 0;                   // seconds
  float endTime = 0;
  float frameRate = 0;  // keys per second
  int rangeStart = 0;   // key 0 belongs to frame rangeStart
  int rangeEnd = 0;
  int numKeys = 0;
  std::vector<float> keys;  // numKeys values: degrees for angles, model units for x, y, z
  int numStrings = 0;
  std::vector<std::string> strings;  // numStrings names of at most 29 characters
};

// A version-6 animation.
struct ChannelAnimation {
  int numChannels = 0;
  std::vector<AnimChannel> channels;  // indexed by the number after "channel"
  int rangeStart = 0;                 // "-range" of the commandline; 0 and 0 without one
  int rangeEnd = 0;
  float startTime = 500000.0f;  // smallest channel start time
  float endTime = 0.0f;         // largest channel end time
};

}  // namespace dravik
