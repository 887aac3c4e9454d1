// MD5 animation readers (versions 10 and 6), binding to a model's joints, and loadAnimation's
// file handling.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "anim/animation_reader.h"
#include "base/log.h"
#include "model/animation_data.h"
#include "model/model.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Shared start of most version 10 texts below. The counts come before anything a test appends,
// because the reader ignores blocks that arrive ahead of their counts, and the last line ends in a
// newline so that appended text starts a line of its own. Changing a count here changes the array
// sizes many tests expect.
const char* kHeader10 =
    "MD5Version 10\n"
    "commandline \"\"\n"
    "numFrames 2\n"
    "numJoints 2\n"
    "numAnimatedComponents 12\n";

// The header has no blocks at all, so this shows that the arrays get their full size from the
// counts alone. Bounds hold six floats per frame (2 x 6 = 12) and the base frame six per joint (2
// x 6 = 12), while each frame holds one float per animated component.
TEST(AnimReader10, CountsAndDefaultFrameRate) {
  auto anim = parseAnimation10(kHeader10).value;
  // ASSERT rather than EXPECT: a null result must end the test here, before the lines below
  // dereference it.
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->numFrames, 2);
  EXPECT_EQ(anim->numJoints, 2);
  EXPECT_EQ(anim->numAnimatedComponents, 12);
  EXPECT_FLOAT_EQ(anim->frameRate, 24.0f);  // no frameRate line
  ASSERT_EQ(anim->frames.size(), 2u);
  EXPECT_EQ(anim->frames[1].size(), 12u);
  EXPECT_EQ(anim->bounds.size(), 12u);
  EXPECT_EQ(anim->baseFrame.size(), 12u);
  EXPECT_EQ(anim->hierarchy.size(), 2u);

  auto rated = parseAnimation10(std::string(kHeader10) + "frameRate 30\n").value;
  ASSERT_TRUE(rated);
  EXPECT_FLOAT_EQ(rated->frameRate, 30.0f);
}

// Text whose first line names another version (or no version) is no animation of the reader's
// version: badFormat, and nothing made.
TEST(AnimReaders, OtherVersionsAreBadFormat) {
  // A generic lambda, because the two readers return results around different animation types;
  // only status, value and message are used, which both have.
  auto expectBadFormat = [](const auto& read) {
    EXPECT_EQ(read.status, Status::badFormat);
    EXPECT_FALSE(read.value);
    EXPECT_NE(read.message, "");
  };
  // The third text does contain the right version line, but as its second line: only the first
  // line decides.
  for (const std::string text : {"MD5Version 6\nnumFrames 2\n", "", "numFrames 2\nMD5Version 10\n"}) {
    SCOPED_TRACE(text);
    expectBadFormat(parseAnimation10(text));
  }
  for (const std::string text : {"MD5Version 11\nnumchannels 1\n", "MD5Version 10\n", ""}) {
    SCOPED_TRACE(text);
    expectBadFormat(parseAnimation6(text));
  }
}

// After the quoted name come parent, flags and start index, in that order. Text after the third
// number, here a // comment, must not disturb the line.
TEST(AnimReader10, HierarchyLines) {
  auto anim = parseAnimation10(std::string(kHeader10) +
                               "hierarchy {\n"
                               "\t\"origin\"\t-1 0 0\t// a comment\n"
                               "\t\"left arm\"\t0 63 0\t// origin\n"
                               "}\n").value;
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->hierarchy[0].name, "origin");
  EXPECT_EQ(anim->hierarchy[0].parent, -1);
  EXPECT_EQ(anim->hierarchy[0].flags, 0);
  EXPECT_EQ(anim->hierarchy[0].startIndex, 0);
  EXPECT_EQ(anim->hierarchy[1].name, "left arm");  // blanks inside the quotes stay
  EXPECT_EQ(anim->hierarchy[1].parent, 0);
  EXPECT_EQ(anim->hierarchy[1].flags, 63);
}

