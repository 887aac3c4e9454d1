// A game data folder as the base path: models, animations and textures read from its .pk4
// archives when the disk has none, textures named by its material files, files on disk taking
// precedence, and broken archives or material files leaving the rest usable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animation_reader.h"
#include "base/paths.h"
#include "model/animation_data.h"
#include "model/game_folder.h"
#include "model/image_file.h"
#include "model/model.h"
#include "model/tga.h"
#include "pk4_writer.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

using test::ArchiveFile;

// A 2 x 2 image of one colour: 8 bits grey, 24 bits RGB.
std::string tga(uint8_t r, uint8_t g, uint8_t b, int bits = 24) {
  std::vector<uint8_t> pixels;
  // Each pixel repeats the same bytes, so pixels[0] of a decoded image tells which file it came
  // from. The buffer is 4 bytes at 8 bits, where g and b are ignored, and 12 bytes at 24 bits.
  for (int i = 0; i < 4; ++i) {
    if (bits == 8) {
      pixels.push_back(r);
    } else {
      pixels.insert(pixels.end(), {r, g, b});
    }
  }
  const std::vector<uint8_t> file = encodeTga(2, 2, bits, pixels.data());
  return std::string(file.begin(), file.end());
}

// A minimal md5mesh text: one joint at the origin and three vertices with one full weight each,
// which puts them at (0,0,0), (1,0,0) and (0,1,0). The shader string is pasted in unescaped; it is
// the name from which the material lookup, or failing that the naming convention, starts.
std::string triangleMesh(const std::string& shader) {
  return "MD5Version 10\ncommandline \"\"\n\nnumJoints 1\nnumMeshes 1\n\njoints {\n"
         "\t\"origin\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\n\nmesh {\n\tshader \"" + shader + "\"\n"
         "\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n"
         "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 3\n\tweight 0 0 1 ( 0 0 0 )\n"
         "\tweight 1 0 1 ( 1 0 0 )\n\tweight 2 0 1 ( 0 1 0 )\n}\n";
}

// Two frames for the single joint "origin", the same joint that triangleMesh declares, so the
// animation fits that model. The joint's flag value 1 animates its x position alone, from
// component 0: it is 0 in the first frame and 5 in the second.
const char* kAnimation =
    "MD5Version 10\ncommandline \"\"\n\nnumFrames 2\nnumJoints 1\nframeRate 24\n"
    "numAnimatedComponents 1\n\nhierarchy {\n\t\"origin\" -1 1 0\n}\n\nbounds {\n"
    "\t( 0 0 0 ) ( 1 1 1 )\n\t( 0 0 0 ) ( 1 1 1 )\n}\n\nbaseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n}\n\n"
    "frame 0 {\n\t0\n}\n\nframe 1 {\n\t5\n}\n";

// Members are built in declaration order, and that order matters: base_ is made from scratch_, and
// env_ from logged_. The constructor body runs after them, so it can use base_ and env_. Each test
// gets a new fixture, hence a new folder and an empty log.
class GameFolderTest : public ::testing::Test {
 protected:
  GameFolderTest() {
    // The base path ends in a slash, while the tests expect archive paths with exactly one slash
    // between folder and archive name, such as base_ + "/pak000.pk4".
    env_.basePath = base_ + "/";
  }

  // Returns the archive's path in the form that texture sources and log lines are expected to
  // report, so tests can compare it directly. A failed write is recorded by EXPECT_TRUE but does
  // not stop the test.
  std::string pk4(const std::string& name, const std::vector<ArchiveFile>& files) {
    // The base folder may not exist before the first archive is written. A later call finds it
    // there, which create_directories does not treat as an error.
    std::filesystem::create_directories(base_);
    const std::string path = base_ + "/" + name;
    EXPECT_TRUE(test::writePk4(path, files));
    return path;
  }

  // Puts a loose file under the base folder, with a path relative to it. The return value is what
  // a texture source is expected to name when the image came from disk.
  std::string onDisk(const std::string& relative, const std::string& bytes) {
    return scratch_.write("base/" + relative, bytes);
  }

  // The working folder is the scratch folder; the base folder sits inside it, so a name as
  // written does not find the base folder's files and only the base path or an archive can.
  test::ScratchDir scratch_{test::ScratchDir::Cwd::Enter};
  const std::string base_ = scratch_.file("base");
  LogCapture logged_;
  ModelEnvironment env_{logged_};
};

