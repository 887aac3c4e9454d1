// Scene files the GL tests run the viewer on.
#pragma once

#include <string>

namespace dravik::test {

// Bob (animated, textured) and the spider (static) 60 units beside him, lit by two lights; the
// lines of each light after its "light N" line are the caller's (each ends in a newline). The
// base path is the scene's own folder, so nothing of a game folder is found.
inline std::string bobAndSpiderScene(const std::string& folder, const std::string& light0,
                                     const std::string& light1) {
  const std::string data = DRAVIK_TESTDATA_DIR;
  return "basepath " + folder + "/\n"
         "numlights 2\n"
         "light 0\n" + light0 +
         "light 1\n" + light1 +
         "nummodels 2\n"
         "model 0\nmodelname " + data + "/md5/bob/Bob.md5mesh\n"
         "modelanim " + data + "/md5/bob/Bob.md5anim\n"
         "model 1\nmodelname " + data + "/obj/spider/spider.obj\nmodelpos 60 0 0\n";
}

}  // namespace dravik::test