// Each line's two bracketed triples are laid out flat as six floats, so the second frame's bounds
// and the second joint's base pose both start at index 6.
TEST(AnimReader10, BoundsAndBaseFrame) {
  auto anim = parseAnimation10(std::string(kHeader10) +
                               "bounds {\n"
                               "\t( -1 -2 -3 ) ( 1 2 3 )\n"
                               "\t( -4 -5 -6 ) ( 4 5 6 )\n"
                               "}\n"
                               "baseframe {\n"
                               "\t( 0.5 1.5 2.5 ) ( 0.1 0.2 0.3 )\n"
                               "\t( 7 8 9 ) ( -0.5 0 0.5 )\n"
                               "}\n").value;
  ASSERT_TRUE(anim);
  const std::vector<float> bounds{-1, -2, -3, 1, 2, 3, -4, -5, -6, 4, 5, 6};
  EXPECT_EQ(anim->bounds, bounds);
  // Vectors are compared exactly, so each parsed decimal has to round to the same float as the
  // literal here.
  const std::vector<float> base{0.5f, 1.5f, 2.5f, 0.1f, 0.2f, 0.3f, 7, 8, 9, -0.5f, 0, 0.5f};
  EXPECT_EQ(anim->baseFrame, base);
}

// The same twelve values spread over lines in different groupings, with blank lines.
TEST(AnimReader10, FrameValuesInAnyGrouping) {
  // Line breaks carry no meaning within a frame block: values fill the frame in order until it is
  // full. No line here holds more than eight values, since the reader takes at most eight from one
  // line.
  const char* groupings[] = {
      "1 2 3 4 5 6\n7 8 9 10 11 12\n",
      "1 2 3 4 5 6 7 8\n9 10 11 12\n",
      "1\n2 3\n\n4 5 6 7 8\n9 10 11\n\n12\n",
      "\t1 2 3\t4 5\n  6 7 8 9 10 11 12\n",
  };
  const std::vector<float> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (const char* values : groupings) {
    // The block is for frame 1, not 0, so a reader that ignored the frame number would fail. Frame
    // 0 gets no block and must keep its initial zeros.
    auto anim = parseAnimation10(std::string(kHeader10) + "frame 1 {\n" + values + "}\n").value;
    ASSERT_TRUE(anim) << values;
    EXPECT_EQ(anim->frames[1], expected) << values;
    EXPECT_EQ(anim->frames[0], std::vector<float>(12, 0.0f)) << values;
  }
}

TEST(AnimReader10, MalformedFramesStayInsideTheirArrays) {
  // Values after the eighth on one line are not read; values beyond the declared count and
  // frames outside the declared range are ignored; a block without "}" ends at end of file.
  auto anim = parseAnimation10(std::string(kHeader10) +
                               "frame 0 {\n"
                               "1 2 3 4 5 6 7 8 99 99\n"
                               "9 10 11 12 13 14 15 16\n"
                               "}\n"
                               "frame 7 {\n1 1 1\n}\n"
                               "frame -1 {\n1 1 1\n}\n"
                               "frame 1 {\n5 5\n").value;
  ASSERT_TRUE(anim);
  const std::vector<float> frame0{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(anim->frames[0], frame0);
  EXPECT_FLOAT_EQ(anim->frames[1][0], 5);
  EXPECT_FLOAT_EQ(anim->frames[1][1], 5);
  // Still zero: the unfinished block gave only two values, and the 1s of the rejected frames 7 and
  // -1 did not leak into this frame.
  EXPECT_FLOAT_EQ(anim->frames[1][2], 0);
}

TEST(AnimReader10, KeywordsBeforeTheirCountsAreIgnored) {
  // The component count comes before numFrames and is ignored, so it stays 0. The hierarchy has no
  // numJoints before it and stays empty. numFrames 1 is then accepted, but its frame has room for
  // no values, so the six that follow are dropped.
  auto anim = parseAnimation10(
      "MD5Version 10\n"
      "numAnimatedComponents 6\n"
      "hierarchy {\n\"a\" -1 63 0\n}\n"
      "numFrames 1\n"
      "frame 0 {\n1 2 3 4 5 6\n}\n").value;
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->numAnimatedComponents, 0);
  EXPECT_TRUE(anim->hierarchy.empty());
  ASSERT_EQ(anim->frames.size(), 1u);
  EXPECT_TRUE(anim->frames[0].empty());
}

