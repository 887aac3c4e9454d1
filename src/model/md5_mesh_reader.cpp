// MD5 mesh files, versions 10 and 6.
//
// Lines are taken as a 4096-byte fgets buffer would deliver them (long lines in pieces of 4095
// characters, "\r\n" read as "\n", a NUL ending the text of a line), keywords are found anywhere in
// a line with their trailing blank, and a line that has been split into tokens shows later checks
// only its first token, so at most one rule fires per line.
//
// Bad input. A count is capped by the number of lines left in the file (each record needs a line
// of its own) and all record counts of the file together by twice its line count, so no file can
// make the reader allocate much more than its own size suggests; a negative count is 0. Lines
// beyond a count, data lines before their count line, bone blocks with a number outside the
// skeleton and data for meshes outside the mesh count are ignored; missing fields read as 0.
// After a mesh is read: a weight naming a joint outside the skeleton keeps joint 0 with bias 0
// (it moves nothing), a vertex's weight range is cut to the mesh's weights, and a triangle with a
// corner outside the mesh's vertices is dropped (it cannot be drawn). Version-10 parent indices
// outside the skeleton become -1 (a root). NaN and infinities read as 0. The mended weights,
// vertices and dropped triangles are counted in the mesh's repairedRecords.
#include "model/md5_mesh_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/fresh_memory.h"
#include "base/log.h"
#include "base/parallel.h"
#include "base/text.h"
#include "model/material_textures.h"
#include "model/model.h"

