// The material declarations of a game data folder (materials/*.mtr): which images a material
// draws with.
//
// Only the three stages lighting needs are kept: the diffuse map, the bump map (a normal map, a
// height map, or a normal map with a height map added) and the specular map, in their short form
// ("diffusemap NAME") or their long form ("{ blend diffusemap  map NAME }"). Everything else in a
// declaration is passed over: a statement we do not know ends with its line, a block we do not
// know with its closing brace. Comments are "//" to the end of the line and "/* */". Text that
// does not make sense never stops the parse: a missing brace ends the declaration at the end of
// its file, a stray one is skipped. Image names are only names: they are never looked up as
// materials, so a material naming itself is harmless.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dravik {

class Log;

struct MaterialMaps {
  std::string name;       // as declared
  std::string file;       // the file that declared it
  std::string archive;    // the archive that file is in; empty for a file on disk
  std::string diffuse;    // image names as written; empty when the stage is absent
  std::string specular;
  std::string normalMap;  // the bump stage's normal map
  std::string heightMap;  // the bump stage's height map (heightmap(NAME, scale))
  float heightScale = 0;
};

class MaterialTable {
 public:
  // Adds the declarations of one file; a name declared before (in any file) is replaced. Returns
  // how many declarations the text held. A declaration without its closing brace is named in
  // `log`.
  int parse(std::string_view text, const std::string& file, Log& log,
            const std::string& archive = {});

  // The material of that name (compared without regard to case, '\' read as '/'), or null.
  const MaterialMaps* find(std::string_view name) const;

  // Every material, in the order first declared.
  const std::vector<MaterialMaps>& all() const { return materials_; }
  size_t size() const { return materials_.size(); }

 private:
  std::vector<MaterialMaps> materials_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace dravik
