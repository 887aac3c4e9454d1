// Work on independent items (the meshes of a model) spread over the processor's cores.
#pragma once

#include <functional>

namespace dravik {

class Log;

// Calls work(i, log) for every i in [0, count), on up to as many threads as the machine has cores
// (the calling thread among them), and returns when all are done. Each call logs into the Log it
// is handed; what they log reaches `log` in the order of i, as a loop would have written it. An
// exception thrown by a call is rethrown here (the first by i) once every thread has stopped;
// the other calls still run. Calls must not share anything they write.
void forEachInParallel(int count, Log& log, const std::function<void(int, Log&)>& work);

}  // namespace dravik