// A count is believed only as far as a file of its length could hold that many records: a short
// file cannot make the reader allocate much.
TEST(AnimReader10, CountsTheFileCannotHoldAreRefused) {
  // The expected counts are those left after refusals. Each count is judged by itself: in the
  // first row the huge numFrames is refused, yet numJoints 3 is still taken. A refused count also
  // leaves an earlier accepted one alone: in the fourth row 3 frames of 6 values (18 in all)
  // stand, while 600 per frame (1800) and a million frames are turned down.
  struct Case {
    std::string text;
    int frames, joints, components;
  } cases[] = {
      {"MD5Version 10\nnumFrames 2000000000\nnumJoints 3\n", 0, 3, 0},
      {"MD5Version 10\nnumFrames -4\nnumJoints -1\n", 0, 0, 0},
      {"MD5Version 10\nnumFrames 100000\nnumAnimatedComponents 100000\n", 0, 0, 0},
      // Six values fit a file of this length, six hundred per frame do not.
      {"MD5Version 10\nnumFrames 3\nnumAnimatedComponents 6\nnumAnimatedComponents 600\n"
       "numFrames 1000000\n",
       3, 0, 6},
      // 86 bytes that once asked for 140 MB.
      {"MD5Version 10\ncommandline \"\"\nnumFrames 1048576\nnumJoints 65536\n"
       "numAnimatedComponents 16\n",
       0, 0, 0},
  };
  for (const Case& c : cases) {
    auto anim = parseAnimation10(c.text).value;
    ASSERT_TRUE(anim) << c.text;
    EXPECT_EQ(anim->numFrames, c.frames) << c.text;
    EXPECT_EQ(anim->numJoints, c.joints) << c.text;
    EXPECT_EQ(anim->numAnimatedComponents, c.components) << c.text;
    // The arrays must agree with the reported counts, since code that loops up to a count would
    // otherwise run past the end of an array.
    EXPECT_EQ(anim->frames.size(), static_cast<size_t>(c.frames)) << c.text;
    EXPECT_EQ(anim->hierarchy.size(), static_cast<size_t>(c.joints)) << c.text;
    for (const auto& frame : anim->frames) EXPECT_EQ(frame.size(), static_cast<size_t>(c.components));
  }
}

// 20 000 frames of 1 000 components (20 M values, more than any fixed cap allowed) read whole:
// the last value of the last frame arrives.
TEST(AnimReader10, LargeValidAnimationReadsWhole) {
  // The component count must stay a multiple of 8, because the text is built from whole lines of
  // eight values: 1000 / 8 = 125 lines per frame.
  constexpr int kFrames = 20000, kComponents = 1000;
  std::string text = "MD5Version 10\ncommandline \"\"\nnumFrames " + std::to_string(kFrames) +
                     "\nnumJoints 1\nframeRate 24\nnumAnimatedComponents " +
                     std::to_string(kComponents) + "\n";
  const std::string zeros = "0 0 0 0 0 0 0 0\n";
  // Reserves about 40 MB once instead of growing the string repeatedly. A frame takes 125 lines of
  // 16 bytes plus at most 16 for its opening and closing lines, which the 20 covers.
  text.reserve(static_cast<size_t>(kFrames) * (kComponents / 8 * zeros.size() + 20) + 256);
  for (int f = 0; f < kFrames; ++f) {
    text += "frame " + std::to_string(f) + " {\n";
    // One line short of the full 125; the line after the loop supplies the last one together with
    // the closing brace.
    for (int line = 0; line < kComponents / 8 - 1; ++line) text += zeros;
    // The single nonzero value sits at the very end, at index 999 of frame 19999. A reader that
    // stopped early or slipped by one value would leave 0 there.
    text += f == kFrames - 1 ? "0 0 0 0 0 0 0 7\n}\n" : "0 0 0 0 0 0 0 0\n}\n";
  }
  auto anim = parseAnimation10(text).value;
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->numFrames, kFrames);
  EXPECT_EQ(anim->numAnimatedComponents, kComponents);
  ASSERT_EQ(anim->frames.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(anim->frames.back().size(), static_cast<size_t>(kComponents));
  EXPECT_EQ(anim->frames.back().back(), 7.0f);
}

TEST(AnimReader10, NonFiniteValuesAreStoredAsZero) {
  // 1e39 is above the largest float, about 3.4e38, so it becomes infinite if simply narrowed. The
  // test asks only for a finite result in that slot.
  auto anim = parseAnimation10(std::string(kHeader10) + "frame 0 {\nnan inf -inf 1e39 2 3\n}\n").value;
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->frames[0][0], 0.0f);
  EXPECT_EQ(anim->frames[0][1], 0.0f);
  EXPECT_EQ(anim->frames[0][2], 0.0f);
  EXPECT_TRUE(std::isfinite(anim->frames[0][3]));
  // A rejected value still uses up its slot: the 2 is fifth in the text and must arrive at index
  // 4.
  EXPECT_EQ(anim->frames[0][4], 2.0f);
}

