// Posing joints from version-10 and version-6 animations, on skeletons built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "model/animation_data.h"
#include "model/model.h"

namespace dravik {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct JointSpec {
  const char* name;
  int parent;  // -1: root
};

// Parents are indices into the same list and go in unchecked, so a spec may point forward or at
// itself; ParentLoopsArePosedAsRoots builds its loops that way.
void addJoints(Model& model, std::initializer_list<JointSpec> jointList) {
  for (const JointSpec& wanted : jointList) {
    Joint joint;
    joint.name = wanted.name;
    joint.parent = wanted.parent;
    if (wanted.parent >= 0) joint.parentName = "parent";  // version-6 posing looks for a name
    model.joints.push_back(joint);
  }
}

// Expected pose: rotation about z by `degrees`, then translation.
struct Expected {
  double x, y, z, degrees;
};

// The expected rotation is laid out column by column: (c, s, 0), (-s, c, 0), (0, 0, 1). At 90
// degrees element 1 is 1 and element 3 is -1, so x turns into y. Angles a full turn apart give the
// same nine numbers, which is why a yaw of 360 can be checked as 0 degrees.
void expectPose(const JointPose& joint, const Expected& e, const std::string& what) {
  const double c = std::cos(e.degrees * kPi / 180), s = std::sin(e.degrees * kPi / 180);
  const double rotation[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  EXPECT_NEAR(joint.position.x, e.x, 1e-3) << what;
  EXPECT_NEAR(joint.position.y, e.y, 1e-3) << what;
  EXPECT_NEAR(joint.position.z, e.z, 1e-3) << what;
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(joint.rotation[k], rotation[k], 2e-5) << what << " r" << k;
  // The pose matrix carries the same rotation and translation.
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row)
      EXPECT_FLOAT_EQ(joint.matrix.m[4 * column + row], joint.rotation[3 * column + row]) << what;
  // The 4x4 matrix is column-major too, so each rotation column fills three of four elements and
  // the translation starts at element 12.
  EXPECT_FLOAT_EQ(joint.matrix.m[12], joint.position.x) << what;
  EXPECT_FLOAT_EQ(joint.matrix.m[15], 1.0f) << what;
}

// Looks at all 16 matrix elements of each joint, but not at the separate position and rotation. A
// pose without joints counts as finite.
bool poseIsFinite(const ModelPose& pose) {
  for (const JointPose& joint : pose.joints)
    for (float v : joint.matrix.m)
      if (!std::isfinite(v)) return false;
  return true;
}

// The stored x, y, z of the MD5 quaternion of a rotation about z (w is completed as negative).
std::string zQuat(double degrees) {
  // Degrees times pi / 360 is half the angle in radians, the form a quaternion needs. For 170
  // degrees the half is 85, its cosine is positive, and the stored z is -0.996; for -170 it is
  // +0.996.
  const double half = degrees * kPi / 360;
  // (0, 0, sin, cos) and its negation are the same rotation; MD5 keeps the one with w <= 0.
  const double sign = std::cos(half) > 0 ? -1 : 1;
  // std::to_string keeps six decimals, so a pose read back from this text is slightly off the
  // exact angle and has to be compared with a tolerance.
  return "0 0 " + std::to_string(sign * std::sin(half));
}

// Four frames at 2 per second: the root moves 10 units and turns 40 degrees per frame; the
// child (flags 0) keeps its base frame.
std::string timingAnimation() {
  // Flags 63 set all six bits, so the root takes x, y, z and the three quaternion parts from the
  // frame, starting at component 0. Four frames at 2 per second make a loop of 2 seconds.
  std::string text =
      "MD5Version 10\nnumFrames 4\nnumJoints 2\nframeRate 2\nnumAnimatedComponents 6\n"
      "hierarchy {\n\t\"root\"\t-1 63 0\n\t\"child\"\t0 0 0\n}\n"
      "baseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n\t( 1 2 3 ) ( 0 0 0 )\n}\n";
  // Frame 2, for example, holds 20 0 0 and then the quaternion of 80 degrees: six values, as
  // numAnimatedComponents announces.
  for (int f = 0; f < 4; ++f)
    text += "frame " + std::to_string(f) + " {\n" + std::to_string(10 * f) + " 0 0 " +
            zQuat(40.0 * f) + "\n}\n";
  return text;
}

// Built on the first call and then shared. The joints come first and the binding last, because
// binding connects the animation's hierarchy to joints that must already exist. Posing writes to
// the caller's ModelPose, so callers don't disturb each other through this model.
Model& timingModel() {
  static Model model;
  if (model.joints.empty()) {
    addJoints(model, {{"root", -1}, {"child", 0}});
    model.animation10 = parseAnimation10(timingAnimation()).value;
    bindAnimation10(model);
  }
  return model;
}

TEST(AnimPose10, TimingTable) {
  // The frame position is the time wrapped into the 2-second loop, times 2, and held at 3. So 4.25
  // wraps to 0.25 and gives 0.5; -0.75 wraps to 1.25 and gives 2.5; 1.75 gives 3.5, which is held
  // at 3 and not blended back towards frame 0.
  struct Case {
    double time;
    double frame;  // expected frame position, 0 .. 3
  } cases[] = {
      {0.0, 0.0},     // time 0 is frame 0
      {0.25, 0.5},    // halfway between frames 0 and 1
      {0.5, 1.0},     // exactly frame 1
      {1.25, 2.5},
      {1.75, 3.0},    // between the last frame and the end: the last frame is held
      {2.0, 0.0},     // the full length: frame 0 again
      {4.25, 0.5},    // later loops
      {-0.25, 3.0},   // a negative time -s is the time D - s
      {-0.75, 2.5},
  };
  Model& model = timingModel();
  ModelPose pose;
  ASSERT_TRUE(model.animation10);
  for (const Case& c : cases) {
    animateModel(model, pose, c.time);
    const std::string what = "time " + std::to_string(c.time);
    // Position and angle both grow evenly with the frame position: at 0.5 the root is at x = 5,
    // turned by 20 degrees.
    const double x = 10 * c.frame, degrees = 40 * c.frame;
    expectPose(pose.joints[0], {x, 0, 0, degrees}, what);
    // The child keeps its base frame (1, 2, 3) relative to the root.
    const double cr = std::cos(degrees * kPi / 180), sr = std::sin(degrees * kPi / 180);
    // The child's offset is turned by the root before the root's position is added. At frame 1 (x
    // = 10, 40 degrees) that is x = 10 + 0.766 - 1.286 = 9.480 and y = 0.643 + 1.532 = 2.175; z
    // stays 3, as the turn is about z.
    expectPose(pose.joints[1], {x + cr * 1 - sr * 2, sr * 1 + cr * 2, 3, degrees}, what + " child");
  }
}

// Flags 56 are bits 3 to 5, so the frames carry only the three quaternion parts and the position
// stays that of the base frame.
TEST(AnimPose10, RotationTakesTheShortestArc) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"root", -1}});
  model.animation10 = parseAnimation10(
      "MD5Version 10\nnumFrames 2\nnumJoints 1\nframeRate 1\nnumAnimatedComponents 3\n"
      "hierarchy {\n\t\"root\"\t-1 56 0\n}\n"
      "baseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n}\n"
      "frame 0 {\n" + zQuat(170) + "\n}\nframe 1 {\n" + zQuat(-170) + "\n}\n").value;
  bindAnimation10(model);
  // The two stored quaternions have z of -0.996 and +0.996 with the same small negative w, so
  // their dot product is negative. One has to be negated before blending; otherwise the turn would
  // take the 340-degree way round and be at 0 degrees here.
  animateModel(model, pose, 0.5);
  expectPose(pose.joints[0], {0, 0, 0, 180}, "170 to -170 passes 180");
  // The short arc is 20 degrees, so a quarter of it is 5. This point needs a constant turning
  // speed: a plain normalised blend would also pass the halfway check, but misses this one by
  // about 0.01 degrees, more than the tolerance allows.
  animateModel(model, pose, 0.25);
  expectPose(pose.joints[0], {0, 0, 0, 175}, "a quarter of the way");
}