namespace dravik {

namespace {

// A source over the input: the text in memory, or the file streamed from its start.
LineSource openPieces(const Md5Input& input) {
  return input.file ? LineSource(input.file, input.fileSize) : LineSource(input.text);
}

// ---------------------------------------------------------------------------------------------
// Keywords: every one is a word followed by a blank (a few also by a tab), so one walk over the
// line that looks behind each blank finds them all.

enum Keyword : uint32_t {
  kShader = 1u << 0,
  kNumVerts = 1u << 1,
  kNumTris = 1u << 2,
  kNumWeights = 1u << 3,
  kTri = 1u << 4,
  kVert = 1u << 5,
  kWeight = 1u << 6,
  kMesh = 1u << 7,
  kCommandLine = 1u << 8,
  kNumMeshes10 = 1u << 9,
  kNumJoints = 1u << 10,
  kNumMeshes6 = 1u << 11,
  kNumBones = 1u << 12,
  kName = 1u << 13,
  kBindPos = 1u << 14,
  kBindMat = 1u << 15,
  kParent = 1u << 16,
};

// The keywords that end at the blank or tab at position p.
uint32_t keywordsEndingAt(const char* s, size_t p) {
  auto endsWith = [&](const char* word, size_t len) {
    return p >= len && std::memcmp(s + p - len, word, len) == 0;
  };
  const char last = s[p - 1];
  if (last == 'r') return endsWith("shader", 6) ? uint32_t{kShader} : 0u;
  if (last == 'h') return endsWith("mesh", 4) ? uint32_t{kMesh} : 0u;
  if (s[p] == '\t') return 0;  // only "shader" and "mesh" may end in a tab
  switch (last) {
    case 's':
      if (endsWith("numverts", 8)) return kNumVerts;
      if (endsWith("numtris", 7)) return kNumTris;
      if (endsWith("numweights", 10)) return kNumWeights;
      if (endsWith("numMeshes", 9)) return kNumMeshes10;
      if (endsWith("numJoints", 9)) return kNumJoints;
      if (endsWith("nummeshes", 9)) return kNumMeshes6;
      if (endsWith("numbones", 8)) return kNumBones;
      if (endsWith("bindpos", 7)) return kBindPos;
      return 0;
    case 't':
      if (endsWith("vert", 4)) return kVert;
      if (endsWith("weight", 6)) return kWeight;
      if (endsWith("bindmat", 7)) return kBindMat;
      if (endsWith("parent", 6)) return kParent;
      return 0;
    case 'i':
      return endsWith("tri", 3) ? uint32_t{kTri} : 0u;
    case 'e':
      if (endsWith("commandline", 11)) return kCommandLine;
      if (endsWith("name", 4)) return kName;
      return 0;
    default:
      return 0;
  }
}

// Looks behind every blank and tab of the line, eight bytes at a time.
uint32_t keywordsIn(std::string_view line) {
  const char* s = line.data();
  const size_t n = line.size();
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  uint32_t found = 0;
  size_t p = 0;
  for (; p + 8 <= n; p += 8) {
    uint64_t word;
    std::memcpy(&word, s + p, 8);
    const uint64_t blank = word ^ (kOnes * ' '), tab = word ^ (kOnes * '\t');
    // Flags every byte that may be a blank or a tab (a few false ones are checked away).
    uint64_t maybe = ((blank - kOnes) & ~blank & kHighs) | ((tab - kOnes) & ~tab & kHighs);
    while (maybe) {
      const size_t q = p + static_cast<size_t>(__builtin_ctzll(maybe)) / 8;
      maybe &= maybe - 1;
      if (q > 0 && (s[q] == ' ' || s[q] == '\t')) found |= keywordsEndingAt(s, q);
    }
  }
  for (; p < n; ++p)
    if (p > 0 && (s[p] == ' ' || s[p] == '\t')) found |= keywordsEndingAt(s, p);
  return found;
}

// ---------------------------------------------------------------------------------------------
// Tokens and numbers

constexpr Delimiters kShaderDelims(" \t\n\"");

// A number of the mesh file: NaN and infinities read as 0, so they cannot reach the bind pose,
// the skinned positions and the normals.
float meshFloat(const Tokens& tokens, int i) { return finiteOrZero(tokens.floatAt(i)); }
float meshFloat(const char* t, size_t len) { return finiteOrZero(floatToken(t, len)); }

// The second blank-separated token of the line as an integer (the count lines).
int secondInt(LineBuffer& line) {
  Tokens tokens(line.text, kBlankDelimiters);
  return tokens.intAt(1);
}

// Scans " <word> %f %f ..." like sscanf: values up to the first one that does not read are set.
void scanWordFloats(const char* line, const char* word, float* out, int count) {
  Scanner scan(line);
  if (!scan.word(word)) return;
  for (int i = 0; i < count; ++i) {
    float v = 0.0f;
    if (!scan.floatValue(v)) return;
    out[i] = finiteOrZero(v);
  }
}

// ---------------------------------------------------------------------------------------------
// Plain record lines
//
// Nearly every line of a large mesh is a vert, tri or weight line written the plain way: the
// keyword and a space (a keyword ending in a tab is no keyword), then numbers (and, in version
// 10, parentheses) separated by blanks or tabs. Such a line holds no other keyword, so the
// general rules would read exactly its fields; it is read here in one walk instead. A line that
// is not plain in every respect goes the general way.

struct PlainRecord {
  enum Kind { kNone, kVert, kTri, kWeight } kind = kNone;
  int ints[4] = {};     // vert: first weight, weight count; tri: corners; weight: joint
  float floats[4] = {};  // vert: u, v; weight: bias, x, y, z
};

class PlainLine {
 public:
  explicit PlainLine(std::string_view piece) : p_(piece.data()), end_(piece.data() + piece.size()) {}

  // The first word after any leading blanks, when a space (not a tab) follows it.
  std::string_view keyword() {
    skipBlanks();
    const char* start = p_;
    while (p_ < end_ && !blank(*p_)) ++p_;
    if (p_ == end_ || *p_ != ' ') return {};
    return {start, static_cast<size_t>(p_ - start)};
  }
  // A field after blanks: an integer as its digits plainly spell it (at most nine of them, no
  // leading zero, an optional minus).
  bool intField(int& value) {
    if (!separator()) return false;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    int v = 0;
    while (p_ < end_ && static_cast<unsigned>(*p_ - '0') < 10 && p_ - digits < 9)
      v = v * 10 + (*p_++ - '0');
    const ptrdiff_t n = p_ - digits;
    if (n == 0 || (*digits == '0' && n > 1) || !fieldEnds()) return false;
    value = negative ? -v : v;
    return true;
  }
  // A field after blanks: a number the fast conversion reads whole.
  bool floatField(float& value) {
    if (!separator()) return false;
    const auto result = fast_float::from_chars(p_, end_, value);
    if (result.ec != std::errc()) return false;
    p_ = result.ptr;
    if (!fieldEnds()) return false;
    value = finiteOrZero(value);
    return true;
  }
  // A field after blanks that is exactly `c`.
  bool charField(char c) {
    if (!separator() || *p_ != c) return false;
    ++p_;
    return fieldEnds();
  }
  // Nothing but blanks left.
  bool atEnd() {
    skipBlanks();
    return p_ == end_;
  }

