// Small model files written by tests that need a real skeletal file on disk.
#pragma once

#include <string>

namespace dravik::test {

// An MD5 mesh of one triangle on the first `jointCount` (1 to 3) of the joints "origin", "arm"
// (a child of origin) and "hand" (a child of arm). Its third vertex hangs on the arm, or on the
// origin when there is no arm.
inline std::string triangleOnJointsMd5(int jointCount) {
  const char* joints[] = {"\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n",
                          "\t\"arm\"\t0 ( 1 2 3 ) ( 0 0 0 )\n",
                          "\t\"hand\"\t1 ( 1 2 4 ) ( 0 0 0 )\n"};
  std::string text = "MD5Version 10\ncommandline \"\"\nnumJoints " + std::to_string(jointCount) +
                     "\nnumMeshes 1\njoints {\n";
  for (int j = 0; j < jointCount && j < 3; ++j) text += joints[j];
  text += "}\n";
  text += "mesh {\n\tshader \"skin\"\n\tnumverts 3\n"
          "\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n"
          "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 3\n"
          "\tweight 0 0 1.0 ( 0 0 0 )\n\tweight 1 0 1.0 ( 1 0 0 )\n\tweight 2 " +
          std::string(jointCount > 1 ? "1" : "0") + " 1.0 ( 0 1 0 )\n}\n";
  return text;
}

}  // namespace dravik::test
