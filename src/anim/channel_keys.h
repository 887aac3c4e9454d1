// The two keys of a version-6 channel around a frame position, and how far between them it lies.
//
// Shared by posing (each bound channel) and the animated camera (its selector and field-of-view
// channels), which must pick keys the same way.
#pragma once

#include "model/animation_data.h"

namespace dravik {

struct ChannelKeys {
  int index = 0;      // of key a within the channel's keys
  float a = 0;        // the key at or before the position
  float b = 0;        // the next key; a again outside the channel's range or at its last key
  float fraction = 0; // the position's fractional part, from the unclamped frame number
};

// `frame` is a frame number (time × frame rate). The frame is clamped to the channel's range
// and the key index to its keys. The channel must have at least one key; a frame number that is
// not finite counts as frame 0.
ChannelKeys channelKeysAt(const AnimChannel& channel, double frame);

}  // namespace dravik