// Three channels are declared but only two described, so the third shows what an untouched channel
// looks like. Channel 0 spreads its ten keys over two lines, and channel 1 does the same with its
// nine strings, the last of them longer than the 29 characters kept.
const char* kChannelFile =
    "MD5Version 6\n"
    "commandline \"-range 5 40 -other\"\n"
    "numchannels 3\n"
    "channel 0 {\n"
    "\tjoint \"Bip01 Spine\"\n"
    "\tattribute \"yaw\"\n"
    "\tstarttime 0.5\n"
    "\tendtime 2.5\n"
    "\tframerate 30\n"
    "\trange 5 14\n"
    "\tkeys 10\n"
    "\t\t1 2 3 4 5 6 7 8\n"
    "\t\t9 10\n"
    "}\n"
    "channel 1 {\n"
    "\tjoint \"refcam\"\n"
    "\tattribute \"\"\n"
    "\tstarttime 0.25\n"
    "\tendtime 4\n"
    "\tframerate 24\n"
    "\trange 0 1\n"
    "\tkeys 8\n"
    "\t\t0 1 2 3 4 5 6 7\n"
    "\tstrings 9\n"
    "\t\t\"cam_a\" \"cam b\" \"c\" \"d\" \"e\" \"f\" \"g\" \"h\"\n"
    "\t\t\"a_very_long_camera_name_beyond_twenty_nine\"\n"
    "}\n";

