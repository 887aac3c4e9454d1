// Screenshots: the render area read back from GL and written as dravik-NNNN.png, numbered on from
// the highest number already in the folder.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace dravik {

// The render area's pixels (0, 0) .. (width, height) from the buffer the frame was drawn into,
// as RGB (channels 3) or RGBA (channels 4) bytes, top row first. Needs a current GL context;
// leaves the read buffer and pack alignment as they were. Empty for a size below 1.
std::vector<unsigned char> readFramePixels(int width, int height, int channels = 3);

// The same area's depth values, 0 (near) to 1 (far or nothing drawn), top row first.
std::vector<float> readFrameDepth(int width, int height);

// The file name the next screenshot in `folder` gets: dravik-NNNN.png with a number one above the
// highest dravik-NNNN.png there (four digits, from 0001). Empty when 9999 is taken.
std::string nextScreenshotName(const std::string& folder);

// Writes the pixels (RGB, top row first, width x height) into `folder` under the next free name.
// A file never gets overwritten: when the name is taken meanwhile, the next number is tried.
// The value is the file name, the path folder and name. Pixels that do not make the picture are
// refused; a file that cannot be created or written, or no number left, is writeFailed.
Result<std::string> writeScreenshot(const std::string& folder, int width, int height,
                                    const std::vector<unsigned char>& pixels);

}  // namespace dravik
