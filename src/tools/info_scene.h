// dravik-info --scene FILE: reads a scene file with the viewer's reader and prints the settings
// it produced as JSON on standard output.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace dravik {

class Log;

struct SceneSettings;

// The settings as the JSON document that the tool prints.
nlohmann::ordered_json sceneToJson(const SceneSettings& scene);

// Reads the scene (the log must already be open), prints its JSON, and writes the reader's
// message box as a line on standard error. Returns the exit status: 0 when the file was read,
// 1 when it could not be opened (then nothing is printed on standard output).
int runSceneInfo(const std::string& path, Log& log);

}  // namespace dravik