// Bad animations: each gives a defined, finite pose and stays finite at any time.
TEST(AnimPose10, BadInputPoses) {
  const std::string twoJoints = "numJoints 2\nhierarchy {\n";
  // The text lacks the version line, which is put in front when it is parsed, and `root` is the
  // pose expected of model joint 0 at time 0.3. Base frame and frame values differ (4 5 6 against
  // 9 9 9, or 5 in frame 0 against 7 in frame 1), so the result tells which of them was used.
  struct Case {
    const char* what;
    std::string text;
    Expected root;
  } cases[] = {
      {"no frames: the base frame",
       "numFrames 0\nnumJoints 1\nnumAnimatedComponents 6\nhierarchy {\n\"root\" -1 63 0\n}\n"
       "baseframe {\n( 1 2 3 ) ( 0 0 0 )\n}\n",
       {1, 2, 3, 0}},
      {"frame rate 0: frame 0 held",
       "numFrames 2\nframeRate 0\nnumJoints 1\nnumAnimatedComponents 1\n"
       "hierarchy {\n\"root\" -1 1 0\n}\nframe 0 {\n5\n}\nframe 1 {\n7\n}\n",
       {5, 0, 0, 0}},
      {"negative frame rate: frame 0 held",
       "numFrames 2\nframeRate -3\nnumJoints 1\nnumAnimatedComponents 1\n"
       "hierarchy {\n\"root\" -1 1 0\n}\nframe 0 {\n5\n}\nframe 1 {\n7\n}\n",
       {5, 0, 0, 0}},
      {"start index past the components: the base frame",
       "numFrames 2\nnumJoints 1\nnumAnimatedComponents 6\nhierarchy {\n\"root\" -1 63 100\n}\n"
       "baseframe {\n( 4 5 6 ) ( 0 0 0 )\n}\nframe 0 {\n9 9 9 0 0 0\n}\n",
       {4, 5, 6, 0}},
      {"negative start index: the base frame",
       "numFrames 1\nnumJoints 1\nnumAnimatedComponents 6\nhierarchy {\n\"root\" -1 63 -2147483648\n}\n"
       "baseframe {\n( 4 5 6 ) ( 0 0 0 )\n}\nframe 0 {\n9 9 9 0 0 0\n}\n",
       {4, 5, 6, 0}},
      {"parent outside the hierarchy: posed as a root",
       "numFrames 1\nnumJoints 1\nhierarchy {\n\"root\" 7 0 0\n}\nbaseframe {\n( 1 1 1 ) ( 0 0 0 )\n}\n",
       {1, 1, 1, 0}},
      {"joint is its own parent: posed as a root",
       "numFrames 1\nnumJoints 1\nhierarchy {\n\"root\" 0 0 0\n}\nbaseframe {\n( 1 1 1 ) ( 0 0 0 )\n}\n",
       {1, 1, 1, 0}},
      {"two joints parent each other: both posed as roots",
       twoJoints + "\"root\" 1 0 0\n\"child\" 0 0 0\n}\nbaseframe {\n( 1 0 0 ) ( 0 0 0 )\n( 0 1 0 ) ( 0 0 0 )\n}\n",
       {1, 0, 0, 0}},
      {"two joints of one name parent each other: roots, the later one wins",
       twoJoints + "\"root\" 1 0 0\n\"root\" 0 0 0\n}\nbaseframe {\n( 1 0 0 ) ( 0 0 0 )\n( 0 1 0 ) ( 0 0 0 )\n}\n",
       {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    Model model;
    ModelPose pose;
    // The same two joints serve all cases. Where the hierarchy names only "root", the child has no
    // animation joint bound to it.
    addJoints(model, {{"root", -1}, {"child", 0}});
    model.animation10 = parseAnimation10("MD5Version 10\n" + c.text).value;
    ASSERT_TRUE(model.animation10) << c.what;
    bindAnimation10(model);
    animateModel(model, pose, 0.3);
    expectPose(pose.joints[0], c.root, c.what);
    const Mat4 first = pose.joints[0].matrix;
    // Besides ordinary times, these include values so large that a time times the frame rate can't
    // be turned into an integer, and values that have no remainder when wrapped into the loop.
    const double times[] = {0, 1e-9, 7.7, -3.3, 1e12, -1e300, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    // 50 rounds of 8 times make 400 evaluations of one pose, enough to expose an error that builds
    // up. A joint composed with itself as its parent, for example, would move by another (1, 1, 1)
    // on each call.
    for (int round = 0; round < 50; ++round)
      for (double t : times) animateModel(model, pose, t);
    // The call just before this one used a NaN time, so this checks the pose that such a time
    // leaves behind.
    EXPECT_TRUE(poseIsFinite(pose)) << c.what;
    animateModel(model, pose, 0.3);
    // No drift: a pose never feeds on its own previous value.
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(pose.joints[0].matrix.m[k], first.m[k]) << c.what;
  }
}

// Joints are posed in hierarchy order, and a child reads its parent from the pose as it stands at
// that moment. The parent used is the one in the animation's hierarchy: both model joints are
// roots here.
TEST(AnimPose10, ParentListedAfterItsChildContributesItsLastPose) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"child", -1}, {"root", -1}});
  model.animation10 = parseAnimation10(
      "MD5Version 10\nnumFrames 1\nnumJoints 2\n"
      "hierarchy {\n\"child\" 1 0 0\n\"root\" -1 0 0\n}\n"
      "baseframe {\n( 1 0 0 ) ( 0 0 0 )\n( 0 0 5 ) ( 0 0 0 )\n}\n").value;
  bindAnimation10(model);
  animateModel(model, pose, 0);
  expectPose(pose.joints[0], {1, 0, 0, 0}, "first evaluation: parent not posed yet");
  // The first call left the root at z = 5 in the same ModelPose, so the child now becomes (1, 0,
  // 0) + (0, 0, 5). With a fresh pose it would be (1, 0, 0) again.
  animateModel(model, pose, 0);
  expectPose(pose.joints[0], {1, 0, 5, 0}, "second evaluation");
}