// The lookup crosses three places: the mesh in pak000 names a shader, pak001's material file
// defines it, and its images lie in pak000, in pak001 and on disk.
TEST_F(GameFolderTest, ModelAndTexturesThroughAMaterialInArchives) {
  const std::string pak0 = pk4("pak000.pk4", {{"models/thing/thing.md5mesh", triangleMesh("models/thing/skin")},
                                              {"models/thing/colour.tga", tga(200, 10, 20)},
                                              {"models/thing/n_local.tga", tga(128, 128, 255)},
                                              // The naming convention would pick these: it must not.
                                              {"models/thing/skin_d.tga", tga(1, 2, 3)}});
  // One bumpmap line feeds two roles: the first argument of addnormals gives the local normals and
  // the image inside heightmap gives the height. The height image is written as 8 bit grey, so
  // only the 90 of its colour is stored.
  const std::string pak1 = pk4(
      "pak001.pk4",
      {{"materials/thing.mtr",
        "// the thing\nmodels/thing/skin\n{\n  diffusemap models/thing/colour\n"
        "  bumpmap addnormals(models/thing/n_local.tga, heightmap(models/thing/h, 3))\n"
        "  specularmap models/thing/shine.tga\n}\n"},
       {"models/thing/h.tga", tga(90, 0, 0, 8)}});
  const std::string shine = onDisk("models/thing/shine.tga", tga(50, 60, 70));

  Model model(env_);
  const Result<> result = model.readFile("models/thing/thing.md5mesh");
  ASSERT_TRUE(result.ok()) << result.message;
  ASSERT_EQ(model.meshCount(), 1);
  // The name stays as it was asked for, although the bytes came out of an archive.
  EXPECT_EQ(model.fileName.value_or(""), "models/thing/thing.md5mesh");
  const Mesh& mesh = model.meshes[0];
  EXPECT_TRUE(mesh.hasDiffuse && mesh.hasLocalNormals && mesh.hasHeight && mesh.hasSpecular);
  const MeshTextureSources& s = mesh.textureSources;
  EXPECT_EQ(s.material, "models/thing/skin");
  // The material says "models/thing/colour" without an extension; the source records the name of
  // the entry that was found, with ".tga".
  EXPECT_EQ(s.diffuse.file, "models/thing/colour.tga");
  EXPECT_EQ(s.diffuse.archive, pak0);
  EXPECT_EQ(s.localNormals.archive, pak0);
  EXPECT_EQ(s.height.file, "models/thing/h.tga");
  EXPECT_EQ(s.height.archive, pak1);
  // A source has two forms: an image from an archive gives its entry name plus the archive's path,
  // an image from disk gives its disk path and an empty archive.
  EXPECT_EQ(s.specular.file, shine);
  EXPECT_EQ(s.specular.archive, "");
  ASSERT_FALSE(mesh.diffuseImage.empty());
  ASSERT_FALSE(mesh.specularImage.empty());
  // 200 is the first byte of colour.tga. The decoy skin_d.tga would have given 1.
  EXPECT_EQ(mesh.diffuseImage.pixels[0], 200);
  EXPECT_EQ(mesh.specularImage.pixels[0], 50);
  const std::string log = logged_.contents();
  EXPECT_NE(log.find("read models/thing/thing.md5mesh from archive " + pak0), std::string::npos) << log;
  EXPECT_NE(log.find("read models/thing/h.tga from archive " + pak1), std::string::npos) << log;
}

// Without a material the naming convention applies inside the archives as on disk, including
// the other formats a ".tga" name may have been converted to; a file on disk still wins.
TEST_F(GameFolderTest, NamingConventionInArchivesAndDiskFirst) {
  // No material file is present, so the shader name is extended with _d, _local, _h and _s to find
  // the four roles.
  pk4("pak000.pk4", {{"models/plain/plain.md5mesh", triangleMesh("models/plain/skin")},
                     {"models/plain/skin_d.tga", tga(1, 1, 1)},
                     {"models/plain/skin_local.tga", tga(128, 128, 255)},
                     {"models/plain/skin_h.png", "not an image"},  // passed over
                     {"models/plain/skin_s.png", "not an image either"}});
  // Images are told by their first bytes, not their names, as on disk.
  pk4("pak002.pk4", {{"models/plain/skin_s.png", tga(7, 8, 9)}});
  // The same name as the archived diffuse image, with 99 instead of 1 so that the pixel shows
  // which one was read.
  onDisk("models/plain/skin_d.tga", tga(99, 99, 99));

  Model model(env_);
  // The leading "base/" is not part of the entry name: the mesh is not on disk, and is found in
  // the archive as models/plain/plain.md5mesh.
  ASSERT_TRUE(model.readFile("base/models/plain/plain.md5mesh").ok());
  const Mesh& mesh = model.meshes[0];
  const MeshTextureSources& s = mesh.textureSources;
  EXPECT_EQ(s.material, "");
  EXPECT_EQ(s.diffuse.archive, "") << "the disk's file comes first";
  ASSERT_FALSE(mesh.diffuseImage.empty());
  EXPECT_EQ(mesh.diffuseImage.pixels[0], 99);
  EXPECT_EQ(s.localNormals.file, "models/plain/skin_local.tga");
  EXPECT_EQ(s.specular.file, "models/plain/skin_s.png");
  EXPECT_EQ(s.specular.archive, base_ + "/pak002.pk4");
  ASSERT_FALSE(mesh.specularImage.empty());
  // Both archives hold skin_s.png. The 7 comes from pak002's entry, which is TGA data under a PNG
  // name.
  EXPECT_EQ(mesh.specularImage.pixels[0], 7);
  // The one height candidate is not an image. The role stays empty and the mesh still loads.
  EXPECT_FALSE(mesh.hasHeight);
}

