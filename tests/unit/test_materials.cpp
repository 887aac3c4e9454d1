// The material table: the three stages in their short and long forms, bump maps of every kind,
// and files that are broken in the ways real ones are (comments, unknown stages, missing or stray
// braces, a material naming itself).
#include <gtest/gtest.h>

#include <string>

#include "model/materials.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

// The maps one material should end up with. Members left out of a braced initializer keep the
// defaults given here, so {"n"} asks for a material that exists, has four empty map names and a
// height scale of 0.
struct Expected {
  const char* name;
  const char* diffuse = "";
  const char* specular = "";
  const char* normal = "";
  const char* height = "";
  float scale = 0;
};

// Looks the material up by name and compares its maps. ASSERT_NE returns from this helper alone,
// which keeps the null pointer from being read below, while the calling test goes on to its next
// material.
void expectMaterial(const MaterialTable& table, const Expected& e, const std::string& context) {
  const MaterialMaps* m = table.find(e.name);
  ASSERT_NE(m, nullptr) << context << ": " << e.name;
  EXPECT_EQ(m->diffuse, e.diffuse) << context;
  EXPECT_EQ(m->specular, e.specular) << context;
  EXPECT_EQ(m->normalMap, e.normal) << context;
  EXPECT_EQ(m->heightMap, e.height) << context;
  EXPECT_FLOAT_EQ(m->heightScale, e.scale) << context;
}

struct Case {
  const char* what;
  const char* text;
  std::vector<Expected> materials;  // every material the text declares, in order
};

// In the row where the first stage wins, diffusemap is given as f1, f2 and f3 and bumpmap as f_n
// and g_n; only f1 and f_n may stay. In the row of calls that never close, the brace ends both
// open calls and material l, so l_h is kept with scale 0 and m is still read. The line breaks
// inside the texts matter, because a // comment runs up to the next one.
const Case kCases[] = {
    {"short stages",
     "models/imp/skin\n{\n  diffusemap models/imp/skin_d.tga\n  specularmap models/imp/skin_s\n"
     "  bumpmap models/imp/skin_local.tga\n}\n",
     {{"models/imp/skin", "models/imp/skin_d.tga", "models/imp/skin_s", "models/imp/skin_local.tga"}}},
    {"bump map with a height map added",
     "a { bumpmap addnormals(a_local.tga, heightmap(a_h.tga, 4)) diffusemap a_d }",
     {{"a", "a_d", "", "a_local.tga", "a_h.tga", 4}}},
    {"height map alone",
     "b {\n bumpmap heightmap( b_h, 2.5 )\n}",
     {{"b", "", "", "", "b_h", 2.5f}}},
    {"long stages, with their other lines",
     "c {\n  {\n    blend diffusemap\n    map c_d.tga\n    alphaTest 0.5\n  }\n"
     "  {  blend bumpmap  map addnormals(c_n, heightmap(c_h, 3)) }\n"
     "  { blend specularmap\n map makeIntensity(c_s.tga) }\n}",
     {{"c", "c_d.tga", "c_s.tga", "c_n", "c_h", 3}}},
    {"comments hide stages, braces and names",
     "// d { diffusemap wrong }\nd /* { */ {\n  /* diffusemap wrong\n  } */\n"
     "  diffusemap d_d // specularmap wrong\n}\n/* e { diffusemap e } */",
     {{"d", "d_d"}}},
    {"unknown statements and stages are passed over",
     "e {\n  qer_editorimage e_editor.tga\n  noshadows\n  deform sprite\n"
     "  { blend add map e_glow.tga rgb 0.5 * sinTable[time] }\n"
     "  { if ( parm7 > 0 ) blend gl_one, gl_one map e_other.tga { nested } }\n"
     "  sort decal\n  diffusemap e_d\n}",
     {{"e", "e_d"}}},
    {"the first stage of a role wins",
     "f { diffusemap f1 diffusemap f2 { blend diffusemap map f3 } bumpmap f_n bumpmap g_n }",
     {{"f", "f1", "", "f_n"}}},
    {"a material naming itself is only a name",
     "textures/self { diffusemap textures/self bumpmap textures/self }",
     {{"textures/self", "textures/self", "", "textures/self"}}},
    {"tables and the material keyword",
     "table sinTable { snap { 0, 1, 0, -1 } }\nmaterial g { diffusemap g_d }\n"
     "\"quoted/name\" { diffusemap \"with space.tga\" }",
     {{"g", "g_d"}, {"quoted/name", "with space.tga"}}},
    {"a stray closing brace between materials",
     "h { diffusemap h_d } } }\ni { diffusemap i_d }",
     {{"h", "h_d"}, {"i", "i_d"}}},
    {"a missing closing brace swallows only what follows",
     "j { diffusemap j_d }\nk { diffusemap k_d \n  { blend bumpmap map k_n \n",
     {{"j", "j_d"}, {"k", "k_d", "", "k_n"}}},
    {"calls that never close",
     "l { bumpmap addnormals(l_n, heightmap(l_h, \n}\nm { diffusemap m_d }",
     {{"l", "", "", "l_n", "l_h"}, {"m", "m_d"}}},
    {"keywords without an image", "n { diffusemap }\no { bumpmap\n}", {{"n"}, {"o"}}},
    {"unterminated comment and quote", "p { diffusemap p_d }\nq { diffusemap \"q_d\n /* }", {{"p", "p_d"}, {"q", "q_d"}}},
};