TEST(AnimReader6, ChannelsKeysAndStrings) {
  auto anim = parseAnimation6(kChannelFile).value;
  ASSERT_TRUE(anim);
  // The animation's range comes from "-range 5 40" inside the quoted command line, not from the
  // channels' own range lines.
  EXPECT_EQ(anim->rangeStart, 5);
  EXPECT_EQ(anim->rangeEnd, 40);
  EXPECT_EQ(anim->numChannels, 3);
  ASSERT_EQ(anim->channels.size(), 3u);
  // The animation spans its channels: the earliest start, min(0.5, 0.25), and the latest end,
  // max(2.5, 4). The undescribed third channel must not pull the start down to 0.
  EXPECT_FLOAT_EQ(anim->startTime, 0.25f);
  EXPECT_FLOAT_EQ(anim->endTime, 4.0f);

  const AnimChannel& spine = anim->channels[0];
  EXPECT_EQ(spine.jointName, "Bip01 Spine");
  EXPECT_EQ(spine.attribute, "yaw");
  EXPECT_FLOAT_EQ(spine.startTime, 0.5f);
  EXPECT_FLOAT_EQ(spine.endTime, 2.5f);
  EXPECT_FLOAT_EQ(spine.frameRate, 30);
  EXPECT_EQ(spine.rangeStart, 5);
  EXPECT_EQ(spine.rangeEnd, 14);
  EXPECT_EQ(spine.numKeys, 10);
  const std::vector<float> keys{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(spine.keys, keys);

  const AnimChannel& cam = anim->channels[1];
  EXPECT_EQ(cam.jointName, "refcam");
  EXPECT_EQ(cam.keys, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The strings line ends the key block and is still read; the ninth string is cut to 29
  // characters.
  ASSERT_EQ(cam.numStrings, 9);
  ASSERT_EQ(cam.strings.size(), 9u);
  EXPECT_EQ(cam.strings[0], "cam_a");
  EXPECT_EQ(cam.strings[1], "cam b");
  EXPECT_EQ(cam.strings[7], "h");
  // Twenty-nine characters end the name at "beyon".
  EXPECT_EQ(cam.strings[8], std::string("a_very_long_camera_name_beyond_twenty_nine").substr(0, 29));

  EXPECT_TRUE(anim->channels[2].jointName.empty());
}

TEST(AnimReader6, CommandLineWithoutRange) {
  auto anim = parseAnimation6("MD5Version 6\ncommandline \"-rate 3\"\n").value;
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->rangeStart, 0);
  EXPECT_EQ(anim->rangeEnd, 0);
  // With no channel read, the start keeps its initial 500000, a high value that a channel's
  // earlier start replaces, and the end stays 0. The start then lies after the end, so the pair is
  // no usable time span.
  EXPECT_FLOAT_EQ(anim->startTime, 500000.0f);
  EXPECT_FLOAT_EQ(anim->endTime, 0.0f);
}

TEST(AnimReader6, ChannelLinesOutsideTheDeclaredCountAreIgnored) {
  // With one channel declared, only index 0 is valid, and only after the numchannels line. Channel
  // 3 carries keys and a negative start time, to check that a skipped channel's body has no effect
  // either.
  auto anim = parseAnimation6(
      "MD5Version 6\n"
      "channel 0 {\n\tjoint \"early\"\n}\n"  // before numchannels
      "numchannels 1\n"
      "channel 3 {\n\tjoint \"far\"\n\tkeys 3\n\t\t7 7 7\n\tstarttime -9\n}\n"
      "channel -2 {\n\tjoint \"neg\"\n}\n"
      "channel 0 {\n\tjoint \"ok\"\n\tkeys 2\n\t\t1 2 3 4 5 6 7 8\n\t\t9\n}\n").value;
  ASSERT_TRUE(anim);
  ASSERT_EQ(anim->channels.size(), 1u);
  EXPECT_EQ(anim->channels[0].jointName, "ok");
  EXPECT_EQ(anim->channels[0].keys, (std::vector<float>{1, 2}));  // keys beyond the count dropped
  // The -9 of the ignored channel 3 did not count, and the accepted channel gives no start time,
  // so the initial value is left.
  EXPECT_FLOAT_EQ(anim->startTime, 500000.0f);
}

TEST(AnimReader6, CountsTheFileCannotHoldAreRefused) {
  // About 100 bytes that once asked for 117 MB.
  auto anim = parseAnimation6(
      "MD5Version 6\nnumchannels 1\nchannel 0 {\n\tkeys 16777216\n\t\t1 2\n"
      "\tstrings 1048576\n\t\t\"a\"\n}\nnumchannels 65536\n").value;
  ASSERT_TRUE(anim);
  ASSERT_EQ(anim->channels.size(), 1u);
  // A refused count is stored as 0, not as the number in the file, so numKeys still matches the
  // size of keys.
  EXPECT_EQ(anim->channels[0].numKeys, 0);
  EXPECT_TRUE(anim->channels[0].keys.empty());
  EXPECT_EQ(anim->channels[0].numStrings, 0);
  EXPECT_TRUE(anim->channels[0].strings.empty());

  // What a file does hold is read.
  auto honest = parseAnimation6(
      "MD5Version 6\nnumchannels 1\nchannel 0 {\n\tkeys 3\n\t\t1 2 3\n"
      "\tstrings 2\n\t\t\"a\" \"b\"\n}\n").value;
  ASSERT_TRUE(honest);
  EXPECT_EQ(honest->channels[0].keys, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(honest->channels[0].strings, (std::vector<std::string>{"a", "b"}));
}

TEST(AnimReader6, HugeCountsAreRefused) {
  // Two thousand million still fits a 32-bit int, so it parses as a valid number, but times the
  // four bytes of a float it no longer fits 32 bits. The refused first numchannels does not stop
  // the second one from being accepted.
  auto anim = parseAnimation6(
      "MD5Version 6\nnumchannels 2000000000\nnumchannels 2\n"
      "channel 0 {\n\tkeys 2000000000\n\t\t1 2\n\tstrings 2000000000\n\t\t\"a\"\n}\n").value;
  ASSERT_TRUE(anim);
  ASSERT_EQ(anim->channels.size(), 2u);
  EXPECT_EQ(anim->channels[0].numKeys, 0);
  EXPECT_TRUE(anim->channels[0].keys.empty());
  EXPECT_TRUE(anim->channels[0].strings.empty());
}

// A model with named joints and nothing else.
void addJoints(Model& model, std::initializer_list<const char*> names) {
  // The order of names gives the joint indexes the binding tests expect, and repeated names are
  // kept as separate joints.
  for (const char* name : names) {
    Joint joint;
    joint.name = name;
    // Each joint is a root, so these models have no hierarchy and binding can go only by name.
    joint.parent = -1;
    model.joints.push_back(joint);
  }
}

TEST(AnimBinding, ChannelsBindByJointNameAndAttribute) {
  Model model;
  // "root" appears at indexes 0 and 2; the channels naming it must bind to 0, the first.
  addJoints(model, {"root", "Bip01 Spine", "root"});
  model.animation6 = parseAnimation6(
      "MD5Version 6\nnumchannels 9\n"
      "channel 0 {\njoint \"Bip01 Spine\"\nattribute \"X\"\n}\n"
      "channel 1 {\njoint \"root\"\nattribute \"y\"\n}\n"
      "channel 2 {\njoint \"root\"\nattribute \"Z\"\n}\n"
      "channel 3 {\njoint \"root\"\nattribute \"pitch\"\n}\n"
      "channel 4 {\njoint \"root\"\nattribute \"yaw\"\n}\n"
      "channel 5 {\njoint \"root\"\nattribute \"roll\"\n}\n"
      "channel 6 {\njoint \"root\"\nattribute \"Pitch\"\n}\n"
      "channel 7 {\njoint \"root\"\nattribute \"fov\"\n}\n"
      "channel 8 {\njoint \"missing\"\nattribute \"x\"\n}\n").value;
  ASSERT_TRUE(model.animation6);
  // Parsing stores only names, so binding is a separate step that needs both the joints and the
  // animation in the model.
  bindChannels(model);
  const auto& ch = model.animation6->channels;
  // X, y and Z show that axis letters match in either case, while angle names must be lower case:
  // "Pitch" gets no target. An unknown attribute still leaves its joint bound, but an unknown
  // joint (-1) also leaves the target at none, even with a valid attribute.
  struct Expect {
    int joint;
    AnimTarget target;
  } expected[] = {{1, AnimTarget::posX},  {0, AnimTarget::posY},  {0, AnimTarget::posZ},
                  {0, AnimTarget::pitch}, {0, AnimTarget::yaw},   {0, AnimTarget::roll},
                  {0, AnimTarget::none},  {0, AnimTarget::none},  {-1, AnimTarget::none}};
  // The loop runs over the parsed channels, so the expected table needs a row for each of the
  // nine; another channel in the text needs another row.
  for (size_t i = 0; i < ch.size(); ++i) {
    EXPECT_EQ(ch[i].boundJoint, expected[i].joint) << "channel " << i;
    EXPECT_EQ(ch[i].target, expected[i].target) << "channel " << i;
  }
}

TEST(AnimBinding, HierarchyBindsByNameFirstJointWins) {
  Model model;
  addJoints(model, {"origin", "arm", "arm"});
  // The animation lists its joints in another order than the model, so an index in one is not an
  // index in the other: entry 0, "arm", maps to model joint 1, the first of the two arms, and
  // entry 2, "origin", to joint 0. A name the model lacks gives -1.
  model.animation10 = parseAnimation10(
      "MD5Version 10\nnumJoints 3\n"
      "hierarchy {\n\t\"arm\"\t-1 0 0\n\t\"nothing\"\t0 0 0\n\t\"origin\"\t-1 0 0\n}\n").value;
  ASSERT_TRUE(model.animation10);
  bindAnimation10(model);
  EXPECT_EQ(model.animation10->hierarchy[0].modelJoint, 1);
  EXPECT_EQ(model.animation10->hierarchy[1].modelJoint, -1);
  EXPECT_EQ(model.animation10->hierarchy[2].modelJoint, 0);
}

// Runs in a temporary working directory; the models made with env_ log into logged_.
class LoadAnimationTest : public ::testing::Test {
 protected:
  std::string logContents() { return logged_.contents(); }
  // Declared before env_, which is initialised from it; members are built in declaration order and
  // destroyed in reverse.
  LogCapture logged_;
  ModelEnvironment env_{logged_};
  void write(const fs::path& path, const std::string& text) { test::writeFile(path, text); }
  // Must stay above dir_, whose initialiser asks it for the path.
  test::ScratchDir scratch_{test::ScratchDir::Cwd::Enter};
  const fs::path dir_ = scratch_.path();
};

TEST_F(LoadAnimationTest, MissingFileIsLogged) {
  Model model(env_);
  // The relative path is looked up from the empty scratch directory, so it cannot happen to exist.
  loadAnimation(model, "nowhere/walk.md5anim");
  EXPECT_FALSE(model.animation10);
  EXPECT_FALSE(model.animation6);
  // The escapes are the UTF-8 bytes of an acute accent used as an apostrophe. The whole log is
  // compared, so the failure must produce exactly this one line.
  EXPECT_EQ(logContents(), "couldn\xC2\xB4t find animation file nowhere/walk.md5anim\n");
}

TEST_F(LoadAnimationTest, VersionPicksTheReader) {
  write(dir_ / "a10.md5anim", std::string(kHeader10));
  write(dir_ / "a6.md5anim", kChannelFile);
  write(dir_ / "a11.md5anim", "MD5Version 11\nnumchannels 1\n");
  // One model serves all the loads below, so each load starts from what the one before left
  // behind.
  Model model(env_);
  loadAnimation(model, (dir_ / "a10.md5anim").c_str());
  ASSERT_TRUE(model.animation10);
  EXPECT_EQ(model.animation10->numFrames, 2);
  EXPECT_FALSE(model.animation6);

  loadAnimation(model, (dir_ / "a6.md5anim").c_str());
  ASSERT_TRUE(model.animation6);
  EXPECT_EQ(model.animation6->numChannels, 3);
  EXPECT_FALSE(model.animation10);  // the new animation replaces the other version

  loadAnimation(model, (dir_ / "a11.md5anim").c_str());
  // A load that yields nothing still clears the old animation instead of leaving it playing.
  EXPECT_FALSE(model.animation6);
  EXPECT_EQ(logContents(), "");  // an unknown version is no error worth a line

  // The previous load left the model empty, so an animation is put back by hand to show that an
  // empty path clears it.
  model.animation6 = parseAnimation6(kChannelFile).value;
  loadAnimation(model, "");
  EXPECT_FALSE(model.animation6);
}

// The file readers say which file they read, or why not: a missing file, one of the other
// version, one that reads.
TEST_F(LoadAnimationTest, FileReadersSayWhatBecameOfTheFile) {
  write(dir_ / "a10.md5anim", std::string(kHeader10));
  write(dir_ / "a6.md5anim", kChannelFile);
  const std::string a10 = (dir_ / "a10.md5anim").string();
  const std::string a6 = (dir_ / "a6.md5anim").string();
  const std::string missing = (dir_ / "missing.md5anim").string();
  struct Case {
    std::string path;
    Status version10, version6;
  };
  const Case cases[] = {
      {a10, Status::ok, Status::badFormat},
      {a6, Status::badFormat, Status::ok},
      {missing, Status::notFound, Status::notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<std::unique_ptr<Animation>> read10 = readAnimation10(c.path, test::unreadLog());
    EXPECT_EQ(read10.status, c.version10) << read10.message;
    // The path comes back as asked for on failure as well, so a caller can name the file in its
    // report.
    EXPECT_EQ(read10.path, c.path);
    // Three signs of success must agree for each outcome: ok() is true exactly when there is a
    // value and exactly when the message is empty.
    EXPECT_EQ(read10.value != nullptr, read10.ok());
    EXPECT_EQ(read10.message.empty(), read10.ok());
    const Result<std::unique_ptr<ChannelAnimation>> read6 = readAnimation6(c.path, test::unreadLog());
    EXPECT_EQ(read6.status, c.version6) << read6.message;
    EXPECT_EQ(read6.path, c.path);
    EXPECT_EQ(read6.value != nullptr, read6.ok());
    EXPECT_EQ(read6.message.empty(), read6.ok());
  }
  EXPECT_EQ(readAnimation10(a10, test::unreadLog()).value->numFrames, 2);
  EXPECT_EQ(readAnimation6(a6, test::unreadLog()).value->numChannels, 3);
}

TEST_F(LoadAnimationTest, SecondTryUnderTheBasePath) {
  write(dir_ / "game" / "anims" / "walk.md5anim", std::string(kHeader10));
  // Set before the model is built from env_, so the result does not depend on when the model looks
  // at its environment.
  env_.basePath = (dir_ / "game").string() + "/";
  Model model(env_);
  // Nothing lies at this path under the working directory. The second try finds
  // game/anims/walk.md5anim: the base path takes the place of the leading "models/base/".
  loadAnimation(model, "models/base/anims/walk.md5anim");
  ASSERT_TRUE(model.animation10);
  EXPECT_EQ(model.animation10->numJoints, 2);
  // The failed first try leaves no line in the log, because the second one succeeded.
  EXPECT_EQ(logContents(), "");
}

}  // namespace
}  // namespace dravik