TEST_F(GameFolderTest, AnimationAndStaticModelFromArchives) {
  pk4("pak000.pk4",
      {{"models/thing/thing.md5mesh", triangleMesh("none")},
       {"models/thing/Walk.MD5anim", kAnimation},
       {"models/box/box.obj", "mtllib box.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                              "usemtl red\nf 1/1 2/2 3/3\n"},
       {"models/box/box.mtl", "newmtl red\nmap_Kd box_colour.tga\n"},
       {"models/box/box_colour.tga", tga(250, 0, 0)}});
  Model model(env_);
  ASSERT_TRUE(model.readFile("models/thing/thing.md5mesh").ok());
  // Asked for with backslashes and in another case than the entry "models/thing/Walk.MD5anim":
  // neither may matter when an archive is searched.
  const Result<> anim = loadAnimation(model, "MODELS\\THING\\walk.md5anim");
  ASSERT_TRUE(anim.ok()) << anim.message;
  ASSERT_NE(model.animation10, nullptr);
  EXPECT_EQ(model.animation10->numFrames, 2);

  Model box(env_);
  const Result<> read = box.readFile("models/box/box.obj");
  ASSERT_TRUE(read.ok()) << read.message;
  ASSERT_EQ(box.meshCount(), 1);
  EXPECT_EQ(box.meshes[0].triangleCount(), 1);
  // The OBJ names box.mtl and the MTL names box_colour.tga, both without a folder. They are
  // resolved beside the model, inside the archive.
  EXPECT_EQ(box.meshes[0].textureSources.diffuse.file, "models/box/box_colour.tga");

  Model missing(env_);
  EXPECT_EQ(missing.readFile("models/none.md5mesh").status, Status::notFound);
}

TEST_F(GameFolderTest, MaterialFilesOnDiskComeAfterArchivesAndHideTheirNamesakes) {
  pk4("pak000.pk4",
      {{"materials/shared.mtr", "hidden { diffusemap a }\nboth { diffusemap archived }"},
       {"materials/archived.mtr", "kept { diffusemap k }\nboth { diffusemap archived2 }"},
       {"materials/broken.mtr", "open { diffusemap o\n { blend bumpmap map o_n\n"}});
  // Differs from the archived shared.mtr in case only, and still counts as the same file. Hiding
  // works on whole files, so "hidden" disappears although this file does not define it.
  onDisk("materials/SHARED.mtr", "both { diffusemap disk }\n");
  // Unmatched closing braces before a material must not keep it from being read.
  onDisk("materials/zz.mtr", "} } stray { diffusemap s }");
  const auto folder = openGameFolder(env_.basePath, test::unreadLog());
  const MaterialTable& t = folder->materials;
  // Five files were written, but the archived shared.mtr is hidden: archived.mtr, broken.mtr,
  // SHARED.mtr and zz.mtr make 4.
  EXPECT_EQ(folder->materialFileCount, 4);
  EXPECT_EQ(t.find("hidden"), nullptr) << "the archived shared.mtr is hidden by the disk's";
  ASSERT_NE(t.find("both"), nullptr);
  // Two visible files define "both": archived.mtr says archived2 and the disk's SHARED.mtr says
  // disk. Disk files are read after the archives and the later definition wins.
  EXPECT_EQ(t.find("both")->diffuse, "disk");
  EXPECT_EQ(t.find("both")->archive, "");
  ASSERT_NE(t.find("kept"), nullptr);
  EXPECT_EQ(t.find("kept")->archive, base_ + "/pak000.pk4");
  ASSERT_NE(t.find("open"), nullptr);
  // Neither brace of this material is ever closed. What was read before the end of the file is
  // kept, including the normal map given through a stage's "blend bumpmap" and "map".
  EXPECT_EQ(t.find("open")->normalMap, "o_n");
  ASSERT_NE(t.find("stray"), nullptr);
}

// A material whose images are all missing, or that names itself, falls back to the naming
// convention instead of leaving the mesh bare, and never loops.
TEST_F(GameFolderTest, MaterialWithoutImagesFallsBackToNames) {
  pk4("pak000.pk4", {{"materials/m.mtr",
                      "models/a/skin { diffusemap models/a/missing }\n"
                      "models/b/skin { diffusemap models/b/skin bumpmap models/b/skin }\n"},
                     {"models/a/a.md5mesh", triangleMesh("models/a/skin")},
                     {"models/a/skin_d.tga", tga(5, 5, 5)},
                     {"models/b/b.md5mesh", triangleMesh("models/b/skin")},
                     {"models/b/skin.tga", tga(6, 6, 6)}});
  Model a(env_);
  ASSERT_TRUE(a.readFile("models/a/a.md5mesh").ok());
  // With its one image missing, the material is not recorded as the source; the empty name shows
  // that skin_d.tga came from the naming convention.
  EXPECT_EQ(a.meshes[0].textureSources.material, "");
  EXPECT_EQ(a.meshes[0].textureSources.diffuse.file, "models/a/skin_d.tga");

  Model b(env_);
  ASSERT_TRUE(b.readFile("models/b/b.md5mesh").ok());
  // Here the image name equals the material name. It is looked up as an image, skin.tga, which
  // serves both roles, so the material stays in use.
  EXPECT_EQ(b.meshes[0].textureSources.material, "models/b/skin");
  EXPECT_EQ(b.meshes[0].textureSources.diffuse.file, "models/b/skin.tga");
  EXPECT_EQ(b.meshes[0].textureSources.localNormals.file, "models/b/skin.tga");
  EXPECT_NE(logged_.contents().find("material image not found: models/a/missing"), std::string::npos);
}

TEST_F(GameFolderTest, DamagedArchiveLeavesTheOthersUsable) {
  pk4("pak000.pk4", {{"models/thing/thing.md5mesh", triangleMesh("models/thing/skin")},
                     {"models/thing/skin_d.tga", tga(3, 3, 3)}});
  // pak001 holds a newer skin_d.tga with 4 in its pixels. With its central directory garbled the
  // whole archive drops out, and the 3 from pak000 must show through.
  std::string bad = test::readBytes(pk4("pak001.pk4", {{"models/thing/skin_d.tga", tga(4, 4, 4)}}));
  test::garbleCentralDirectory(bad);
  test::writeBytes(base_ + "/pak001.pk4", bad);
  std::string lying = test::readBytes(
      pk4("pak002.pk4", {{"models/thing/thing.md5mesh", triangleMesh("models/thing/skin"), false}}));
  // The archive itself still opens, but the entry's declared size of 10 disagrees with the much
  // longer mesh text, so the failure appears when that entry is read.
  test::setDeclaredSizes(lying, 10);
  test::writeBytes(base_ + "/pak002.pk4", lying);

  Model model(env_);
  EXPECT_EQ(model.readFile("models/thing/thing.md5mesh").status, Status::notFound)
      << "the winning archive's entry is damaged: it is refused, not replaced by an older one";
  const std::string log = logged_.contents();
  EXPECT_NE(log.find("archive not read, " + base_ + "/pak001.pk4"), std::string::npos) << log;
  EXPECT_NE(log.find("thing.md5mesh in " + base_ + "/pak002.pk4 not read"), std::string::npos) << log;

  std::filesystem::remove(base_ + "/pak002.pk4");
  // A new environment keeps anything env_ holds from the first read out of the second one.
  // pak001.pk4 is still there and still damaged.
  ModelEnvironment fresh;
  fresh.basePath = env_.basePath;
  Model again(fresh);
  ASSERT_TRUE(again.readFile("models/thing/thing.md5mesh").ok());
  ASSERT_FALSE(again.meshes[0].diffuseImage.empty());
  EXPECT_EQ(again.meshes[0].diffuseImage.pixels[0], 3);
}

TEST(ArchiveEntryName, BehindTheBaseFolder) {
  // Whatever precedes a folder called base is cut off, along with it. Without such a folder just a
  // leading slash goes, so "/abs/models/a.md5mesh" keeps "abs". Backslashes become slashes in
  // either case.
  const std::pair<const char*, const char*> cases[] = {
      {"models/a.md5mesh", "models/a.md5mesh"},
      {"C:\\Doom3\\base\\models\\a.md5mesh", "models/a.md5mesh"},
      {"/games/base/textures/x.tga", "textures/x.tga"},
      {"/abs/models/a.md5mesh", "abs/models/a.md5mesh"},
      {"data\\normal_east.tga", "data/normal_east.tga"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(archiveEntryName(in), out) << in;
}

}  // namespace
}  // namespace dravik
