// In-memory forms of an MD5 animation: version 10 (Animation) and version 6 (ChannelAnimation).
// Read by anim/animation_reader.cpp, played by anim/pose.cpp, owned by a Model.
#pragma once

namespace dravik {

struct Animation {};
struct ChannelAnimation {};

}  // namespace dravik
