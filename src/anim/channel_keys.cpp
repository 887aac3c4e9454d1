/*
 * Clamps a frame number to the channel's range, turns it into a key index counted from rangeStart,
 * and returns that key with its successor.
 */
#include "anim/channel_keys.h"

#include <cassert>
#include <cmath>
#include <cstdint>

namespace dravik {

ChannelKeys channelKeysAt(const AnimChannel& channel, double frame) {
  const int64_t numKeys = static_cast<int64_t>(channel.keys.size());
  assert(numKeys > 0);
  if (!std::isfinite(frame)) frame = 0;

  // Clamp in floating point first: the frame number may lie outside what an int holds.
  const double whole = std::trunc(frame);
  int64_t k;
  bool inRange = true;
  if (whole > channel.rangeEnd) {
    k = channel.rangeEnd;
    inRange = false;
  } else {
    k = static_cast<int64_t>(whole);
  }
  if (k < channel.rangeStart) {
    k = channel.rangeStart;
    inRange = false;
  }
  int64_t i = k - channel.rangeStart;
  if (i >= numKeys) i = numKeys - 1;
  if (i < 0) i = 0;

  ChannelKeys keys;
  keys.index = static_cast<int>(i);
  keys.a = channel.keys[i];
  // Repeating a keeps the unclamped fraction from moving a linear blend: with range 10 to 20 and
  // 11 keys, frame 25.5 gives index 10, b equal to a, and fraction 0.5.
  keys.b = (i + 1 < numKeys && inRange) ? channel.keys[i + 1] : keys.a;
  keys.fraction = static_cast<float>(frame - whole);
  return keys;
}

}  // namespace dravik