TEST(MaterialTable, Cases) {
  for (const Case& c : kCases) {
    MaterialTable table;
    EXPECT_EQ(table.parse(c.text, "test.mtr", test::unreadLog()), static_cast<int>(c.materials.size()))
        << c.what;
    // The loop below indexes all() by the expected list, so a table that is too short must stop
    // here. This ends the whole test, and later cases are then not run.
    ASSERT_EQ(table.size(), c.materials.size()) << c.what;
    for (size_t i = 0; i < c.materials.size(); ++i) {
      // Order is checked through all() and contents through find(), so a name stored in one form
      // and looked up in another would show.
      EXPECT_EQ(table.all()[i].name, c.materials[i].name) << c.what;
      expectMaterial(table, c.materials[i], c.what);
    }
  }
}

TEST(MaterialTable, LaterDeclarationReplacesAndNamesIgnoreCase) {
  MaterialTable table;
  // The two spellings of the skin differ in case and in the direction of the slashes, and both
  // must lead to one entry.
  table.parse("Models\\Imp\\Skin { diffusemap old_d } other { diffusemap o }", "a.mtr",
              test::unreadLog(), "pak000.pk4");
  table.parse("models/imp/skin { diffusemap new_d }", "b.mtr", test::unreadLog());
  // Three declarations but two materials: the replaced one is not counted twice.
  ASSERT_EQ(table.size(), 2u);
  const MaterialMaps* skin = table.find("MODELS/IMP/SKIN");
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->diffuse, "new_d");
  EXPECT_EQ(skin->file, "b.mtr");
  // The second parse names no archive. The replacement must overwrite pak000.pk4 with that empty
  // value, or the entry would pair b.mtr with an archive it did not come from.
  EXPECT_EQ(skin->archive, "");
  EXPECT_EQ(table.find("other")->archive, "pak000.pk4");
  // The start of a longer name is no match.
  EXPECT_EQ(table.find("models/imp"), nullptr);
}

// Nesting past any real file's depth ends without exhausting the stack.
TEST(MaterialTable, DeepNestingEnds) {
  // None of the 100000 calls is closed. The brace after x has to end them and material r together,
  // or s would be swallowed.
  std::string deep = "r { bumpmap ";
  for (int i = 0; i < 100000; ++i) deep += "f(";
  deep += "x } s { diffusemap s_d }";
  std::string braces = "t { ";
  for (int i = 0; i < 100000; ++i) braces += "{ ";
  MaterialTable table;
  table.parse(deep, "deep.mtr", test::unreadLog());
  table.parse(braces, "braces.mtr", test::unreadLog());
  // Both materials count as declared although their bodies were never properly closed.
  EXPECT_NE(table.find("r"), nullptr);
  EXPECT_NE(table.find("t"), nullptr);
  ASSERT_NE(table.find("s"), nullptr);
  EXPECT_EQ(table.find("s")->diffuse, "s_d");
}

}  // namespace
}  // namespace dravik
