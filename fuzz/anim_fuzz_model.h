// A small skeleton for the animation fuzz targets: joints with the names seeds and short inputs
// use, so what a reader produces is also bound and posed, and a non-finite pose traps.
#pragma once

#include <cmath>
#include <cstdlib>

#include "anim/pose.h"
#include "model/model.h"

namespace dravik::fuzz {

inline void addFuzzJoints(Model& model) {
  const char* names[] = {"origin", "root", "a", "b", "c", "sword"};
  const int parents[] = {-1, 0, 1, 2, 2, 1};
  for (int i = 0; i < 6; ++i) {
    Joint joint;
    joint.name = names[i];
    joint.parent = parents[i];
    if (parents[i] >= 0) joint.parentName = names[parents[i]];
    model.joints.push_back(joint);
  }
}

inline void poseAtSomeTimes(Model& model) {
  const double times[] = {0.0, 0.37, 1.0, -2.5, 1e7};
  ModelPose pose;
  for (double t : times) {
    animateModel(model, pose, t);
    for (const JointPose& joint : pose.joints)
      for (float v : joint.matrix.m)
        if (!std::isfinite(v)) std::abort();
  }
}

}  // namespace dravik::fuzz
