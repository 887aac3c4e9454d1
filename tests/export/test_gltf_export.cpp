// dravik-convert run as a process: every file it writes passes the Khronos validator, and an
// independent reading of the file (tests/export/gltf_reader.h) poses and skins the model as the
// viewer's own posing does, at frames, between them and across the loop.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "anim/animation_reader.h"
#include "anim/camera.h"
#include "anim/pose.h"
#include "export/gltf_reader.h"
#include "model/animation_data.h"
#include "model/image_file.h"
#include "model/model.h"
#include "model/normal_map.h"
#include "model/tga.h"
#include "scene/scene.h"
#include "scratch_dir.h"
#include "pk4_writer.h"
#include "relative_scene.h"
#include "small_models.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Wraps a string in single quotes, within which the shell leaves spaces, dollars and the like
// alone. A single quote in the text closes the quoting, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A status of -1 means that the command did not exit normally, or has not run yet.
struct ProcessRun {
  int status = -1;
  std::string out, err;
};

// Runs a program with the arguments in `folder`, capturing its output.
ProcessRun runIn(const fs::path& folder, const std::string& program, const std::vector<std::string>& args) {
  // The && keeps the program from running in the wrong folder if cd fails. Relative arguments are
  // resolved from `folder`.
  std::string command = "cd " + quoted(folder.string()) + " && " + quoted(program);
  for (const std::string& a : args) command += " " + quoted(a);
  // The redirections take effect after the cd, so `folder` should be an absolute path; a relative
  // one would be looked up inside itself.
  const fs::path out = folder / ".run.out", err = folder / ".run.err";
  command += " >" + quoted(out.string()) + " 2>" + quoted(err.string());
  const int raw = std::system(command.c_str());
  ProcessRun run;
  // std::system returns a wait status, not an exit code. If the program dies from a signal, the
  // result is -1 or the shell's own code above 128, so a crash cannot pass for an exit with 0 or
  // 1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readFile(out);
  run.err = readFile(err);
  // Both captures go away again, so that afterwards the folder holds just what the test and the
  // program put there.
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Input and output names in args that are relative count from `folder`.
ProcessRun convert(const fs::path& folder, const std::vector<std::string>& args) {
  return runIn(folder, DRAVIK_CONVERT_EXE, args);
}

// The validator's verdict on a file: passes only with no error and no warning. A validator that
// cannot be installed or run fails the test.
void expectValid(const fs::path& file) {
  const ProcessRun run = runIn(file.parent_path(), "bash",
                        {std::string(DRAVIK_SOURCE_DIR) + "/scripts/gltf-validator.sh",
                         DRAVIK_BINARY_DIR, file.string()});
  // This check does not stop the helper, so a failing run still has its report looked at. The
  // ASSERT below returns from this helper only; the calling test goes on.
  EXPECT_EQ(run.status, 0) << file << "\n" << run.out << run.err;
  // The script's standard output has to be the JSON report and nothing else. Parsing does not
  // throw: anything else becomes a discarded value.
  const auto report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << "no report from the validator: " << run.err;
  EXPECT_EQ(report["issues"]["numErrors"], 0) << run.out;
  EXPECT_EQ(report["issues"]["numWarnings"], 0) << run.out;
}

// Y-up from the model's Z-up, as the README states: (x, y, z) -> (x, z, -y).
M4 zUpToYUp() { return {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}; }

// The elements are copied in order without transposing, so Mat4 is taken to be column-major like
// M4.
M4 fromMat4(const Mat4& m) {
  M4 out;
  for (int k = 0; k < 16; ++k) out[k] = m.m[k];
  return out;
}

// The viewer's pose of the model at `time`: joints posed, meshes skinned and their frames made.
void viewerPose(Model& model, ModelPose& pose, double time) {
  animateModel(model, pose, time);
  updateModel(model, pose);
}

// The length of the diagonal of the model's bind-pose bounds.
double modelSize(const Model& model) {
  // The limits start inside out, so the first vertex replaces both of them on every axis.
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  for (const Mesh& mesh : model.meshes)
    for (int v = 0; v < mesh.renderVertexCount; ++v) {
      const Vec3& p = mesh.vertices[v].position;
      const double c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
  // The diagonal turns a relative tolerance into model units: a box of 3 by 4 by 0 has size 5, and
  // 1e-3 of that allows an error of 0.005.
  double d = 0;
  for (int k = 0; k < 3; ++k) d += (hi[k] - lo[k]) * (hi[k] - lo[k]);
  return std::sqrt(d);
}

// Poses `model` as the viewer does at each time and compares the joints' world transforms and
// the skinned vertices with what the file gives at the same time, within `relative` of the
// model's size.
void expectMatchesViewer(const fs::path& file, Model& model, const std::vector<double>& times,
                         double relative = 1e-3) {
  GltfFile gltf;
  ASSERT_TRUE(gltf.read(file)) << file;
  const auto& doc = gltf.doc;
  ASSERT_TRUE(doc.contains("skins"));
  // Takes the first skin, while the loop over the nodes below keeps the last skinned mesh it
  // meets. The two belong together only if the file has a single skinned model; static models
  // beside it do no harm.
  const auto& skin = doc["skins"][0];
  ModelPose pose;
  const std::vector<double> inverseBind = gltf.accessor(skin["inverseBindMatrices"]);
  // Compares with the file's first animation; a file without one is checked in its static pose at
  // every time.
  const int animation = doc.contains("animations") ? 0 : -1;
  const double size = modelSize(model);
  ASSERT_GT(size, 0);
  const double tolerance = relative * size;
  const M4 root = zUpToYUp();

  // The skinned primitives, one per mesh of the model in order.
  const nlohmann::json* skinnedMesh = nullptr;
  for (const auto& node : doc["nodes"])
    if (node.contains("skin")) skinnedMesh = &doc["meshes"][node["mesh"].get<int>()];
  ASSERT_TRUE(skinnedMesh);
  // The mesh loop below pairs primitive m with model mesh m by position, so the counts have to
  // agree first.
  ASSERT_EQ((*skinnedMesh)["primitives"].size(), size_t(model.meshCount()));

  for (double time : times) {
    SCOPED_TRACE("time " + std::to_string(time));
    viewerPose(model, pose, time);
    const std::vector<M4> world = gltf.worlds(animation, time);

    for (int j = 0; j < model.jointCount(); ++j) {
      const int node = skin["joints"][j];
      ASSERT_EQ(doc["nodes"][node]["name"], model.joints[j].name);
      // Read from the right: the joint within the model, the model's placement, then the turn to
      // Y-up. The file's node transforms have to add up to all three.
      const M4 viewer = mul(root, mul(fromMat4(model.placement), fromMat4(pose.joints[j].matrix)));
      for (int k = 0; k < 16; ++k) {
        // Elements from 12 on are the translation column, in model units, and are judged against
        // the model's size. The others are parts of rotation axes, at most about 1, so the bare
        // relative tolerance suits them.
        const double scale = k >= 12 ? tolerance : relative;
        ASSERT_NEAR(world[node][k], viewer[k], scale) << "joint " << model.joints[j].name << " element " << k;
      }
    }

    std::vector<M4> skinning(skin["joints"].size());
    for (size_t j = 0; j < skinning.size(); ++j) {
      M4 ibm;
      for (int k = 0; k < 16; ++k) ibm[k] = inverseBind[16 * j + k];
      // The inverse bind matrix takes a vertex from the mesh's space into the joint's own, and the
      // joint's world matrix takes it to where it is now. The transform of the node carrying the
      // mesh is left out, as glTF has it ignored for skinned meshes.
      skinning[j] = mul(world[skin["joints"][j].get<int>()], ibm);
    }
    for (int m = 0; m < model.meshCount(); ++m) {
      const auto& attributes = (*skinnedMesh)["primitives"][m]["attributes"];
      const std::vector<double> positions = gltf.accessor(attributes["POSITION"]);
      std::vector<std::vector<double>> joints, weights;
      // Each set carries four influences per vertex. The loop goes on until a set is missing, so a
      // vertex with six weights is read from JOINTS_0 and JOINTS_1.
      for (int set = 0; attributes.contains("JOINTS_" + std::to_string(set)); ++set) {
        joints.push_back(gltf.accessor(attributes["JOINTS_" + std::to_string(set)]));
        weights.push_back(gltf.accessor(attributes["WEIGHTS_" + std::to_string(set)]));
      }
      const Mesh& mesh = model.meshes[m];
      // renderVertexCount takes in the vertices cloned for mirrored textures, so the file has to
      // carry those too, in the same order.
      ASSERT_EQ(positions.size(), 3 * size_t(mesh.renderVertexCount));
      double worst = 0;
      for (int v = 0; v < mesh.renderVertexCount; ++v) {
        std::array<double, 3> sum{0, 0, 0};
        for (size_t set = 0; set < joints.size(); ++set)
          for (int k = 0; k < 4; ++k) {
            const double w = weights[set][4 * v + k];
            // Unused slots have weight 0, and the joint index in them has no bearing on the
            // position.
            if (w == 0) continue;
            const auto p = transformPoint(skinning[size_t(joints[set][4 * v + k])], positions[3 * v],
                                          positions[3 * v + 1], positions[3 * v + 2]);
            // The sum is not divided by the total weight. Weights that do not add up to 1
            // therefore pull the vertex towards the origin and show up as a distance below.
            for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
          }
        const Vec3& p = posedMesh(model, &pose, m).vertices[v].position;
        // The posed vertices are still in the model's space, so they need the same placement and
        // turn to Y-up as the joints above.
        const auto expected = transformPoint(mul(root, fromMat4(model.placement)), p.x, p.y, p.z);
        double d = 0;
        for (int c = 0; c < 3; ++c) d += (sum[c] - expected[c]) * (sum[c] - expected[c]);
        worst = std::max(worst, std::sqrt(d));
      }
      // Reports the largest error of the mesh once instead of failing separately for every vertex.
      EXPECT_LT(worst, tolerance) << "mesh " << m;
    }
  }
}

// --- Fixtures ----------------------------------------------------------------------------------

// A version-6 mesh: root, arm (child of root) and hand (child of arm), a strip of triangles
// along the arm with one vertex on two joints.
std::string armMesh6() {
  // Vertex 1 hangs half on the arm and half on the hand. Both weights name the same bind point, 10
  // + 5 and 20 - 5, so x is 15 until the joints move. The file lists each weight as index, joint,
  // bias and offset; changing a bindpos means changing the offsets with it.
  return "MD5Version 6\nnumbones 3\n"
         "bone 0 {\n\tname \"root\"\n\tbindpos 0 0 0\n\tbindmat 1 0 0 0 1 0 0 0 1\n}\n"
         "bone 1 {\n\tname \"arm\"\n\tbindpos 10 0 0\n\tbindmat 1 0 0 0 1 0 0 0 1\n\tparent \"root\"\n}\n"
         "bone 2 {\n\tname \"hand\"\n\tbindpos 20 0 0\n\tbindmat 1 0 0 0 1 0 0 0 1\n\tparent \"arm\"\n}\n"
         "nummeshes 1\n"
         "mesh 0 {\n\tshader \"none\"\n\tnumverts 4\n\tvert 0 0 0 0 1\n\tvert 1 1 0 1 2\n"
         "\tvert 2 0 1 3 1\n\tvert 3 1 1 4 1\n\tnumtris 2\n\ttri 0 0 1 2\n\ttri 1 1 3 2\n"
         "\tnumweights 5\n\tweight 0 0 1 0 0 0\n\tweight 1 1 0.5 5 0 0\n\tweight 2 2 0.5 -5 0 0\n"
         "\tweight 3 1 1 0 4 0\n\tweight 4 2 1 3 3 1\n}\n";
}

// Channels at two key rates; the root's yaw passes from 350 to 10 degrees the short way.
std::string armAnimation6() {
  // Each channel's keys span its time range: 5 keys at rate 4 and 4 keys at rate 3 both end at 1
  // second. The key times of the root and the arm thus coincide only at the ends, and the hand's
  // single key holds x at 10 throughout.
  return "MD5Version 6\ncommandline \"-range 0 4\"\nnumchannels 5\n"
         "channel 0 {\n\tjoint \"root\"\n\tattribute \"yaw\"\n\tstarttime 0\n\tendtime 1\n"
         "\tframerate 4\n\trange 0 4\n\tkeys 5\n\t\t0 350 10 120 300\n}\n"
         "channel 1 {\n\tjoint \"root\"\n\tattribute \"pitch\"\n\tstarttime 0\n\tendtime 1\n"
         "\tframerate 4\n\trange 0 4\n\tkeys 5\n\t\t0 20 40 -30 0\n}\n"
         "channel 2 {\n\tjoint \"arm\"\n\tattribute \"x\"\n\tstarttime 0\n\tendtime 1\n"
         "\tframerate 3\n\trange 0 3\n\tkeys 4\n\t\t10 12 8 10\n}\n"
         "channel 3 {\n\tjoint \"arm\"\n\tattribute \"roll\"\n\tstarttime 0\n\tendtime 1\n"
         "\tframerate 3\n\trange 0 3\n\tkeys 4\n\t\t0 45 90 0\n}\n"
         "channel 4 {\n\tjoint \"hand\"\n\tattribute \"x\"\n\tstarttime 0\n\tendtime 1\n"
         "\tframerate 1\n\trange 0 0\n\tkeys 1\n\t\t10\n}\n";
}

// A version-10 animation of `joints` joints in a chain ("origin", "arm", "hand", then "extra N"),
// each moving its x over two frames.
std::string chainAnimation10(int joints) {
  const char* names[] = {"origin", "arm", "hand"};
  std::string text = "MD5Version 10\ncommandline \"\"\nnumFrames 3\nnumJoints " +
                     std::to_string(joints) + "\nframeRate 24\nnumAnimatedComponents " +
                     std::to_string(joints) + "\nhierarchy {\n";
  // Each hierarchy line gives name, parent, flags and first component. The parent is j - 1, so
  // joint 0 gets -1 and is the root. Flag 1 animates x alone, which gives one component per joint,
  // at index j; numAnimatedComponents has to equal `joints` for that reason.
  for (int j = 0; j < joints; ++j)
    text += "\t\"" + (j < 3 ? std::string(names[j]) : "extra " + std::to_string(j)) + "\" " +
            std::to_string(j - 1) + " 1 " + std::to_string(j) + "\n";
  text += "}\nbounds {\n\t( 0 0 0 ) ( 1 1 1 )\n\t( 0 0 0 ) ( 1 1 1 )\n\t( 0 0 0 ) ( 1 1 1 )\n}\n";
  text += "baseframe {\n";
  // The base frame supplies what the frames leave out: y, z and the rotation. A quaternion is
  // written with three components, and its w follows from unit length.
  for (int j = 0; j < joints; ++j) text += "\t( 1 0 0 ) ( 0 0.3 0 )\n";
  text += "}\n";
  for (int f = 0; f < 3; ++f) {
    text += "frame " + std::to_string(f) + " {\n\t";
    // x is 1 + 0.5 * f * (j + 1), so every joint moves at a rate of its own: joint 2 goes from 1
    // through 2.5 to 4 over the three frames.
    for (int j = 0; j < joints; ++j) text += std::to_string(1 + 0.5 * f * (j + 1)) + " ";
    text += "\n}\n";
  }
  return text;
}

// A chain of `count` joints along x with a triangle on every joint.
std::string manyJointsMd5(int count) {
  std::string text = "MD5Version 10\ncommandline \"\"\nnumJoints " + std::to_string(count) +
                     "\nnumMeshes 1\njoints {\n";
  // Joint j stands at x = j in the model's space, with joint j - 1 as its parent, so the whole
  // chain is one long branch below joint 0.
  for (int j = 0; j < count; ++j)
    text += "\t\"j" + std::to_string(j) + "\" " + std::to_string(j - 1) + " ( " + std::to_string(j) +
            " 0 0 ) ( 0 0 0 )\n";
  text += "}\nmesh {\n\tshader \"skin\"\n\tnumverts " + std::to_string(3 * count) + "\n";
  for (int v = 0; v < 3 * count; ++v)
    text += "\tvert " + std::to_string(v) + " ( 0 0 ) " + std::to_string(v) + " 1\n";
  text += "\tnumtris " + std::to_string(count) + "\n";
  for (int t = 0; t < count; ++t)
    text += "\ttri " + std::to_string(t) + " " + std::to_string(3 * t) + " " +
            std::to_string(3 * t + 1) + " " + std::to_string(3 * t + 2) + "\n";
  text += "\tnumweights " + std::to_string(3 * count) + "\n";
  // Vertex v has weight v alone, on joint v / 3, and v % 3 picks the corner: the joint itself, one
  // up y or one up z. Vertex 7 hangs on joint 2 with offset (0, 1, 0) and so lies at (2, 1, 0).
  for (int v = 0; v < 3 * count; ++v)
    text += "\tweight " + std::to_string(v) + " " + std::to_string(v / 3) + " 1.0 ( 0 " +
            std::to_string(v % 3 == 1 ? 1 : 0) + " " + std::to_string(v % 3 == 2 ? 1 : 0) + " )\n";
  return text + "}\n";
}

// One triangle whose first vertex hangs on six joints: for --max-influences.
std::string sixWeightsMd5() {
  std::string text = "MD5Version 10\ncommandline \"\"\nnumJoints 6\nnumMeshes 1\njoints {\n";
  // All six joints are roots standing at x = j, so none of them moves another.
  for (int j = 0; j < 6; ++j)
    text += "\t\"j" + std::to_string(j) + "\" -1 ( " + std::to_string(j) + " 0 0 ) ( 0 0 0 )\n";
  text += "}\nmesh {\n\tshader \"skin\"\n\tnumverts 3\n\tvert 0 ( 0 0 ) 0 6\n"
          "\tvert 1 ( 1 0 ) 6 1\n\tvert 2 ( 0 1 ) 7 1\n\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 8\n";
  // The biases add up to 1 and fall with the joint number, so the four heaviest are joints 0 to 3
  // in that order. The expected numbers in the --max-influences test are worked out from these
  // values.
  const double bias[6] = {0.3, 0.25, 0.2, 0.15, 0.06, 0.04};
  for (int j = 0; j < 6; ++j)
    text += "\tweight " + std::to_string(j) + " " + std::to_string(j) + " " + std::to_string(bias[j]) +
            " ( " + std::to_string(-j) + " 0 " + std::to_string(j) + " )\n";
  // The other two vertices have a single full weight each, so a limit on influences leaves them as
  // they are.
  text += "\tweight 6 0 1.0 ( 1 0 0 )\n\tweight 7 0 1.0 ( 0 1 0 )\n}\n";
  return text;
}

// --- Real files --------------------------------------------------------------------------------

TEST(GltfExport, BobWithAnimationMatchesTheViewerAtFramesBetweenThemAndAcrossTheLoop) {
  REQUIRE_TESTDATA();
  ScratchDir dir;
  const std::string mesh = testdataFile("md5/bob/Bob.md5mesh");
  const std::string anim = testdataFile("md5/bob/Bob.md5anim");
  // Both containers are written: the .glb keeps its data in one file, the .gltf in buffers beside
  // it, which go through the reader's other branch.
  for (const char* out : {"bob.glb", "bob.gltf"}) {
    const ProcessRun run = convert(dir.path(), {mesh, "--anim", anim, "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    expectValid(dir.path() / out);
  }
  ModelEnvironment env;
  Model model(env);
  ASSERT_TRUE(loadModel(model, mesh.c_str(), anim.c_str()).ok());
  ASSERT_TRUE(model.animation10);
  const double rate = model.animation10->frameRate;
  const int frames = model.animation10->numFrames;
  ASSERT_GT(frames, 2);
  // The times fall on frames and between them, and in later rounds. The viewer's loop lasts
  // `frames` frame times and not frames - 1, so the file's animation has to be that long as well,
  // or frame + 0.4 would land elsewhere in the second round. The last entry is 5.7 frames into the
  // fourth.
  const std::vector<double> times = {0,
                                     1 / rate,
                                     2.5 / rate,
                                     7.25 / rate,
                                     (frames - 1 + 0.6) / rate,  // the last frame, held
                                     (frames + 0.4) / rate,      // the second time round
                                     (3 * frames + 5.7) / rate};
  expectMatchesViewer(dir.path() / "bob.glb", model, times);
  expectMatchesViewer(dir.path() / "bob.gltf", model, times);
}

TEST(GltfExport, BobImagesAreWrittenOnceAndTheMissingOnesNamed) {
  REQUIRE_TESTDATA();
  ScratchDir dir;
  const ProcessRun run = convert(dir.path(), {testdataFile("md5/bob/Bob.md5mesh"), "--out", "bob.gltf"});
  ASSERT_EQ(run.status, 0) << run.err;
  GltfFile gltf;
  ASSERT_TRUE(gltf.read(dir.path() / "bob.gltf"));
  // insert() reports false for a URI already in the set, which is how an image listed twice is
  // caught.
  std::set<std::string> uris;
  for (const auto& image : gltf.doc["images"]) {
    const std::string uri = image["uri"];
    EXPECT_TRUE(uris.insert(uri).second) << uri << " written twice";
    EXPECT_TRUE(fs::exists(dir.path() / uri)) << uri;
  }
  // Bob's helmet has a height map and a specular map beside its diffuse map.
  bool normal = false, specular = false;
  // One material with each map is enough for the two flags, but the metallic factor is checked on
  // all of them. It has to be written out, because glTF takes a missing metallicFactor as 1, fully
  // metal.
  for (const auto& material : gltf.doc["materials"]) {
    normal |= material.contains("normalTexture");
    specular |= material.contains("extensions") &&
                material["extensions"].contains("KHR_materials_specular");
    EXPECT_EQ(material["pbrMetallicRoughness"]["metallicFactor"], 0);
  }
  EXPECT_TRUE(normal);
  EXPECT_TRUE(specular);
  expectValid(dir.path() / "bob.gltf");
}

TEST(GltfExport, StaticFormatsValidate) {
  REQUIRE_TESTDATA();
  ScratchDir dir;
  for (const char* file : {"obj/box.obj", "obj/cube_usemtl.obj", "obj/spider/spider.obj",
                           "ase/ThreeCubesGreen.ASE", "lwo/boxuv.lwo", "lwo/uvtest.lwo"}) {
    SCOPED_TRACE(file);
    for (const char* ext : {".glb", ".gltf"}) {
      // The outputs share one folder and are told apart by the input's stem and the extension, so
      // files added to the list need different stems.
      const std::string out = fs::path(file).stem().string() + ext;
      const ProcessRun run = convert(dir.path(), {testdataFile(file), "--out", out});
      ASSERT_EQ(run.status, 0) << run.err;
      expectValid(dir.path() / out);
    }
  }
}

// Front faces: the corners of every exported triangle run counter-clockwise around the normals
// the viewer computed, skeletal (drawn clockwise by the viewer) and static alike.
TEST(GltfExport, TrianglesTurnCounterClockwiseAroundTheirNormals) {
  REQUIRE_TESTDATA();
  ScratchDir dir;
  for (const char* file : {"md5/bob/Bob.md5mesh", "obj/spider/spider.obj"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(convert(dir.path(), {testdataFile(file), "--out", "out.glb"}).status, 0);
    GltfFile gltf;
    ASSERT_TRUE(gltf.read(dir.path() / "out.glb"));
    int agree = 0, disagree = 0;
    for (const auto& primitive : gltf.doc["meshes"][0]["primitives"]) {
      const auto p = gltf.accessor(primitive["attributes"]["POSITION"]);
      const auto n = gltf.accessor(primitive["attributes"]["NORMAL"]);
      const auto idx = gltf.accessor(primitive["indices"]);
      for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const size_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
        double e1[3], e2[3], sum[3];
        for (int k = 0; k < 3; ++k) {
          // e1 and e2 are two edges from corner a. Their cross product points to the side from
          // which a, b, c runs counter-clockwise, so a positive dot product with the summed corner
          // normals means that winding and normals agree.
          e1[k] = p[3 * b + k] - p[3 * a + k];
          e2[k] = p[3 * c + k] - p[3 * a + k];
          sum[k] = n[3 * a + k] + n[3 * b + k] + n[3 * c + k];
        }
        const double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
        const double d = cross[0] * sum[0] + cross[1] * sum[1] + cross[2] * sum[2];
        // A triangle without area, or with normals at right angles to it, gives 0 and counts for
        // neither side.
        if (d > 0) ++agree;
        if (d < 0) ++disagree;
      }
    }
    // Some slack is left for triangles whose smoothed normals lean away from the face: 5 that
    // disagree need at least 101 that agree. The comparison is strict, so a file without triangles
    // (0 > 0) fails as well.
    EXPECT_GT(agree, 20 * disagree) << agree << " agree, " << disagree << " disagree";
  }
}

// --- Materials from a game folder ---------------------------------------------------------------

// A model whose material, diffuse and height maps all lie in a game folder's archives, drawn on
// two quads, the second with its texture mirrored. Wherever a vertex is, the normal the exported
// normal map and tangent frame give (glTF's convention: bitangent cross(N, T)·w) is the normal the
// viewer's lighting takes from its own normal texture and vertex frame.
TEST(GltfExport, NormalMapFromTheArchivesLightsAsTheViewerDoes) {
  ScratchDir dir;
  // The quads lie side by side along x. The u coordinate runs 0 to 1 over the first and back from
  // 1 to 0 over the second, which mirrors the texture there. Vertices 1 and 4 belong to both
  // quads, so they need a second copy with the opposite tangent.
  const std::string mesh =
      "MD5Version 10\ncommandline \"\"\nnumJoints 1\nnumMeshes 1\njoints {\n"
      "\t\"origin\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\nmesh {\n\tshader \"quads\"\n\tnumverts 6\n"
      "\tvert 0 ( 0 1 ) 0 1\n\tvert 1 ( 1 1 ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n"
      "\tvert 3 ( 0 0 ) 3 1\n\tvert 4 ( 1 0 ) 4 1\n\tvert 5 ( 0 0 ) 5 1\n"
      "\tnumtris 4\n\ttri 0 0 3 1\n\ttri 1 1 3 4\n\ttri 2 1 4 2\n\ttri 3 2 4 5\n\tnumweights 6\n"
      "\tweight 0 0 1.0 ( 0 0 0 )\n\tweight 1 0 1.0 ( 1 0 0 )\n\tweight 2 0 1.0 ( 2 0 0 )\n"
      "\tweight 3 0 1.0 ( 0 1 0 )\n\tweight 4 0 1.0 ( 1 1 0 )\n\tweight 5 0 1.0 ( 2 1 0 )\n}\n";
  // A height map rising across and up the picture.
  std::vector<uint8_t> heights(64), colour(64 * 3, 180);
  // The slopes are even but unequal, 12 per column and 7 per row, so mixed-up axes would give
  // another normal. The largest value is 20 + 84 + 49 = 153, which fits in a byte.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) heights[8 * y + x] = static_cast<uint8_t>(20 + 12 * x + 7 * y);
  const auto heightTga = encodeTga(8, 8, 8, heights.data());
  const auto colourTga = encodeTga(8, 8, 24, colour.data());
  const fs::path game = dir.path() / "game";
  fs::create_directories(game);
  // Nothing but the archive holds the model, its material and its pictures, so the conversion
  // depends on --base to find any of them.
  ASSERT_TRUE(writePk4((game / "pak000.pk4").string(),
                       {{"models/quads/quads.md5mesh", mesh},
                        {"textures/quads_d.tga", std::string(colourTga.begin(), colourTga.end())},
                        {"textures/quads_h.tga", std::string(heightTga.begin(), heightTga.end())},
                        {"materials/quads.mtr",
                         "quads { diffusemap textures/quads_d bumpmap heightmap(textures/quads_h, 4) }\n"}}));
  const ProcessRun run =
      convert(dir.path(), {"models/quads/quads.md5mesh", "--base", game.string(), "--out", "quads.glb"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Finding no such notice means that the diffuse picture was reached through the material, not
  // merely that the conversion went through.
  EXPECT_EQ(run.out.find("no diffuse image"), std::string::npos) << run.out;
  expectValid(dir.path() / "quads.glb");
  GltfFile gltf;
  ASSERT_TRUE(gltf.read(dir.path() / "quads.glb"));
  const auto& material = gltf.doc["materials"][0];
  ASSERT_TRUE(material.contains("normalTexture"));
  ASSERT_TRUE(material["pbrMetallicRoughness"].contains("baseColorTexture"));

  // The exported normal map's texel in the middle, and the viewer's own.
  const int texture = material["normalTexture"]["index"];
  const int image = gltf.doc["textures"][texture]["source"];
  // The picture is found through texture, image and buffer view, since a .glb carries it inside
  // its binary chunk.
  const auto& view = gltf.doc["bufferViews"][gltf.doc["images"][image]["bufferView"].get<int>()];
  TgaImage exported;
  ASSERT_TRUE(readPngFromMemory(gltf.bin.data() + view.value("byteOffset", 0), view["byteLength"], exported,
                                test::unreadLog()));
  TgaImage heightImage;
  ASSERT_TRUE(readImageBytes(std::string(heightTga.begin(), heightTga.end()), heightImage,
                             test::unreadLog())
                  .ok());
  NormalTexture viewerTexture;
  ASSERT_TRUE(buildNormalTexture(&heightImage, nullptr, nullptr, viewerTexture));
  ASSERT_EQ(exported.width, viewerTexture.width);
  // Row 4, column 4 of the 8 by 8 map, index 36. The neighbours on all sides lie inside the
  // picture, so the slope there does not depend on how edges are treated.
  const size_t texel = 8 * 4 + 4;
  const int channels = exported.bitsPerPixel / 8;
  double viewerNormal[3], gltfNormal[3];
  for (int c = 0; c < 3; ++c) {
    // The two maps encode a component differently: the viewer's texel centres on 128 with a step
    // of 1/127, glTF's maps 0 to 255 onto -1 to 1. Bytes cannot be compared directly, so each is
    // decoded by its own rule and put through its own vertex frame first.
    viewerNormal[c] = (viewerTexture.texels[4 * texel + c] - 128.0) / 127.0;
    gltfNormal[c] = exported.pixels[channels * texel + c] / 255.0 * 2 - 1;
  }
  // With a component near zero here, a wrong sign along the bitangent would change nothing and go
  // unnoticed.
  ASSERT_GT(std::fabs(viewerNormal[1]), 0.05);  // the map tilts the normal up the picture too

  ModelEnvironment env;
  // The base path is given with its closing slash.
  env.basePath = game.string() + "/";
  Model model(env);
  ASSERT_TRUE(loadModel(model, "models/quads/quads.md5mesh", nullptr).ok());
  ASSERT_TRUE(model.meshes[0].hasHeight);
  ASSERT_GT(model.meshes[0].cloneCount, 0);  // the mirrored quad has vertices of its own
  ModelPose pose;
  // The only joint has an identity bind pose and no animation plays, so posing leaves the frames
  // where they were. They can be compared with the file's stored attributes without any node
  // transform.
  viewerPose(model, pose, 0);
  const auto& attributes = gltf.doc["meshes"][0]["primitives"][0]["attributes"];
  const auto normals = gltf.accessor(attributes["NORMAL"]);
  const auto tangents = gltf.accessor(attributes["TANGENT"]);
  const Mesh& m = model.meshes[0];
  const PosedMesh posed = posedMesh(model, &pose, 0);
  ASSERT_EQ(normals.size(), 3 * size_t(m.renderVertexCount));
  for (int v = 0; v < m.renderVertexCount; ++v) {
    SCOPED_TRACE("vertex " + std::to_string(v));
    const Vertex& vertex = posed.vertices[v];
    const double n[3] = {normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]};
    const double t[3] = {tangents[4 * v], tangents[4 * v + 1], tangents[4 * v + 2]};
    const double w = tangents[4 * v + 3];
    // glTF stores no bitangent: it is the cross product of normal and tangent times w, whose sign
    // tells the mirrored quad from the plain one.
    const double b[3] = {(n[1] * t[2] - n[2] * t[1]) * w, (n[2] * t[0] - n[0] * t[2]) * w,
                         (n[0] * t[1] - n[1] * t[0]) * w};
    const double viewerT[3] = {vertex.tangent.x, vertex.tangent.y, vertex.tangent.z};
    const double viewerB[3] = {vertex.binormal.x, vertex.binormal.y, vertex.binormal.z};
    const double viewerN[3] = {vertex.normal.x, vertex.normal.y, vertex.normal.z};
    double lit[3], expected[3];
    for (int k = 0; k < 3; ++k) {
      lit[k] = gltfNormal[0] * t[k] + gltfNormal[1] * b[k] + gltfNormal[2] * n[k];
      expected[k] = viewerNormal[0] * viewerT[k] + viewerNormal[1] * viewerB[k] + viewerNormal[2] * viewerN[k];
    }
    // Dividing by both lengths leaves the direction alone to be judged; 0.999 allows an angle of
    // about 2.6 degrees.
    const double cosine = (lit[0] * expected[0] + lit[1] * expected[1] + lit[2] * expected[2]) /
                          std::sqrt((lit[0] * lit[0] + lit[1] * lit[1] + lit[2] * lit[2]) *
                                    (expected[0] * expected[0] + expected[1] * expected[1] +
                                     expected[2] * expected[2]));
    EXPECT_GT(cosine, 0.999);
  }
}

// --- Version 6 ---------------------------------------------------------------------------------

TEST(GltfExport, Version6ChannelsMatchTheViewerAtKeysAndBetween) {
  ScratchDir dir;
  writeFile(dir.path() / "arm.md5mesh", armMesh6());
  writeFile(dir.path() / "arm.md5anim", armAnimation6());
  const ProcessRun run = convert(dir.path(), {"arm.md5mesh", "--anim", "arm.md5anim", "--out", "arm.glb"});
  ASSERT_EQ(run.status, 0) << run.err;
  expectValid(dir.path() / "arm.glb");
  ModelEnvironment env;
  Model model(env);
  const std::string mesh = (dir.path() / "arm.md5mesh").string();
  const std::string anim = (dir.path() / "arm.md5anim").string();
  ASSERT_TRUE(loadModel(model, mesh.c_str(), anim.c_str()).ok());
  // Makes sure that the file was read as a version-6 animation, so that the comparison really runs
  // over channels.
  ASSERT_TRUE(model.animation6);
  // 0.25 is a key of the root's and 1/3 one of the arm's, each lying between keys of the other. At
  // 0.125 the yaw is halfway from 350 to 10 and has to be 0, not 180. The channels last one
  // second, so 1.2 and 2.77 are 0.2 and 0.77 into later rounds.
  expectMatchesViewer(dir.path() / "arm.glb", model,
                      {0, 0.25, 1.0 / 3, 0.3, 0.125, 0.61, 0.9, 0.99, 1.2, 2.77});
}

// --- Camera animations --------------------------------------------------------------------------

// The camera node looks where the viewer's animated camera looks (its joint's x axis, z up), from
// where it stands, through its field of view, before the cut, on it, after it and the second time
// round.
TEST(GltfExport, CameraFollowsTheViewersViewThroughTheCut) {
  ModelPose pose;
  ScratchDir dir;
  writeFile(dir.path() / "flat.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const std::string cameraFile = std::string(DRAVIK_SOURCE_DIR) + "/tests/fixtures/two_cameras.md5anim";
  const ProcessRun run = convert(dir.path(), {"flat.obj", "--camera", cameraFile, "--out", "cam.glb"});
  ASSERT_EQ(run.status, 0) << run.err;
  expectValid(dir.path() / "cam.glb");
  GltfFile gltf;
  ASSERT_TRUE(gltf.read(dir.path() / "cam.glb"));
  int node = -1;
  for (size_t i = 0; i < gltf.doc["nodes"].size(); ++i)
    if (gltf.doc["nodes"][i].contains("camera")) node = int(i);
  ASSERT_GE(node, 0);
  const auto& animation = gltf.doc["animations"][0];
  const nlohmann::json* fovSampler = nullptr;
  // The field of view belongs to the camera and not to a node, so its channel is recognised by its
  // path, and its sampler is kept for reading by hand below.
  for (const auto& channel : animation["channels"])
    if (channel["target"]["path"] == "pointer") {
      EXPECT_EQ(channel["target"]["extensions"]["KHR_animation_pointer"]["pointer"],
                "/cameras/0/perspective/yfov");
      fovSampler = &animation["samplers"][channel["sampler"].get<int>()];
    }
  ASSERT_TRUE(fovSampler);
  // The extension is listed as used but not as required, so a program that does not know it may
  // still open the file and goes without the changing field of view.
  EXPECT_EQ(gltf.doc["extensionsUsed"], nlohmann::json::array({"KHR_animation_pointer"}));
  EXPECT_FALSE(gltf.doc.contains("extensionsRequired"));

  Model camera;
  ASSERT_TRUE(loadCameraAnimation(camera, cameraFile.c_str()).ok());
  CameraPlayback playback;
  const double length = gltf.animationLength(0);
  // Indexed by whether cam_b is the active camera; the check after the loop makes sure that the
  // chosen times reach both sides of the cut.
  bool sawBoth[2] = {false, false};
  for (double time : {0.0, 0.13, 0.37, 0.45, 0.5, 0.55, 0.81, 0.95, 1.27, 1.5}) {
    SCOPED_TRACE("time " + std::to_string(time));
    // Sampling comes first: it leaves the state for this time in playback, from which cameraMatrix
    // and the test of cameraJoint then work.
    sampleCamera(camera, playback, time);
    const auto pose = cameraMatrix(camera, playback, -1);
    ASSERT_TRUE(pose);
    sawBoth[playback.cameraJoint == camera.findJoint("cam_b")] = true;
    const M4 view = mul(zUpToYUp(), fromMat4(pose->matrix));
    const M4 world = gltf.worlds(0, time)[node];
    for (int k = 0; k < 3; ++k) {
      // Columns are compared as axes: 0, 4, 8 and 12 are where the x, y, z axes and the position
      // begin. A glTF camera looks along its -z with y up, whereas the viewer's looks along x with
      // z up, so different columns have to match.
      EXPECT_NEAR(-world[8 + k], view[k], 1e-4) << "forward " << k;  // -z looks along x
      EXPECT_NEAR(world[4 + k], view[8 + k], 1e-4) << "up " << k;    // y is the joint's z
      EXPECT_NEAR(world[12 + k], view[12 + k], 1e-3) << "position " << k;
    }
    // worlds() takes the time round the loop itself, but sample() holds the last key past the end,
    // so the time is wrapped here. The viewer's angle is in degrees and glTF's yfov in radians.
    const double loop = std::fmod(time, length);
    EXPECT_NEAR(gltf.sample(*fovSampler, loop, false)[0], projectionFov(pose->fov) * M_PI / 180, 1e-5);
  }
  EXPECT_TRUE(sawBoth[0] && sawBoth[1]);
}

// --- Scenes -----------------------------------------------------------------------------------

// Every slot stands where the scene puts it and plays its animation; the lights are point lights
// with the scene's colour and reach, one riding on a joint of Bob.
TEST(GltfExport, SceneSlotsAndLightsStandWhereTheViewerPutsThem) {
  REQUIRE_TESTDATA();
  ScratchDir dir;
  const std::string bob = testdataFile("md5/bob/Bob.md5mesh");
  const std::string anim = testdataFile("md5/bob/Bob.md5anim");
  // Light 0 stands free. Light 1 is bound to the joint "origin" of model 0 with an offset, so its
  // own lightpos is not where it is expected. The model paths come from testdataFile, while the
  // scene itself is named relative to the working folder.
  writeFile(dir.path() / "scene" / "scene.txt",
            "numlights 2\nlight 0\nlightpos 10 20 30\nlightcolor_d 1 0.5 0.25\nlight_farradius 250\n"
            "light 1\nlightpos 0 0 0\nlightcolor_d 0.2 0.4 0.6\nlight_farradius 80\n"
            "bind_to_bone origin 0\nposoffset 1 2 3\n"
            "nummodels 2\nmodel 0\nmodelname " + bob + "\nmodelanim " + anim +
            "\nmodelpos 4 5 6\nmodelangle 90\nmodel 1\nmodelname " +
            testdataFile("obj/box.obj") + "\nmodelpos -30 0 0\n");
  const ProcessRun run = convert(dir.path(), {"--scene", "scene/scene.txt", "--out", "scene.glb"});
  ASSERT_EQ(run.status, 0) << run.err;
  expectValid(dir.path() / "scene.glb");
  GltfFile gltf;
  ASSERT_TRUE(gltf.read(dir.path() / "scene.glb"));

  SceneSettings scene;
  ASSERT_TRUE(
      readSceneFile((dir.path() / "scene" / "scene.txt").string(), scene, test::unreadLog()).ok());
  ASSERT_EQ(scene.lights.size(), 2u);
  ModelEnvironment env;
  Model model(env);
  ModelPose pose;
  ASSERT_TRUE(loadModel(model, bob.c_str(), anim.c_str()).ok());
  // Repeats modelpos 4 5 6 and modelangle 90 by hand, so the expected positions do not depend on
  // what readSceneFile made of the text.
  model.setPlacement(multiply(translation(4, 5, 6), rotation(90, 0, 0, 1)));
  // Bob is the only skinned model in the scene, which the helper needs to pair skin and mesh; the
  // box beside him has no skin.
  expectMatchesViewer(dir.path() / "scene.glb", model, {0.1, 0.77, 3.3});

  const auto& lights = gltf.doc["extensions"]["KHR_lights_punctual"]["lights"];
  ASSERT_EQ(lights.size(), 2u);
  EXPECT_EQ(lights[0]["type"], "point");
  EXPECT_NEAR(lights[0]["range"].get<double>(), 250, 1e-6);
  EXPECT_NEAR(lights[1]["color"][2].get<double>(), 0.6, 1e-6);
  std::vector<int> lightNode(2, -1);
  for (size_t i = 0; i < gltf.doc["nodes"].size(); ++i) {
    const auto& node = gltf.doc["nodes"][i];
    // Maps each light to the node carrying it. Any node with extensions is taken to be a light's
    // node, so another node extension in the file would upset this lookup.
    if (node.contains("extensions")) lightNode[node["extensions"]["KHR_lights_punctual"]["light"].get<int>()] = int(i);
  }
  ASSERT_GE(lightNode[0], 0);
  ASSERT_GE(lightNode[1], 0);
  for (double time : {0.0, 0.43, 2.9}) {
    SCOPED_TRACE("time " + std::to_string(time));
    // The pose has to be brought to this time before the joint's matrix is taken from it.
    viewerPose(model, pose, time);
    const std::vector<M4> world = gltf.worlds(0, time);
    const Mat4 joint = jointWorldMatrix(model, pose, model.findJoint("origin"));
    // The offset (1, 2, 3) is a point in the joint's own frame, so it turns and moves with the
    // joint. The free light only takes the turn to Y-up: (10, 20, 30) becomes (10, 30, -20) at
    // every time.
    const auto bound = transformPoint(mul(zUpToYUp(), fromMat4(joint)), 1, 2, 3);
    const auto free = transformPoint(zUpToYUp(), 10, 20, 30);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(world[lightNode[1]][12 + k], bound[k], 1e-3);
      EXPECT_NEAR(world[lightNode[0]][12 + k], free[k], 1e-4);
    }
  }
}

// A scene whose names are relative to its folder, converted from another working folder and
// named relative to it: the model, its animation (under the relative base path), its texture and
// the camera animation are all found in the scene's folder, and the output lands where --out
// names it from the working folder.
TEST(GltfExport, SceneWithRelativeNamesConvertsFromAnotherFolder) {
  ScratchDir dir;
  writeRelativeScene(dir.path() / "scene");
  fs::create_directories(dir.path() / "work");
  const ProcessRun run =
      convert(dir.path() / "work", {"--scene", "../scene/scene.txt", "--out", "scene.glb"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A file that is not found may be reported while the program still exits with 0, so both output
  // streams are searched for the complaints as well.
  for (const char* complaint : {"cannot", "not found", "no diffuse image", "could not"}) {
    EXPECT_EQ(run.out.find(complaint), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(complaint), std::string::npos) << run.err;
  }
  // The names in the scene count from the scene's folder, but --out counts from the working
  // folder; the file must not turn up beside the scene.
  EXPECT_FALSE(fs::exists(dir.path() / "scene" / "scene.glb"));
  GltfFile gltf;
  ASSERT_TRUE(gltf.read(dir.path() / "work" / "scene.glb"));

  // The walker's skin and its animation, and the camera with its own.
  ASSERT_EQ(gltf.doc["skins"].size(), 1u);
  EXPECT_EQ(gltf.doc["skins"][0]["joints"].size(), 3u);
  // One animation comes from the model and one from the camera, which are kept apart in the file.
  EXPECT_EQ(gltf.doc["animations"].size(), 2u);
  bool camera = false;
  for (const auto& node : gltf.doc["nodes"]) camera |= node.contains("camera");
  EXPECT_TRUE(camera);

  // The diffuse image is the scene's own grey.
  const auto& material = gltf.doc["materials"][0];
  ASSERT_TRUE(material["pbrMetallicRoughness"].contains("baseColorTexture"));
  const int texture = material["pbrMetallicRoughness"]["baseColorTexture"]["index"];
  const int image = gltf.doc["textures"][texture]["source"];
  const auto& view = gltf.doc["bufferViews"][gltf.doc["images"][image]["bufferView"].get<int>()];
  TgaImage exported;
  ASSERT_TRUE(readPngFromMemory(gltf.bin.data() + view.value("byteOffset", 0), view["byteLength"], exported,
                                test::unreadLog()));
  ASSERT_FALSE(exported.pixels.empty());
  // The first byte of the first pixel; a picture from anywhere else would hardly hold the same
  // grey.
  EXPECT_EQ(exported.pixels[0], 200);
}

// --- Awkward inputs ----------------------------------------------------------------------------

struct AwkwardCase {
  // Each case has its name for the trace, a function that writes the inputs into a fresh folder
  // and returns the arguments naming them, the output name, and a check on the file as read back.
  const char* name;
  std::function<std::vector<std::string>(const fs::path&)> write;  // the arguments before --out
  const char* out;
  std::function<void(const GltfFile&, const ProcessRun&)> check;
};

TEST(GltfExport, AwkwardInputsConvertAndValidate) {
  const std::vector<AwkwardCase> cases = {
      {"mesh without texture coordinates",
       [](const fs::path& d) {
         // The faces name positions only, with no texture coordinates or material, so both
         // triangles end up in one primitive.
         writeFile(d / "flat.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n");
         return std::vector<std::string>{"flat.obj"};
       },
       "flat.glb",
       [](const GltfFile& g, const ProcessRun&) {
         EXPECT_EQ(g.doc["meshes"][0]["primitives"].size(), 1u);
       }},
      {"joint with no weights",
       [](const fs::path& d) {
         writeFile(d / "tri.md5mesh", triangleOnJointsMd5(3));
         writeFile(d / "tri.md5anim", chainAnimation10(3));
         return std::vector<std::string>{"tri.md5mesh", "--anim", "tri.md5anim"};
       },
       "tri.glb",
       [](const GltfFile& g, const ProcessRun&) {
         EXPECT_EQ(g.doc["skins"][0]["joints"].size(), 3u);  // the hand is a joint all the same
         EXPECT_EQ(g.doc["animations"].size(), 1u);
       }},
      {"zero-weight entries and a vertex without weight",
       [](const fs::path& d) {
         // Vertex 0 has a full weight on "a" and an empty one on "b", and vertex 2 has nothing but
         // an empty one. glTF wants weights that add up to 1, so vertex 2 cannot be written as it
         // stands: the skin has a third joint beside the two of the mesh.
         writeFile(d / "zero.md5mesh",
                   "MD5Version 10\ncommandline \"\"\nnumJoints 2\nnumMeshes 1\njoints {\n"
                   "\t\"a\" -1 ( 0 0 0 ) ( 0 0 0 )\n\t\"b\" 0 ( 1 0 0 ) ( 0 0 0 )\n}\n"
                   "mesh {\n\tshader \"skin\"\n\tnumverts 3\n\tvert 0 ( 0 0 ) 0 2\n"
                   "\tvert 1 ( 1 0 ) 2 1\n\tvert 2 ( 0 1 ) 3 1\n\tnumtris 1\n\ttri 0 0 1 2\n"
                   "\tnumweights 4\n\tweight 0 0 1.0 ( 0 0 0 )\n\tweight 1 1 0 ( 5 5 5 )\n"
                   "\tweight 2 1 1.0 ( 0 0 0 )\n\tweight 3 1 0 ( 0 1 0 )\n}\n");
         return std::vector<std::string>{"zero.md5mesh"};
       },
       "zero.gltf",
       [](const GltfFile& g, const ProcessRun&) {
         // The vertex whose only weight is zero hangs on a joint that never moves.
         EXPECT_EQ(g.doc["skins"][0]["joints"].size(), 3u);
       }},
      {"300 joints",
       [](const fs::path& d) {
         // Joint numbers above 255 do not fit in a byte, so this file needs the wider joint
         // indices.
         writeFile(d / "many.md5mesh", manyJointsMd5(300));
         return std::vector<std::string>{"many.md5mesh"};
       },
       "many.glb",
       [](const GltfFile& g, const ProcessRun&) { EXPECT_EQ(g.doc["skins"][0]["joints"].size(), 300u); }},
      {"version-6 channel with one key",
       [](const fs::path& d) {
         writeFile(d / "arm.md5mesh", armMesh6());
         // A single key at time 0 gives an animation of no length, which must still come out as
         // one valid animation.
         writeFile(d / "one.md5anim",
                   "MD5Version 6\ncommandline \"\"\nnumchannels 1\n"
                   "channel 0 {\n\tjoint \"arm\"\n\tattribute \"yaw\"\n\tstarttime 0\n\tendtime 0\n"
                   "\tframerate 24\n\trange 0 0\n\tkeys 1\n\t\t30\n}\n");
         return std::vector<std::string>{"arm.md5mesh", "--anim", "one.md5anim"};
       },
       "one.glb",
       [](const GltfFile& g, const ProcessRun&) { EXPECT_EQ(g.doc["animations"].size(), 1u); }},
      {"animation with more joints than the skeleton",
       [](const fs::path& d) {
         writeFile(d / "tri.md5mesh", triangleOnJointsMd5(1));
         // The animation has five joints and the mesh one; the four that are left over must not
         // enter the skin.
         writeFile(d / "long.md5anim", chainAnimation10(5));
         return std::vector<std::string>{"tri.md5mesh", "--anim", "long.md5anim"};
       },
       "long.glb",
       [](const GltfFile& g, const ProcessRun&) { EXPECT_EQ(g.doc["skins"][0]["joints"].size(), 1u); }},
      {"names with spaces and non-ASCII letters",
       [](const fs::path& d) {
         std::string text = triangleOnJointsMd5(3);
         // The names are replaced together with their quotes, so just the whole names match. Each
         // has to occur in the text: replace() throws when find() comes back with npos.
         for (auto [from, to] : {std::pair<std::string, std::string>{"\"arm\"", "\"left arm\""},
                                 {"\"hand\"", "\"h\xC3\xA4nd \xE2\x9C\x8B\""}}) {
           text.replace(text.find(from), from.size(), to);
         }
         writeFile(d / "m\xC3\xA9sh one.md5mesh", text);
         return std::vector<std::string>{"m\xC3\xA9sh one.md5mesh"};
       },
       "\xC3\xBCn\xC3\xAF code out.gltf",
       [](const GltfFile& g, const ProcessRun&) {
         bool found = false;
         // The name has to come back byte for byte in UTF-8, neither shortened nor replaced by a
         // substitute.
         for (const auto& node : g.doc["nodes"]) found |= node.value("name", "") == "h\xC3\xA4nd \xE2\x9C\x8B";
         EXPECT_TRUE(found);
       }},
  };
  for (const AwkwardCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args = c.write(dir.path());
    args.insert(args.end(), {"--out", c.out});
    const ProcessRun run = convert(dir.path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    // However odd they are, these inputs are valid, so nothing may be written to the error stream.
    EXPECT_EQ(run.err, "");
    expectValid(dir.path() / c.out);
    GltfFile gltf;
    ASSERT_TRUE(gltf.read(dir.path() / c.out));
    c.check(gltf, run);
  }
}

TEST(GltfExport, MaxInfluencesKeepsTheHeaviestAndSaysWhatItCost) {
  ScratchDir dir;
  writeFile(dir.path() / "six.md5mesh", sixWeightsMd5());
  // Without the option all influences are kept, which gives the file that the limited one is set
  // against.
  ProcessRun run = convert(dir.path(), {"six.md5mesh", "--out", "all.glb"});
  ASSERT_EQ(run.status, 0) << run.err;
  GltfFile all;
  ASSERT_TRUE(all.read(dir.path() / "all.glb"));
  const auto& allAttributes = all.doc["meshes"][0]["primitives"][0]["attributes"];
  EXPECT_TRUE(allAttributes.contains("JOINTS_1"));  // six weights need two sets

  run = convert(dir.path(), {"six.md5mesh", "--max-influences", "4", "--out", "four.glb"});
  ASSERT_EQ(run.status, 0) << run.err;
  expectValid(dir.path() / "four.glb");
  // Vertex 0 is the only one with more than four weights, hence the count of 1.
  EXPECT_NE(run.out.find("1 vertices lost weights"), std::string::npos) << run.out;
  GltfFile four;
  ASSERT_TRUE(four.read(dir.path() / "four.glb"));
  const auto& attributes = four.doc["meshes"][0]["primitives"][0]["attributes"];
  EXPECT_FALSE(attributes.contains("JOINTS_1"));
  const auto joints = four.accessor(attributes["JOINTS_0"]);
  const auto weights = four.accessor(attributes["WEIGHTS_0"]);
  // The first vertex keeps joints 0 to 3 in weight order, renormalised over 0.9.
  const double expected[4] = {0.3 / 0.9, 0.25 / 0.9, 0.2 / 0.9, 0.15 / 0.9};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(joints[k], k);
    EXPECT_NEAR(weights[k], expected[k], 1e-6);
  }
  // Weight j of the vertex puts it at joint j's (j, 0, 0) plus (-j, 0, j): (0, 0, j). With every
  // weight z is the biases' mean of j; with the four heaviest, renormalised, their mean.
  const double full = 0.25 + 0.4 + 0.45 + 0.24 + 0.2;
  const double kept = (0.25 + 0.4 + 0.45) / 0.9;
  const size_t at = run.out.find("position change ");
  ASSERT_NE(at, std::string::npos) << run.out;
  // The text searched for is 16 characters long, so the number starts at at + 16; stod stops by
  // itself at the first character after it.
  EXPECT_NEAR(std::stod(run.out.substr(at + 16)), std::fabs(full - kept), 1e-3) << run.out;
}

// The damaged files of the shared data: each either converts into a valid file or fails with 1
// and a message, never crashes.
TEST(GltfExport, DamagedFilesConvertOrFailCleanly) {
  REQUIRE_TESTDATA();
  // Runs over whatever the folder holds, so a damaged file added there is covered without a change
  // here.
  for (const auto& entry : fs::directory_iterator(testdataFile("malformed"))) {
    SCOPED_TRACE(entry.path().filename().string());
    ScratchDir dir;
    const ProcessRun run = convert(dir.path(), {entry.path().string(), "--out", "out.glb"});
    // A crash gives a status other than 0 or 1 and fails here, before the output is looked at.
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << run.err;
    if (run.status == 0) {
      expectValid(dir.path() / "out.glb");
    } else {
      EXPECT_FALSE(run.err.empty());
      // A failed conversion must leave no file under the output name, which could otherwise be
      // taken for a finished one.
      EXPECT_FALSE(fs::exists(dir.path() / "out.glb"));
    }
  }
}

// --- Exit codes --------------------------------------------------------------------------------

TEST(GltfExport, FailuresExitWithTheirCodeAndLeaveNoFile) {
  REQUIRE_TESTDATA();
  const std::string bob = testdataFile("md5/bob/Bob.md5mesh");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // the file that must not exist afterwards
  };
  // Status 1 is for a sound command whose work fails, on reading or on writing; status 2 is for a
  // command line that cannot be accepted. For the output that is a folder, the name checked is the
  // buffer's, since taken.gltf itself exists from the start.
  const std::vector<Case> cases = {
      {"unreadable input", {"nothing here.md5mesh", "--out", "a.glb"}, 1, "a.glb"},
      {"not a model", {"junk.obj", "--out", "b.glb"}, 1, "b.glb"},
      {"unreadable animation", {bob, "--anim", "missing.md5anim", "--out", "c.glb"}, 1, "c.glb"},
      {"output folder missing", {bob, "--out", "no/such/folder/d.glb"}, 1, "no/such/folder/d.glb"},
      {"output is a folder", {bob, "--out", "taken.gltf"}, 1, "taken.bin"},
      {"no output", {bob}, 2, ""},
      {"unknown output kind", {bob, "--out", "e.fbx"}, 2, "e.fbx"},
      {"no input", {"--out", "f.glb"}, 2, "f.glb"},
      {"unknown option", {bob, "--out", "g.glb", "--colour"}, 2, "g.glb"},
      {"influences out of range", {bob, "--out", "h.glb", "--max-influences", "0"}, 2, "h.glb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // Every case gets the unreadable model and the folder named like an output, whether it uses
    // them or not.
    writeFile(dir.path() / "junk.obj", std::string("\x01\x02\x03 not a model\n"));
    fs::create_directory(dir.path() / "taken.gltf");
    const ProcessRun run = convert(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_FALSE(run.err.empty());
    // An empty name means that the case has no output to look for.
    if (*c.out) EXPECT_FALSE(fs::exists(dir.path() / c.out));
    // Nothing half-written is left beside the output either.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
  }
}

// Help that was asked for counts as success and goes to standard output, unlike the bad command
// lines above, which exit with 2 and write to the error stream.
TEST(GltfExport, HelpPrintsTheUsage) {
  ScratchDir dir;
  const ProcessRun run = convert(dir.path(), {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--max-influences"), std::string::npos);
  EXPECT_NE(run.out.find("--scene"), std::string::npos);
}

}  // namespace
}  // namespace dravik::test