TEST(AnimPose10, UnboundJointsAndTheirChildrenKeepTheirPose) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"root", -1}, {"child", 0}});
  // fitPose gives the pose its joint entries, so it has to run before one is written by hand. The
  // later animateModel call must keep what is already in them.
  fitPose(model, pose);
  pose.joints[1].position = {7, 7, 7};
  // In the animation the child hangs from "absent", which no model joint matches, although in the
  // model its parent is the root. Composing it anyway would give x = 6 through all three offsets,
  // or 4 straight from the root, neither of which is the 7 set above.
  model.animation10 = parseAnimation10(
      "MD5Version 10\nnumFrames 1\nnumJoints 3\n"
      "hierarchy {\n\"root\" -1 0 0\n\"absent\" 0 0 0\n\"child\" 1 0 0\n}\n"
      "baseframe {\n( 1 0 0 ) ( 0 0 0 )\n( 2 0 0 ) ( 0 0 0 )\n( 3 0 0 ) ( 0 0 0 )\n}\n").value;
  bindAnimation10(model);
  animateModel(model, pose, 0);
  expectPose(pose.joints[0], {1, 0, 0, 0}, "root");
  EXPECT_FLOAT_EQ(pose.joints[1].position.x, 7);
}

// Version 6 -----------------------------------------------------------------------------------

