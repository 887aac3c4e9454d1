// Drains the GL error state into the log, once per frame.
#pragma once

namespace dravik {

class Log;

// Writes nothing when there is no error; otherwise a line break and the name of every pending
// error code, each followed by one blank ("GL_INVALID_ENUM ", ..., "unhandlederror ").
void reportGlErrors(Log& log);

}  // namespace dravik
