// What a reader, a load action or a write made, or what went wrong and where: the one answer
// every operation on a file gives.
#pragma once

#include <string>
#include <utility>

namespace dravik {

enum class Status {
  ok,           // done; `value` holds what was made (a file read may still hold nothing usable)
  notFound,     // no regular file under the name, nor under the base path
  badFormat,    // the file is not of the kind its name says
  outOfMemory,  // memory ran out; nothing of the work is kept
  cancelled,    // the user chose nothing; nothing changed
  refused,      // the request cannot be met as it stands (nothing to act on, a file of another
                // kind, a model without meshes); nothing changed
  writeFailed,  // a file could not be written
};

// Nothing to hand back beyond success.
struct Done {};

template <typename T = Done>
struct Result {
  Status status = Status::notFound;
  std::string path;     // where: the file it is about (the name it was read under, when it was)
  std::string message;  // what went wrong, in words; empty when ok
  T value{};            // what was made; left as constructed unless ok

  bool ok() const { return status == Status::ok; }

  static Result made(T value = T{}, std::string path = {}) {
    return {Status::ok, std::move(path), {}, std::move(value)};
  }
  static Result failed(Status status, std::string path, std::string message) {
    return {status, std::move(path), std::move(message), T{}};
  }
  // The same failure carrying another kind of value.
  template <typename U>
  static Result failedAs(const Result<U>& other) {
    return {other.status, other.path, other.message, T{}};
  }
};

}  // namespace dravik