std::string channel(int index, const char* joint, const char* attribute, const char* times,
                    const char* range, const char* keys) {
  // `times` and `keys` are whole lines that bring their own tabs and line ends, while `range` is
  // just the two numbers. An empty `keys` leaves a channel without any key line.
  return "channel " + std::to_string(index) + " {\n\tjoint \"" + joint + "\"\n\tattribute \"" +
         attribute + "\"\n" + times + "\trange " + range + "\n" + keys + "}\n";
}

TEST(AnimPose6, AnglesTurnTheShortWay) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"root", -1}});
  model.animation6 = parseAnimation6(
      "MD5Version 6\nnumchannels 1\n" +
      channel(0, "root", "yaw", "\tstarttime 0\n\tendtime 2\n\tframerate 1\n", "0 1",
              "\tkeys 2\n\t\t350 10\n")).value;
  bindChannels(model);
  animateModel(model, pose, 0.5);
  // From 350 to 10 is a step of -340, more than half a turn, so the target is raised by 360 to
  // 370. Halfway is then 360, and a quarter of the way 355. The pose keeps the unwrapped ends and
  // the fraction beside the resulting yaw.
  EXPECT_FLOAT_EQ(pose.channels[0].yaw, 360.0f);
  EXPECT_FLOAT_EQ(pose.channels[0].anglesFrom[1], 350.0f);
  EXPECT_FLOAT_EQ(pose.channels[0].anglesTo[1], 370.0f);
  EXPECT_FLOAT_EQ(pose.channels[0].angleFraction, 0.5f);
  expectPose(pose.joints[0], {0, 0, 0, 0}, "yaw 360");
  animateModel(model, pose, 0.25);
  expectPose(pose.joints[0], {0, 0, 0, 355}, "a quarter");
}

