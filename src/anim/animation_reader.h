// Readers of MD5 animation files, version 10 (hierarchy + frames) and version 6 (channels).
//
// Each reader takes a path (found by the path rules) or the file's text held in memory, and
// yields the animation or nothing when the first line names another version or memory runs out.
// Malformed content never fails the read: what cannot be used is skipped, declared counts are
// bounded, and every value is kept finite.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/animation_data.h"

namespace dravik {

std::unique_ptr<Animation> readAnimation10(const std::string& path);
std::unique_ptr<Animation> parseAnimation10(std::string_view text);

std::unique_ptr<ChannelAnimation> readAnimation6(const std::string& path);
std::unique_ptr<ChannelAnimation> parseAnimation6(std::string_view text);

}  // namespace dravik