 private:
  static bool blank(char c) { return c == ' ' || c == '\t'; }
  void skipBlanks() {
    while (p_ < end_ && blank(*p_)) ++p_;
  }
  // At least one blank, then the start of a field.
  bool separator() {
    if (p_ == end_ || !blank(*p_)) return false;
    skipBlanks();
    return p_ != end_;
  }
  bool fieldEnds() const { return p_ == end_ || blank(*p_); }

  const char* p_;
  const char* end_;
};

// Reads a plain vert, tri or weight line; kind kNone for any other line.
PlainRecord readPlainRecord(std::string_view piece, bool version10) {
  PlainRecord r;
  PlainLine line(piece);
  const std::string_view word = line.keyword();
  bool ok = false;
  int index = 0;
  if (word == "vert") {
    r.kind = PlainRecord::kVert;
    ok = line.intField(index) && (!version10 || line.charField('(')) &&
         line.floatField(r.floats[0]) && line.floatField(r.floats[1]) &&
         (!version10 || line.charField(')')) && line.intField(r.ints[0]) && line.intField(r.ints[1]);
  } else if (word == "tri") {
    r.kind = PlainRecord::kTri;
    ok = line.intField(index) && line.intField(r.ints[0]) && line.intField(r.ints[1]) &&
         line.intField(r.ints[2]);
  } else if (word == "weight") {
    r.kind = PlainRecord::kWeight;
    ok = line.intField(index) && line.intField(r.ints[0]) && line.floatField(r.floats[0]) &&
         (!version10 || line.charField('(')) && line.floatField(r.floats[1]) &&
         line.floatField(r.floats[2]) && line.floatField(r.floats[3]) &&
         (!version10 || line.charField(')'));
  }
  if (!ok || !line.atEnd()) r.kind = PlainRecord::kNone;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Header pass

// Decides how many records a count line may allocate. Counts up to kTrusted records in all are
// taken as written; beyond that the file's line count is looked up (once), and a count may not
// exceed the lines after it (each record needs a line), nor all counts together twice the file's
// lines (so many lying count lines cannot multiply).
class CountLimiter {
 public:
  explicit CountLimiter(const Md5Input& input) : input_(input) {}

  size_t allow(int requested, size_t piecesRead) {
    if (requested <= 0) return 0;
    size_t n = static_cast<size_t>(requested);
    if (granted_ + n > kTrusted) {
      const size_t bound = md5LineBound(input_);
      const size_t left = bound > piecesRead ? bound - piecesRead : 0;
      const size_t budget = 2 * bound > granted_ ? 2 * bound - granted_ : 0;
      n = std::min({n, left, budget});
    }
    granted_ += n;
    return n;
  }

 private:
  static constexpr size_t kTrusted = 1 << 16;
  const Md5Input& input_;
  size_t granted_ = 0;
};

bool allocateMeshes(Model& model, size_t n) {
  try {
    model.meshes.assign(n, Mesh{});
  } catch (const std::bad_alloc&) {
    model.meshes.clear();
    return false;
  }
  return true;
}

bool allocateJoints(Model& model, size_t n) {
  try {
    model.joints.assign(n, Joint{});
  } catch (const std::bad_alloc&) {
    model.joints.clear();
    return false;
  }
  return true;
}

void storeRotation(Joint& joint, const Mat4& m) {
  const int from[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 9; ++i) joint.bindRotation[i] = m.m[from[i]];
}

// "name" ( x y z ) ( qx qy qz ) -- the name may hold blanks inside its quotes.
void readJointLine10(Joint& joint, LineBuffer& line) {
  Tokenizer tokenizer(line.text);
  const char* name = tokenizer.next(kQuotedNameDelimiters);
  joint.name = name ? name : "";
  // parent ( x y z ) ( qx qy qz ): the parentheses are skipped whatever they hold.
  const char* t[10] = {};
  size_t l[10] = {};
  for (int i = 0; i < 10; ++i)
    if (!(t[i] = tokenizer.next(kBlankDelimiters, &l[i]))) break;
  joint.parent = intToken(t[0], l[0]);
  joint.bindPosition = {meshFloat(t[2], l[2]), meshFloat(t[3], l[3]), meshFloat(t[4], l[4])};
  Quat q{meshFloat(t[7], l[7]), meshFloat(t[8], l[8]), meshFloat(t[9], l[9]), 0.0f};
  float radicand = 1.0f - q.x * q.x - q.y * q.y - q.z * q.z;
  q.w = radicand < 0.0f ? 0.0f : -std::sqrt(radicand);
  storeRotation(joint, quatToMatrix(q));
}

// The text after the line's first token and one delimiter, without a leading quote, up to the
// next tab, newline or quote (version-6 "name" and "parent" lines).
std::string quotedField(LineBuffer& line) {
  Tokenizer tokenizer(line.text);
  if (!tokenizer.next(kBlankDelimiters)) return {};
  const char* p = tokenizer.rest();
  if (*p == '"') ++p;
  size_t n = 0;
  while (p[n] && !kQuotedNameDelimiters(p[n])) ++n;
  return std::string(p, n);
}

// The keywords of a piece.
uint32_t keywordsOf(std::string_view piece) {
  return std::memchr(piece.data(), 'n', piece.size()) ? keywordsIn(piece) : 0;
}

bool isMeshLine10(std::string_view piece) {
  return startsWith(piece, "mesh ") || startsWith(piece, "mesh\t");
}

// Notes, while the header pass walks a version-10 file, what the mesh pass will make of each
// piece: the "mesh" lines that start a mesh, and the count lines with the mesh they fall in.
class MeshLayoutNotes {
 public:
  void note(std::string_view piece, uint32_t kw, const LineSource& pieces) {
    if (kw & kCommandLine) return;  // the mesh pass skips these whole
    if (isMeshLine10(piece)) starts_.push_back(pieces.pieceOffset());
    if ((kw & kShader) || !(kw & (kNumVerts | kNumTris | kNumWeights))) return;
    LineBuffer line(piece);
    counts_.push_back({static_cast<int>(starts_.size()) - 1, secondInt(line), pieces.count()});
  }

  // Grants the count lines of the meshes the model has, in file order, as the mesh pass's own
  // limiter would grant them.
  Md5MeshLayout layout(const Model& model, const Md5Input& input) const {
    Md5MeshLayout layout;
    layout.known = true;
    layout.meshStarts = starts_;
    layout.allowances.resize(static_cast<size_t>(model.meshCount()));
    CountLimiter limit(input);
    for (const CountLine& c : counts_)
      if (c.mesh >= 0 && c.mesh < model.meshCount())
        layout.allowances[c.mesh].push_back(limit.allow(c.requested, c.piece));
    return layout;
  }

 private:
  struct CountLine {
    int mesh;
    int requested;
    size_t piece;  // pieces read up to and with the line
  };
  std::vector<size_t> starts_;
  std::vector<CountLine> counts_;
};

void readHeader10(Model& model, LineSource& pieces, CountLimiter& limit, bool& ok,
                  MeshLayoutNotes& notes) {
  std::string_view piece;
  while (pieces.next(piece)) {
    // Every keyword has an 'n' (and so has "joints {"): most record lines are passed over at once.
    const bool maybeKeyword = std::memchr(piece.data(), 'n', piece.size()) != nullptr;
    const uint32_t kw = maybeKeyword ? keywordsIn(piece) : 0;
    notes.note(piece, kw, pieces);
    if (!maybeKeyword || (kw & kCommandLine)) continue;
    LineBuffer line(piece);
    if (kw & kNumMeshes10) {
      if (!allocateMeshes(model, limit.allow(secondInt(line), pieces.count()))) {
        ok = false;
        return;
      }
    } else if (kw & kNumJoints) {
      allocateJoints(model, limit.allow(secondInt(line), pieces.count()));
    } else if (startsWith(piece, "joints {")) {
      for (int j = 0; j < model.jointCount(); ++j) {
        if (!pieces.next(piece)) break;
        notes.note(piece, keywordsOf(piece), pieces);
        if (startsWith(piece, "}")) break;
        LineBuffer jointLine(piece);
        readJointLine10(model.joints[j], jointLine);
      }
    }
  }
  // Parents outside the skeleton would send every walk up the hierarchy out of the array.
  for (Joint& joint : model.joints)
    if (joint.parent < -1 || joint.parent >= model.jointCount()) joint.parent = -1;
}

void readBoneBlock6(Model& model, LineSource& pieces, int j) {
  Joint* joint = (j >= 0 && j < model.jointCount()) ? &model.joints[j] : nullptr;
  std::string_view piece;
  while (pieces.next(piece)) {
    if (std::memchr(piece.data(), '}', piece.size())) return;
    if (!joint) continue;
    const uint32_t kw = keywordsIn(piece);
    LineBuffer line(piece);
    if (kw & kName) {
      joint->name = quotedField(line);
      continue;
    }
    if (kw & kBindPos) {
      float v[3] = {joint->bindPosition.x, joint->bindPosition.y, joint->bindPosition.z};
      scanWordFloats(line.text, "bindpos", v, 3);
      joint->bindPosition = {v[0], v[1], v[2]};
    }
    if (kw & kBindMat) scanWordFloats(line.text, "bindmat", joint->bindRotation, 9);
    if (kw & kParent) joint->parentName = quotedField(line);
  }
}

// A parent is the first joint whose name equals the parent name in its first 500 characters.
void resolveParents6(Model& model) {
  std::unordered_map<std::string, int> firstByName;
  for (int k = 0; k < model.jointCount(); ++k)
    firstByName.emplace(model.joints[k].name.substr(0, 500), k);
  for (Joint& joint : model.joints) {
    if (!joint.parentName) continue;
    auto found = firstByName.find(joint.parentName->substr(0, 500));
    if (found == firstByName.end()) {
      joint.parent = -1;
      continue;
    }
    joint.parent = found->second;
    joint.depth = model.joints[found->second].depth + 1;
  }
}

void readHeader6(Model& model, LineSource& pieces, CountLimiter& limit, bool& ok) {
  std::string_view piece;
  while (pieces.next(piece)) {
    if (!std::memchr(piece.data(), 'n', piece.size())) continue;  // every keyword has an 'n'
    const uint32_t kw = keywordsIn(piece);
    if (kw & kCommandLine) continue;
    LineBuffer line(piece);
    if (kw & kNumMeshes6) {
      if (!allocateMeshes(model, limit.allow(secondInt(line), pieces.count()))) {
        ok = false;
        return;
      }
    } else if (kw & kNumBones) {
      allocateJoints(model, limit.allow(secondInt(line), pieces.count()));
    } else if (startsWith(piece, "bone ")) {
      readBoneBlock6(model, pieces, secondInt(line));
    }
  }
  resolveParents6(model);
}

bool isVersion10(std::string_view firstLine) {
  return firstLine.find("MD5Version 10") != std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// Mesh pass

// The record arrays are reserved at their count lines and filled as the records come, so each
// record is written once; finishMesh gives them their full counts.
struct MeshProgress {
  bool haveVertices = false, haveTriangles = false, haveWeights = false;
  size_t vertexTotal = 0, triangleTotal = 0, weightTotal = 0;  // the counts granted
  size_t nextAllowance = 0;  // of the mesh's allowances in the layout
  bool failed = false;
  std::vector<std::string> shaders;  // in file order
};

class MeshPass {
 public:
  MeshPass(Model& model, const Md5Input& input, int onlyMesh)
      : model_(model), input_(input), onlyMesh_(onlyMesh),
        progress_(static_cast<size_t>(model.meshCount())), limit_(input) {}

  void run();
  MeshProgress& progress(int m) { return progress_[m]; }

 private:
  // Reads the meshes of a version-10 file side by side, each from its "mesh" line to the next;
  // false when one of them ran out of memory (the counts granted after it would differ).
  bool runSideBySide();
  // Reads pieces on from `pieces`, the mesh being read so far `current`.
  void walk(LineSource& pieces, int current);
  void readLine(std::string_view piece, uint32_t keywords, int m, size_t piecesRead);
  void store(const PlainRecord& record, int m);
  // How many records a count line of mesh m may allocate.
  size_t allow(int m, int requested, size_t piecesRead);
  // Reserves room for `requested` records (capped) in `array`, which is left empty for the
  // records to fill; false on allocation failure. `total` and `count` (when given; the vertices
  // keep their count beside the array) take the number granted.
  template <class T>
  bool allocate(std::vector<T>& array, int m, int requested, size_t piecesRead, size_t& total,
                int* count = nullptr);

  Model& model_;
  const Md5Input& input_;
  int onlyMesh_;
  std::vector<MeshProgress> progress_;
  CountLimiter limit_;
  bool version10_ = true;
  bool sideBySide_ = false;  // counts are granted by the layout, not by limit_
};

void MeshPass::run() {
  const Md5MeshLayout& layout = input_.layout;
  if (onlyMesh_ < 0 && input_.sideBySide && layout.known && model_.meshCount() > 1 &&
      layout.meshStarts.size() > 1) {
    if (runSideBySide()) return;
    progress_.assign(progress_.size(), MeshProgress{});  // again, in one walk
  }
  sideBySide_ = false;
  LineSource pieces = openPieces(input_);
  std::string_view piece;
  if (!pieces.next(piece)) return;
  version10_ = isVersion10(piece);
  walk(pieces, -1);
}

bool MeshPass::runSideBySide() {
  version10_ = true;
  sideBySide_ = true;
  const std::vector<size_t>& starts = input_.layout.meshStarts;
  const size_t meshes = std::min(static_cast<size_t>(model_.meshCount()), starts.size());
  const size_t end = input_.file ? input_.fileSize : input_.text.size();
  forEachInParallel(static_cast<int>(meshes), model_.environment().log(), [&](int m, Log&) {
    const size_t begin = starts[m];
    const size_t stop = static_cast<size_t>(m) + 1 < starts.size() ? starts[m + 1] : end;
    LineSource pieces = input_.file
                            ? LineSource(input_.file, begin, stop, LineSource::kDefaultWindow)
                            : LineSource(input_.text.substr(begin, stop - begin));
    walk(pieces, m - 1);  // the first piece is the mesh's own "mesh" line
  });
  return std::none_of(progress_.begin(), progress_.end(),
                      [](const MeshProgress& p) { return p.failed; });
}

void MeshPass::walk(LineSource& pieces, int current) {
  auto reads = [&](int m) {
    return m >= 0 && m < model_.meshCount() && (onlyMesh_ < 0 || m == onlyMesh_) &&
           !progress_[m].failed;
  };
  std::string_view piece;
  while (pieces.next(piece)) {
    const PlainRecord plain = readPlainRecord(piece, version10_);
    if (plain.kind != PlainRecord::kNone) {
      if (reads(current)) store(plain, current);
      continue;
    }
    const uint32_t kw = keywordsIn(piece);
    if (kw & kCommandLine) continue;
    if (version10_) {
      if (isMeshLine10(piece)) ++current;
    } else if (kw & kMesh) {
      LineBuffer line(piece);
      Tokens tokens(line.text, kBlankDelimiters);
      current = tokens.count > 1 ? tokens.intAt(1) : -1;
      continue;  // the split line shows the rules only "mesh"
    }
    if (!reads(current)) continue;
    if (kw & (kShader | kNumVerts | kNumTris | kNumWeights | kTri | kVert | kWeight))
      readLine(piece, kw, current, pieces.count());
  }
}

size_t MeshPass::allow(int m, int requested, size_t piecesRead) {
  if (!sideBySide_) return limit_.allow(requested, piecesRead);
  const std::vector<size_t>& granted = input_.layout.allowances[m];
  MeshProgress& state = progress_[m];
  return state.nextAllowance < granted.size() ? granted[state.nextAllowance++] : 0;
}

template <class T>
bool MeshPass::allocate(std::vector<T>& array, int m, int requested, size_t piecesRead,
                        size_t& total, int* count) {
  const size_t n = allow(m, requested, piecesRead);
  total = 0;
  try {
    std::vector<T>().swap(array);
    reserveFresh(array, n);
  } catch (const std::bad_alloc&) {
    array.clear();
    if (count) *count = 0;
    return false;
  }
  total = n;
  if (count) *count = static_cast<int>(n);
  return true;
}

void MeshPass::readLine(std::string_view piece, uint32_t kw, int m, size_t piecesRead) {
  Mesh& mesh = model_.meshes[m];
  MeshProgress& state = progress_[m];
  LineBuffer line(piece);

  if (kw & kShader) {
    Tokens tokens(line.text, kShaderDelims);
    state.shaders.emplace_back(tokens.count > 1 ? tokens.text[1] : "");
  } else if (kw & kNumVerts) {
    state.failed = !allocate(mesh.vertices, m, secondInt(line), piecesRead, state.vertexTotal,
                             &mesh.vertexCount);
    state.haveVertices = !state.failed;
  } else if (kw & kNumTris) {
    state.failed = !allocate(mesh.triangles, m, secondInt(line), piecesRead, state.triangleTotal);
    state.haveTriangles = !state.failed;
  } else if (kw & kNumWeights) {
    state.failed = !allocate(mesh.weights, m, secondInt(line), piecesRead, state.weightTotal);
    state.haveWeights = !state.failed;
    mesh.skinnable = 1;
  } else if (kw & kTri) {
    Tokens tokens(line.text, kBlankDelimiters);
    PlainRecord r{PlainRecord::kTri};
    for (int c = 0; c < 3; ++c) r.ints[c] = tokens.intAt(2 + c);
    store(r, m);
  } else if (kw & kVert) {
    Tokens tokens(line.text, kBlankDelimiters);
    PlainRecord r{PlainRecord::kVert};
    const int first = version10_ ? 3 : 2;  // version 10 wraps u v in parentheses
    r.floats[0] = meshFloat(tokens, first);
    r.floats[1] = meshFloat(tokens, first + 1);
    r.ints[0] = tokens.intAt(version10_ ? 6 : 4);
    r.ints[1] = tokens.intAt(version10_ ? 7 : 5);
    store(r, m);
  } else if (kw & kWeight) {
    Tokens tokens(line.text, kBlankDelimiters);
    PlainRecord r{PlainRecord::kWeight};
    r.ints[0] = tokens.intAt(2);
    r.floats[0] = meshFloat(tokens, 3);
    const int first = version10_ ? 5 : 4;  // version 10 wraps the position in parentheses
    for (int i = 0; i < 3; ++i) r.floats[1 + i] = meshFloat(tokens, first + i);
    store(r, m);
  }
}

// Stores a record line's fields into the next record of its kind, while the count allows.
void MeshPass::store(const PlainRecord& r, int m) {
  Mesh& mesh = model_.meshes[m];
  MeshProgress& state = progress_[m];
  switch (r.kind) {
    // Within the reserved room: no allocation.
    case PlainRecord::kTri: {
      if (!state.haveTriangles || mesh.triangles.size() >= state.triangleTotal) return;
      Triangle& t = mesh.triangles.emplace_back();
      for (int c = 0; c < 3; ++c) t.corner[c] = r.ints[c];
      return;
    }
    case PlainRecord::kVert: {
      if (!state.haveVertices || mesh.vertices.size() >= state.vertexTotal) return;
      Vertex& v = mesh.vertices.emplace_back();
      v.u = r.floats[0];
      v.v = 1.0f - r.floats[1];
      v.firstWeight = r.ints[0];
      v.weightCount = r.ints[1];
      return;
    }
    case PlainRecord::kWeight: {
      if (!state.haveWeights || mesh.weights.size() >= state.weightTotal) return;
      Weight& w = mesh.weights.emplace_back();
      w.joint = r.ints[0];
      w.bias = r.floats[0];
      w.position = {r.floats[1], r.floats[2], r.floats[3]};
      return;
    }
    case PlainRecord::kNone:
      return;
  }
}

// Makes every index of the mesh point inside its array (see the top of this file).
void repairIndices(Model& model, Mesh& mesh) {
  for (Weight& w : mesh.weights) {
    if (w.joint < 0 || w.joint >= model.jointCount()) {
      w.joint = 0;
      w.bias = 0.0f;
      ++mesh.repairedRecords;
    }
  }
  for (Vertex& v : mesh.vertices) {
    if (v.firstWeight < 0 || v.firstWeight >= mesh.weightCount() || v.weightCount < 0) {
      v.firstWeight = 0;
      v.weightCount = 0;
      ++mesh.repairedRecords;
    } else if (v.weightCount > mesh.weightCount() - v.firstWeight) {
      v.weightCount = mesh.weightCount() - v.firstWeight;
      ++mesh.repairedRecords;
    }
  }
  auto outside = [&mesh](const Triangle& t) {
    for (int c : t.corner)
      if (c < 0 || c >= mesh.vertexCount) return true;
    return false;
  };
  auto kept = std::remove_if(mesh.triangles.begin(), mesh.triangles.end(), outside);
  mesh.repairedRecords += static_cast<int>(mesh.triangles.end() - kept);
  mesh.triangles.erase(kept, mesh.triangles.end());
}

// What a mesh's pass leaves behind once its lines are read: repaired indices and its textures.
bool finishMesh(Model& model, MeshPass& pass, int m) {
  MeshProgress& state = pass.progress(m);
  Mesh& mesh = model.meshes[m];
  // Records the file left out stay at their defaults, as many as the counts said (in the room
  // reserved for them).
  if (state.haveVertices) mesh.vertices.resize(state.vertexTotal);
  if (state.haveTriangles) mesh.triangles.resize(state.triangleTotal);
  if (state.haveWeights) mesh.weights.resize(state.weightTotal);
  repairIndices(model, mesh);
  for (const std::string& shader : state.shaders) loadTexturesOrAsk(model, shader, m);
  return !state.failed;
}

}  // namespace

size_t md5LineBound(const Md5Input& input) {
  if (!input.lineBound)
    input.lineBound = input.file ? linePieceBound(input.file, input.fileSize)
                                 : linePieceBound(input.text);
  return input.lineBound;
}

bool readMd5Header(Model& model, const Md5Input& input) {
  LineSource pieces = openPieces(input);
  std::string_view first;
  if (!pieces.next(first)) return true;
  CountLimiter limit(input);
  bool ok = true;
  MeshLayoutNotes notes;
  const bool version10 = isVersion10(first);
  if (version10)
    readHeader10(model, pieces, limit, ok, notes);
  else
    readHeader6(model, pieces, limit, ok);
  // The pass has seen every piece: the mesh pass needs no count of its own.
  if (ok && !input.lineBound) input.lineBound = pieces.count() + 1;
  if (ok && version10) input.layout = notes.layout(model, input);
  return ok;
}

void readMd5Meshes(Model& model, const Md5Input& input) {
  MeshPass pass(model, input, -1);
  pass.run();
  Log& log = model.environment().log();
  for (int m = 0; m < model.meshCount(); ++m) {
    bool ok = finishMesh(model, pass, m);
    log.text(ok ? "reading mesh details successful, meshnumber "
                : "reading mesh details failed, meshnumber ");
    log.number(m);
    log.text("\n");
  }
}

bool readMd5MeshDetails(Model& model, const Md5Input& input, int mesh) {
  if (mesh < 0 || mesh >= model.meshCount()) return true;
  MeshPass pass(model, input, mesh);
  pass.run();
  return finishMesh(model, pass, mesh);
}

}  // namespace dravik