TEST(AnimPose6, KeysAreClampedToTheChannelRange) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"root", -1}});
  // Four keys for frames 10 to 13, over a channel of 20 seconds at one frame per second.
  model.animation6 = parseAnimation6(
      "MD5Version 6\nnumchannels 1\n" +
      channel(0, "root", "x", "\tstarttime 0\n\tendtime 20\n\tframerate 1\n", "10 13",
              "\tkeys 4\n\t\t1 2 3 4\n")).value;
  bindChannels(model);
  // The first key belongs to frame 10, not to frame 0, so the range start is subtracted from the
  // frame. Time 11.5 lies between keys 1 and 2, with values 2 and 3, and gives 2.5. Time 31.5 is
  // first wrapped by the 20-second length to 11.5.
  struct Case {
    double time, x;
  } cases[] = {
      {5, 1},      // before the range: the first key
      {10, 1},     {10.5, 1.5}, {11.5, 2.5},
      {13, 4},     {13.5, 4},   // no key after the last one in range
      {15, 4},     {19.9, 4},   // after the range: the key at its end
      {-1, 4},     // -1 is 19
      {31.5, 2.5},  // the second loop
  };
  for (const Case& c : cases) {
    animateModel(model, pose, c.time);
    EXPECT_NEAR(pose.channels[0].position[0], c.x, 1e-4) << "time " << c.time;
    EXPECT_NEAR(pose.joints[0].position.x, c.x, 1e-4) << "time " << c.time;
  }
}

TEST(AnimPose6, FewerKeysThanTheRangeHoldTheLastKey) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"root", -1}});
  model.animation6 = parseAnimation6(
      "MD5Version 6\nnumchannels 1\n" +
      channel(0, "root", "z", "\tstarttime 0\n\tendtime 100\n\tframerate 1\n", "0 100",
              "\tkeys 3\n\t\t1 2 3\n")).value;
  bindChannels(model);
  // Frame 50 lies inside the range, which would need 101 keys, but only three exist. The key index
  // must be limited by the number of keys as well as by the range, or it would run past the array.
  animateModel(model, pose, 50.5);
  EXPECT_FLOAT_EQ(pose.channels[0].position[2], 3.0f);
}

TEST(AnimPose6, BadChannelsGiveDefinedPoses) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"root", -1}});
  fitPose(model, pose);
  // Set beforehand so that the channel without keys can be seen to write nothing: y must still be
  // 7 after every call. Channel values are stored per joint, so all four channels here work on
  // entry 0.
  pose.channels[0].position[1] = 7;
  model.animation6 = parseAnimation6(
      "MD5Version 6\nnumchannels 4\n" +
      // No keys: drives nothing.
      channel(0, "root", "y", "\tstarttime 0\n\tendtime 2\n\tframerate 1\n", "0 1", "") +
      // End time equal to start time: holds the key at the start time.
      channel(1, "root", "z", "\tstarttime 1\n\tendtime 1\n\tframerate 1\n", "1 2",
              "\tkeys 2\n\t\t4 9\n") +
      // Zero frame rate and a range that ends before it starts: the first key.
      channel(2, "root", "x", "\tstarttime 0\n\tendtime 3\n\tframerate 0\n", "5 2",
              "\tkeys 2\n\t\t-6 8\n") +
      // Huge times and rates still pick a key.
      channel(3, "root", "roll", "\tstarttime -1e30\n\tendtime 1e30\n\tframerate 1e30\n",
              "-2147483648 2147483647", "\tkeys 2\n\t\t30 40\n")).value;
  bindChannels(model);
  const double times[] = {0, 0.5, 1.7, -4, 1e15, std::numeric_limits<double>::quiet_NaN()};
  for (double t : times) {
    animateModel(model, pose, t);
    EXPECT_FLOAT_EQ(pose.channels[0].position[1], 7.0f) << t;
    EXPECT_FLOAT_EQ(pose.channels[0].position[2], 4.0f) << t;
    EXPECT_FLOAT_EQ(pose.channels[0].position[0], -6.0f) << t;
    // Only finiteness is required of roll, not a particular key. The ends of its range are so far
    // apart that their difference does not fit an int, and its time times its rate is far beyond
    // one as well.
    EXPECT_TRUE(std::isfinite(pose.channels[0].roll)) << t;
    EXPECT_TRUE(poseIsFinite(pose)) << t;
  }
}

TEST(AnimPose6, JointsFollowTheirParents) {
  Model model;
  ModelPose pose;
  // The arm gets the parent name "parent", which no joint bears, and still follows joint 0: the
  // index chooses the parent, and the name only has to be present.
  addJoints(model, {{"root", -1}, {"arm", 0}, {"lost", -1}});
  model.joints[2].parentName = "nobody";  // a parent name that matched no joint: a root
  // The arm's attribute is a capital "X" and must drive the same value as "x". Each channel has a
  // single key and the range 0 0, so any time gives that key.
  model.animation6 = parseAnimation6(
      "MD5Version 6\nnumchannels 4\n" +
      channel(0, "root", "yaw", "\tstarttime 0\n\tendtime 1\n\tframerate 1\n", "0 0",
              "\tkeys 1\n\t\t90\n") +
      channel(1, "root", "x", "\tstarttime 0\n\tendtime 1\n\tframerate 1\n", "0 0",
              "\tkeys 1\n\t\t5\n") +
      channel(2, "arm", "X", "\tstarttime 0\n\tendtime 1\n\tframerate 1\n", "0 0",
              "\tkeys 1\n\t\t2\n") +
      channel(3, "lost", "y", "\tstarttime 0\n\tendtime 1\n\tframerate 1\n", "0 0",
              "\tkeys 1\n\t\t3\n")).value;
  bindChannels(model);
  animateModel(model, pose, 0.5);
  expectPose(pose.joints[0], {5, 0, 0, 90}, "root");
  // The root's 90 degrees turn the arm's offset (2, 0, 0) into (0, 2, 0); adding the root's (5, 0,
  // 0) gives (5, 2, 0).
  expectPose(pose.joints[1], {5, 2, 0, 90}, "arm: 2 along the root's turned x axis");
  expectPose(pose.joints[2], {0, 3, 0, 0}, "lost");
}

TEST(AnimPose6, ParentLoopsArePosedAsRoots) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"a", 1}, {"b", 0}, {"c", 2}});
  model.animation6 = parseAnimation6(
      "MD5Version 6\nnumchannels 3\n" +
      channel(0, "a", "x", "\tstarttime 0\n\tendtime 1\n\tframerate 1\n", "0 0", "\tkeys 1\n\t\t1\n") +
      channel(1, "b", "x", "\tstarttime 0\n\tendtime 1\n\tframerate 1\n", "0 0", "\tkeys 1\n\t\t1\n") +
      channel(2, "c", "x", "\tstarttime 0\n\tendtime 1\n\tframerate 1\n", "0 0", "\tkeys 1\n\t\t1\n")).value;
  bindChannels(model);
  // Repeating shows that the loop doesn't feed itself. If "a" took the last pose of "b", the pair
  // would go from 1 and 2 to 3 and 4, and on by 2 with each call. Unlike in version 10, only the
  // joint posed first in the loop becomes a root.
  for (int i = 0; i < 100; ++i) animateModel(model, pose, 0.5);
  expectPose(pose.joints[0], {1, 0, 0, 0}, "a");
  expectPose(pose.joints[1], {2, 0, 0, 0}, "b follows a, which was posed before it");
  expectPose(pose.joints[2], {1, 0, 0, 0}, "c");
}

TEST(AnimPose, NoAnimationLeavesJointsAlone) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"root", -1}});
  fitPose(model, pose);
  pose.joints[0].position = {1, 2, 3};
  // The model has neither kind of animation, so the call must leave the hand-set position as it is
  // instead of resetting it.
  animateModel(model, pose, 1.0);
  EXPECT_FLOAT_EQ(pose.joints[0].position.y, 2);
}

TEST(AnimPose, JointWorldMatrixAppliesThePlacement) {
  Model model;
  ModelPose pose;
  addJoints(model, {{"root", -1}});
  fitPose(model, pose);
  // Only the matrix is written, not the joint's position, so the world matrix has to be built from
  // the matrix. Both transforms are plain shifts, and together they give (1, 0, 10).
  pose.joints[0].matrix.m[12] = 1;  // at x = 1
  Mat4 placement;
  placement.m[14] = 10;  // lifted by 10
  model.setPlacement(placement);
  const Mat4 world = jointWorldMatrix(model, pose, 0);
  EXPECT_FLOAT_EQ(world.m[12], 1);
  EXPECT_FLOAT_EQ(world.m[14], 10);
  EXPECT_FLOAT_EQ(jointWorldMatrix(model, pose, 5).m[14], 10);  // out of range: the placement
}

}  // namespace
}  // namespace dravik
