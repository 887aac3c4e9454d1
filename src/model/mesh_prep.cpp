// Mesh preparation: skinned bind positions, welding of duplicate vertices into clones, clones
// where the texture mapping is mirrored, and the edge list with the two triangles on each edge.
//
// Welding and edge matching behave exactly like comparing every pair of vertices in index order
// and searching the whole edge list for every reversed edge (same welds, same clone order, same
// log lines), but find partners through hashed grid cells and sorted edge keys, so a mesh of a
// few hundred thousand vertices is prepared in well under a second.
//
// Clones: a vertex is welded into at most one earlier vertex. Each triangle in a vertex's list
// hands its frame (normal, tangent, binormal) to the vertex it is drawn with at that corner, and
// not twice; a triangle whose texture frame is mirrored against the vertex's first triangle is
// drawn with a clone made for mirrored frames, never with a welded duplicate. Since every corner
// is drawn with one vertex, a triangle hands its frame to at most three.
//
// Welding candidates are filed by joint, weight count, position and bias of a weight (every
// weight, or only the one on the lowest joint where no vertex names a joint twice), so vertices
// that share a weight but differ in the others do not all meet each other.
//
// Malformed input: triangle uses naming no triangle or a corner outside 0..2 are dropped first;
// weights outside the weight array or naming no joint add nothing to a position, and a vertex
// whose weight range leaves the array is never welded; render indices outside their array are
// not written; triangles with a corner outside the vertex array get no edges.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/fresh_memory.h"
#include "base/log.h"
#include "model/model.h"

namespace dravik {

namespace {

constexpr double kWeldTolerance = 0.0001;
constexpr double kCloneUvTolerance = 0.001;
constexpr int64_t kOverSharedLinesLogged = 100;

// ---------------------------------------------------------------------------------------------
// Small helpers shared by the steps.

int readVertexCount(const Mesh& mesh) {
  return std::clamp(mesh.vertexCount, 0, static_cast<int>(mesh.vertices.size()));
}

bool weightRangeValid(const Mesh& mesh, const Vertex& v) {
  return v.weightCount >= 0 && v.firstWeight >= 0 &&
         static_cast<int64_t>(v.firstWeight) + v.weightCount <=
             static_cast<int64_t>(mesh.weights.size());
}

bool closeWeight(const Weight& a, const Weight& b) {
  return a.joint == b.joint && std::fabs(a.bias - b.bias) < kWeldTolerance &&
         std::fabs(a.position.x - b.position.x) < kWeldTolerance &&
         std::fabs(a.position.y - b.position.y) < kWeldTolerance &&
         std::fabs(a.position.z - b.position.z) < kWeldTolerance;
}

bool finite(const Vec3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

void setRenderIndex(Mesh& mesh, int triangle, int corner, int vertex) {
  const size_t at = static_cast<size_t>(triangle) * 3 + static_cast<size_t>(corner);
  if (at < mesh.renderIndices.size()) mesh.renderIndices[at] = vertex;
}

// Adds the vertex unless the triangle already hands its frame to it, so no triangle's frame
// is counted twice at one vertex.
void addFrameTarget(Triangle& t, int vertex) {
  for (int k = 0; k < t.frameTargetCount; ++k)
    if (t.frameTargets[k] == vertex) return;
  assert(t.frameTargetCount < 3);  // one target per corner at most
  if (t.frameTargetCount < 3) t.frameTargets[t.frameTargetCount++] = vertex;
}

// Lists of entries per vertex while welding moves triangle uses from vertex to vertex and
// clones are added: chains through `next`, with the first and last entry of each vertex.
template <typename Entry>
struct Chains {
  std::vector<Entry> entries;
  std::vector<int> next;
  std::vector<int> head, tail;  // per vertex; -1 for an empty list

  void init(size_t lists) {
    head.assign(lists, -1);
    tail.assign(lists, -1);
  }
  void append(int list, const Entry& entry) {
    const int e = static_cast<int>(entries.size());
    entries.push_back(entry);
    next.push_back(-1);
    if (tail[list] < 0) head[list] = e;
    else next[tail[list]] = e;
    tail[list] = e;
  }
  // Appends the list `from` to the list `to` and leaves `from` empty.
  void splice(int to, int from) {
    if (head[from] < 0) return;
    if (tail[to] < 0) head[to] = head[from];
    else next[tail[to]] = head[from];
    tail[to] = tail[from];
    head[from] = tail[from] = -1;
  }
  // Appends entry e, already in `entries`, to the list.
  void link(int list, int e) {
    next[e] = -1;
    if (tail[list] < 0) head[list] = e;
    else next[tail[list]] = e;
    tail[list] = e;
  }
  void clear(int list) { head[list] = tail[list] = -1; }
  // The lists laid out one after another: list v is out[start[v] .. start[v + 1]).
  void compact(std::vector<uint32_t>& start, std::vector<Entry>& out) const {
    const size_t lists = head.size();
    std::vector<uint32_t> offsets(lists + 1, 0);
    std::vector<Entry> laidOut;
    reserveFresh(laidOut, entries.size());
    for (size_t v = 0; v < lists; ++v) {
      offsets[v] = static_cast<uint32_t>(laidOut.size());
      for (int e = head[v]; e >= 0; e = next[e]) laidOut.push_back(entries[e]);
    }
    offsets[lists] = static_cast<uint32_t>(laidOut.size());
    start.swap(offsets);
    out.swap(laidOut);
  }
};

// ---------------------------------------------------------------------------------------------
// Grid of candidate partners for welding.
//
// Coordinates are cut into cells 32 tolerances wide, so a partner of x lies at most a 32nd of a
// cell away (the float difference within the tolerance allows 2^-23 more, and the scaling
// rounds far below that). A partner can thus only be in x's own cell or, when x lies within that
// reach of a cell border, in the cell across it: one or two cells per axis. Wide cells keep the
// border strips narrow, so most searches look into one cell per axis. From 1024 on, floats are
// spaced wider than the tolerance, so only equal values match there, and equal values always
// share a cell, however the scaling rounds and where the cell number is clamped.

constexpr double kCellWidth = 32 * kWeldTolerance;
constexpr double kCellsPerUnit = 1 / kCellWidth;
constexpr double kReach = 0.033;             // of a cell: 1/32 and a margin
constexpr double kCellLimit = 1073741824.0;  // 2^30: cell numbers and their neighbours fit 32 bits

struct AxisCells {
  int32_t cell[2];
  int count;
};

inline AxisCells axisCells(float value) {
  const double scaled = static_cast<double>(value) * kCellsPerUnit;
  const double cell = std::clamp(std::floor(scaled), -kCellLimit, kCellLimit);
  const int32_t own = static_cast<int32_t>(cell);
  const double offset = scaled - cell;
  if (offset < kReach) return {{own, own - 1}, 2};
  if (offset > 1 - kReach) return {{own, own + 1}, 2};
  return {{own, own}, 1};
}

struct CellKey {
  int32_t joint;
  int32_t weightCount;
  int32_t x, y, z;
  int32_t bias;
  bool operator==(const CellKey& o) const {
    return joint == o.joint && weightCount == o.weightCount && x == o.x && y == o.y &&
           z == o.z && bias == o.bias;
  }
};

struct CellEntry {
  CellKey key;
  int vertex;
};

uint64_t mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t hashCell(const CellKey& k) {
  auto pair = [](int32_t a, int32_t b) {
    return static_cast<uint64_t>(static_cast<uint32_t>(a)) | uint64_t{static_cast<uint32_t>(b)} << 32;
  };
  uint64_t h = mix(pair(k.joint, k.weightCount));
  h = mix(h ^ pair(k.x, k.y));
  return mix(h ^ pair(k.z, k.bias));
}

// (cell, vertex) entries gathered into one run per cell, found through an open-addressing table.
// Entries of vertices that can no longer be welded are skipped through `next`, which is
// path-compressed so dead entries are passed over once.
class WeldGrid {
  struct Slot {
    uint32_t fingerprint = 0;  // high half of the cell's hash
    uint32_t run = 0;          // run number + 1, 0 when free
  };

 public:
  void reserve(size_t entries) { reserveFresh(entries_, entries); }

  // Files the vertex under a weight (joint, position, bias) of a vertex with `weightCount`
  // weights; static vertices use joint 0, count 0 and bias 0.
  void add(int joint, int weightCount, const Vec3& p, float bias, int vertex) {
    entries_.push_back({{joint, weightCount, axisCells(p.x).cell[0], axisCells(p.y).cell[0],
                         axisCells(p.z).cell[0], axisCells(bias).cell[0]},
                        vertex});
  }

  // Gathers the entries into one run per cell, in the order they were added within a run (so
  // by rising vertex number, as `add` is called for rising vertices), and files the runs in the
  // table.
  void finish() {
    const size_t n = entries_.size();
    size_t size = 16;
    while (size < 2 * n) size *= 2;  // room for one cell per entry
    mask_ = size - 1;
    reserveFresh(table_, size);
    table_.assign(size, Slot{});
    std::vector<uint32_t> runOf;
    reserveFresh(runOf, n);
    runOf.resize(n);
    std::vector<uint32_t> runSize;
    for (size_t e = 0; e < n; ++e) {
      const uint64_t hash = hashCell(entries_[e].key);
      Slot& slot = find(entries_[e].key, hash);
      if (slot.run == 0) {
        slot = {static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(runSize.size() + 1)};
        runStart_.push_back(static_cast<uint32_t>(e));  // a sample entry until the runs are laid out
        runSize.push_back(0);
      }
      runOf[e] = slot.run - 1;
      ++runSize[slot.run - 1];
    }
    const size_t runs = runSize.size();
    runStart_.resize(runs + 1);
    runStart_[0] = 0;
    for (size_t r = 0; r < runs; ++r) runStart_[r + 1] = runStart_[r] + runSize[r];
    std::vector<CellEntry> grouped;
    reserveFresh(grouped, n);
    grouped.resize(n);
    std::vector<uint32_t> fill(runStart_.begin(), runStart_.end() - 1);
    for (size_t e = 0; e < n; ++e) grouped[fill[runOf[e]]++] = entries_[e];
    entries_.swap(grouped);
    reserveFresh(next_, n + 1);
    next_.resize(n + 1);
    for (size_t e = 0; e <= n; ++e) next_[e] = static_cast<uint32_t>(e);
  }

  // Appends to `out` every live vertex above `after` filed in any cell that may hold a partner
  // of the weight (joint, p, bias) among vertices with that many weights.
  template <typename Alive>
  void candidates(int joint, int weightCount, const Vec3& p, float bias, int after,
                  const Alive& alive, std::vector<int>& out) {
    const AxisCells cx = axisCells(p.x), cy = axisCells(p.y), cz = axisCells(p.z);
    const AxisCells cb = axisCells(bias);
    for (int x = 0; x < cx.count; ++x)
      for (int y = 0; y < cy.count; ++y)
        for (int z = 0; z < cz.count; ++z)
          for (int b = 0; b < cb.count; ++b)
            collect({joint, weightCount, cx.cell[x], cy.cell[y], cz.cell[z], cb.cell[b]}, after,
                    alive, out);
  }

 private:
  template <typename Alive>
  void collect(const CellKey& key, int after, const Alive& alive, std::vector<int>& out) {
    const Slot& slot = find(key, hashCell(key));
    if (slot.run == 0) return;
    const size_t run = slot.run - 1;
    const auto begin = entries_.begin() + runStart_[run];
    const auto end = entries_.begin() + runStart_[run + 1];
    size_t e = std::partition_point(begin, end, [&](const CellEntry& x) {
                 return x.vertex <= after;
               }) - entries_.begin();
    const size_t stop = runStart_[run + 1];
    for (e = live(e, alive); e < stop; e = live(e + 1, alive)) out.push_back(entries_[e].vertex);
  }

  // The table slot of the cell's run, or the free slot where it would go (runStart_ names an
  // entry of every filed run). Most cells asked for are empty; the stored fingerprint answers
  // those from the table alone.
  Slot& find(const CellKey& key, uint64_t hash) {
    const uint32_t fingerprint = static_cast<uint32_t>(hash >> 32);
    size_t h = hash & mask_;
    while (table_[h].run != 0 && (table_[h].fingerprint != fingerprint ||
                                  !(entries_[runStart_[table_[h].run - 1]].key == key)))
      h = (h + 1) & mask_;
    return table_[h];
  }

  // First entry at or after e whose vertex is alive (or the end).
  template <typename Alive>
  size_t live(size_t e, const Alive& alive) {
    size_t root = e;
    while (root < entries_.size() && (next_[root] != root || !alive(entries_[root].vertex))) {
      if (next_[root] == root) next_[root] = static_cast<uint32_t>(root + 1);
      root = next_[root];
    }
    while (e != root) {
      const size_t following = next_[e];
      next_[e] = static_cast<uint32_t>(root);
      e = following;
    }
    return root;
  }

  std::vector<CellEntry> entries_;
  std::vector<uint32_t> next_;
  std::vector<uint32_t> runStart_;  // first entry of each cell's run, then the entry count
  std::vector<Slot> table_;
  size_t mask_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

bool Model::sameVertex(int meshIndex, int i, int k) const {
  if (meshIndex < 0 || meshIndex >= static_cast<int>(meshes.size())) return false;
  const Mesh& mesh = meshes[meshIndex];
  const int n = static_cast<int>(mesh.vertices.size());
  if (i < 0 || k < 0 || i >= n || k >= n) return false;
  const Vertex& a = mesh.vertices[i];
  const Vertex& b = mesh.vertices[k];
  if (jointCount() == 0) {
    return std::fabs(a.position.x - b.position.x) <= kWeldTolerance &&
           std::fabs(a.position.y - b.position.y) <= kWeldTolerance &&
           std::fabs(a.position.z - b.position.z) <= kWeldTolerance;
  }
  if (a.weightCount != b.weightCount) return false;
  if (a.weightCount == 0) return true;
  if (!weightRangeValid(mesh, a) || !weightRangeValid(mesh, b)) return false;
  const Weight* wa = mesh.weights.data() + a.firstWeight;
  const Weight* wb = mesh.weights.data() + b.firstWeight;
  for (int x = 0; x < a.weightCount; ++x) {
    bool found = false;
    for (int y = 0; y < b.weightCount && !found; ++y) found = closeWeight(wa[x], wb[y]);
    if (!found) return false;
  }
  return true;
}

namespace {

// True when no vertex names a joint in two of its weights. Two vertices with the same weights
// then have the same joints, so their weights on their lowest joint match each other: welding
// can file and search each vertex under that one weight instead of all of them.
bool jointsNamedOnce(const Mesh& mesh, int readCount) {
  std::vector<int> joints;
  for (int v = 0; v < readCount; ++v) {
    const Vertex& vert = mesh.vertices[v];
    if (vert.weightCount < 2 || !weightRangeValid(mesh, vert)) continue;
    joints.clear();
    for (int w = 0; w < vert.weightCount; ++w) joints.push_back(mesh.weights[vert.firstWeight + w].joint);
    std::sort(joints.begin(), joints.end());
    if (std::adjacent_find(joints.begin(), joints.end()) != joints.end()) return false;
  }
  return true;
}

// The vertex's weight on its lowest joint (the first such when a joint comes twice).
const Weight& lowestJointWeight(const Mesh& mesh, const Vertex& vert) {
  const Weight* lowest = &mesh.weights[vert.firstWeight];
  for (int w = 1; w < vert.weightCount; ++w) {
    const Weight& weight = mesh.weights[vert.firstWeight + w];
    if (weight.joint < lowest->joint) lowest = &weight;
  }
  return *lowest;
}

// The lists mesh preparation works on: each read vertex's triangle uses (welding moves them) and
// its clones (welding and mirrored frames add them).
struct PrepLists {
  Chains<TriangleUse> uses;
  Chains<CloneRef> clones;
};

// Makes read vertex k a clone of i and moves k's triangles to i (k is a duplicate of i).
void weld(Mesh& mesh, PrepLists& lists, int meshIndex, int i, int k, Log& log) {
  Vertex& source = mesh.vertices[i];
  Vertex& dup = mesh.vertices[k];
  const bool identical = dup.u == source.u && dup.v == source.v;
  if (identical) log.format("identical verts: %i, %i, %i\n", meshIndex, i, k);
  dup.weightCount = 0;
  for (int e = lists.uses.head[k]; e >= 0; e = lists.uses.next[e]) {
    const TriangleUse use = lists.uses.entries[e];
    Triangle& tri = mesh.triangles[use.triangle];
    tri.corner[use.corner] = i;
    if (identical) {
      // Same texture coordinates too: i takes over k's place in drawing as well, and the
      // triangle's frame goes wherever i's own pass below sends it (i, or a mirrored clone).
      setRenderIndex(mesh, use.triangle, use.corner, i);
    } else {
      // A texture seam: k keeps drawing its triangles and receives their frames.
      addFrameTarget(tri, k);
    }
  }
  if (identical) lists.uses.splice(i, k);
  else lists.uses.clear(k);
  lists.clones.append(i, {k, 0});
}

// The triangle uses of the read vertices as chains over the mesh's own array (taken over, not
// copied: it is rebuilt when the step ends), dropping entries that name no triangle or no corner,
// so the steps below index only what exists.
void loadTriangleUses(Mesh& mesh, int readCount, Chains<TriangleUse>& uses) {
  const int triangleTotal = static_cast<int>(mesh.triangles.size());
  const std::vector<uint32_t> start = std::move(mesh.triangleUseStart);
  uses.entries = std::move(mesh.triangleUses);
  mesh.triangleUseStart.clear();
  mesh.triangleUses.clear();
  uses.init(readCount);
  reserveFresh(uses.next, uses.entries.size());
  uses.next.assign(uses.entries.size(), -1);
  if (start.size() < static_cast<size_t>(readCount) + 1) return;
  for (int v = 0; v < readCount; ++v) {
    for (uint32_t e = start[v]; e < start[v + 1] && e < uses.entries.size(); ++e) {
      const TriangleUse& use = uses.entries[e];
      if (use.triangle >= 0 && use.triangle < triangleTotal && use.corner >= 0 && use.corner <= 2)
        uses.link(v, static_cast<int>(e));
    }
  }
}

// Clones made earlier (the step may run again on a prepared mesh) stay in their lists, as far
// as they name a vertex of the mesh.
void loadClones(const Mesh& mesh, int readCount, Chains<CloneRef>& clones) {
  clones.init(readCount);
  const int vertexTotal = static_cast<int>(mesh.vertices.size());
  for (int v = 0; v < readCount; ++v)
    for (const CloneRef& clone : mesh.clonesOf(v))
      if (clone.vertex >= 0 && clone.vertex < vertexTotal) clones.append(v, clone);
}

// Welds duplicates: for each read vertex i in order, its partners k > i in order, as the
// all-pairs comparison meets them. A vertex welded once is not welded again: skeletal models mark
// it by its zero weight count, static ones by `welded`.
void weldDuplicates(const Model& model, Mesh& mesh, int meshIndex, int readCount, bool skeletal,
                    PrepLists& lists, Log& log) {
  std::vector<char> welded(readCount, 0);
  auto alive = [&](int k) {
    return skeletal ? mesh.vertices[k].weightCount != 0 : !welded[k];
  };
  // A skeletal vertex is filed under each of its weights and searched for under its first;
  // where every vertex names each joint once, one weight on each side does (jointsNamedOnce).
  const bool fileOnce = skeletal && jointsNamedOnce(mesh, readCount);
  WeldGrid grid;
  grid.reserve(skeletal && !fileOnce ? mesh.weights.size() : static_cast<size_t>(readCount));
  for (int v = 0; v < readCount; ++v) {
    const Vertex& vert = mesh.vertices[v];
    if (!skeletal) {
      if (finite(vert.position)) grid.add(0, 0, vert.position, 0, v);
    } else if (vert.weightCount > 0 && weightRangeValid(mesh, vert)) {
      if (fileOnce) {
        const Weight& weight = lowestJointWeight(mesh, vert);
        if (finite(weight.position) && std::isfinite(weight.bias))
          grid.add(weight.joint, vert.weightCount, weight.position, weight.bias, v);
        continue;
      }
      for (int w = 0; w < vert.weightCount; ++w) {
        const Weight& weight = mesh.weights[vert.firstWeight + w];
        if (finite(weight.position) && std::isfinite(weight.bias))
          grid.add(weight.joint, vert.weightCount, weight.position, weight.bias, v);
      }
    }
  }
  grid.finish();
  std::vector<int> partners;
  for (int i = 0; i < readCount; ++i) {
    const Vertex& vi = mesh.vertices[i];
    partners.clear();
    if (!skeletal) {
      if (!finite(vi.position)) continue;
      grid.candidates(0, 0, vi.position, 0, i, alive, partners);
    } else {
      // A welded or weightless i matches no live k; its key weight must match one of k's.
      if (vi.weightCount <= 0 || !weightRangeValid(mesh, vi)) continue;
      const Weight& key = fileOnce ? lowestJointWeight(mesh, vi) : mesh.weights[vi.firstWeight];
      if (!finite(key.position) || !std::isfinite(key.bias)) continue;
      grid.candidates(key.joint, vi.weightCount, key.position, key.bias, i, alive, partners);
    }
    if (partners.empty()) continue;
    std::sort(partners.begin(), partners.end());
    partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
    for (int k : partners) {
      if (!model.sameVertex(meshIndex, i, k)) continue;
      weld(mesh, lists, meshIndex, i, k, log);
      welded[k] = 1;
    }
  }
}

// Each vertex receives the frames of the triangles it is drawn with; triangles whose texture
// frame is mirrored against the vertex's first triangle are drawn with a clone that receives only
// theirs.
void cloneMirroredCorners(Mesh& mesh, int readCount, PrepLists& lists) {
  int appended = 0;
  for (int l = 0; l < readCount; ++l) {
    int e = lists.uses.head[l];
    if (e < 0) continue;
    const int first = lists.uses.entries[e].triangle;
    addFrameTarget(mesh.triangles[first], l);
    const int firstAgrees = mesh.triangles[first].frameAgrees;
    for (e = lists.uses.next[e]; e >= 0; e = lists.uses.next[e]) {
      const TriangleUse use = lists.uses.entries[e];
      Triangle& tri = mesh.triangles[use.triangle];
      const bool noTangent = tri.tangent.x == 0 && tri.tangent.y == 0 && tri.tangent.z == 0;
      if (noTangent || tri.frameAgrees == firstAgrees) {
        addFrameTarget(tri, l);
        continue;
      }
      const Vertex& vl = mesh.vertices[l];
      int reuse = -1;
      // Only clones made here carry a real source triangle; welded duplicates (index below
      // the read count) are never reused for a mirrored frame.
      for (int q = lists.clones.head[l]; q >= 0 && reuse < 0; q = lists.clones.next[q]) {
        const CloneRef& clone = lists.clones.entries[q];
        const int s = clone.sourceTriangle;
        if (clone.vertex < readCount) continue;
        if (s < 0 || s >= static_cast<int>(mesh.triangles.size())) continue;
        const Vertex& cv = mesh.vertices[clone.vertex];
        if (mesh.triangles[s].frameAgrees == tri.frameAgrees &&
            std::fabs(cv.u - vl.u) < kCloneUvTolerance &&
            std::fabs(cv.v - vl.v) < kCloneUvTolerance)
          reuse = clone.vertex;
      }
      if (reuse >= 0) {
        addFrameTarget(tri, reuse);
        setRenderIndex(mesh, use.triangle, use.corner, reuse);
        continue;
      }
      Vertex clone;
      clone.u = vl.u;
      clone.v = vl.v;
      clone.position = vl.position;
      const int g = static_cast<int>(mesh.vertices.size());
      // Room for an eighth more at a time (clones are few beside a mesh's vertices, and a big
      // mesh's array doubled would hold megabytes it never uses), in memory that faults in
      // large pages.
      if (mesh.vertices.size() == mesh.vertices.capacity())
        reserveFresh(mesh.vertices, mesh.vertices.size() + mesh.vertices.size() / 8 + 64);
      mesh.vertices.push_back(clone);  // invalidates vl
      lists.clones.append(l, {g, use.triangle});
      setRenderIndex(mesh, use.triangle, use.corner, g);
      addFrameTarget(tri, g);
      ++appended;
    }
  }
  mesh.renderVertexCount = static_cast<int>(mesh.vertices.size());
  mesh.cloneCount += appended;
  lists.uses.compact(mesh.triangleUseStart, mesh.triangleUses);
  lists.clones.compact(mesh.cloneStart, mesh.clones);
}

}  // namespace

// Welds duplicated vertices, then clones vertices whose triangles' texture frames disagree.
void Model::makeClones(int meshIndex, Log& log) {
  if (!splitVertices) return;
  if (meshIndex < 0 || meshIndex >= static_cast<int>(meshes.size())) return;
  Mesh& mesh = meshes[meshIndex];
  const int readCount = readVertexCount(mesh);
  PrepLists lists;
  loadTriangleUses(mesh, readCount, lists.uses);
  loadClones(mesh, readCount, lists.clones);
  for (Triangle& t : mesh.triangles)
    t.frameTargetCount = std::min<uint8_t>(t.frameTargetCount, 3);
  weldDuplicates(*this, mesh, meshIndex, readCount, jointCount() > 0, lists, log);
  cloneMirroredCorners(mesh, readCount, lists);
}

// ---------------------------------------------------------------------------------------------

void Model::buildEdges(int meshIndex, Log& log) {
  if (meshIndex < 0 || meshIndex >= static_cast<int>(meshes.size())) return;
  Mesh& mesh = meshes[meshIndex];
  mesh.edges.clear();
  mesh.edgeFaces.clear();
  const int vertexTotal = static_cast<int>(mesh.vertices.size());
  const int triangleTotal = static_cast<int>(mesh.triangles.size());
  auto usable = [&](const Triangle& t) {
    for (int c : t.corner)
      if (c < 0 || c >= vertexTotal) return false;
    return true;
  };

  reserveFresh(mesh.edges, 3 * static_cast<size_t>(triangleTotal));  // at most three a triangle

  // First pass: edges running from the lower to the higher vertex number.
  for (int t = 0; t < triangleTotal; ++t) {
    const Triangle& tri = mesh.triangles[t];
    if (!usable(tri)) continue;
    for (int e = 0; e < 3; ++e) {
      const int p = tri.corner[e], q = tri.corner[(e + 1) % 3];
      if (p < q) mesh.edges.push_back({p, q, t, -1});
    }
  }

  // Only those edges can be met by a reversed edge of the second pass (edges it appends run
  // downwards). Grouped by their lower vertex and sorted by (upper vertex, index) within a group,
  // the edges of one key form a run, and since every search takes the first free one, the taken
  // ones are always a prefix of their run.
  const size_t firstPass = mesh.edges.size();
  std::vector<uint32_t> groupStart(static_cast<size_t>(vertexTotal) + 1, 0);
  for (size_t e = 0; e < firstPass; ++e) ++groupStart[mesh.edges[e].a + 1];
  for (int v = 0; v < vertexTotal; ++v) groupStart[v + 1] += groupStart[v];
  auto entry = [](uint32_t b, size_t edge) {  // sorts by b, then by edge index
    return (static_cast<uint64_t>(b) << 32) | static_cast<uint32_t>(edge);
  };
  std::vector<uint64_t> sorted;
  reserveFresh(sorted, firstPass);
  sorted.resize(firstPass);
  {
    std::vector<uint32_t> fill(groupStart.begin(), groupStart.end() - 1);
    for (size_t e = 0; e < firstPass; ++e)
      sorted[fill[mesh.edges[e].a]++] = entry(mesh.edges[e].b, e);
  }
  for (int v = 0; v < vertexTotal; ++v)
    std::sort(sorted.begin() + groupStart[v], sorted.begin() + groupStart[v + 1]);
  std::vector<uint32_t> taken;  // per run, at the run's first slot
  // Thousands of triangles on one edge would write millions of lines: the first ones are
  // logged, then one line with the total.
  int64_t overShared = 0;
  reserveFresh(taken, firstPass);
  taken.assign(firstPass, 0);

  for (int t = 0; t < triangleTotal; ++t) {
    const Triangle& tri = mesh.triangles[t];
    if (!usable(tri)) continue;
    for (int e = 0; e < 3; ++e) {
      const int p = tri.corner[e], q = tri.corner[(e + 1) % 3];
      if (p <= q) continue;
      const auto group = sorted.begin() + groupStart[q];
      const auto groupEnd = sorted.begin() + groupStart[q + 1];
      const auto run = std::lower_bound(group, groupEnd, entry(p, 0));
      if (run != groupEnd && static_cast<int>(*run >> 32) == p) {
        const size_t start = run - sorted.begin();
        const size_t end = std::lower_bound(run, groupEnd, entry(static_cast<uint32_t>(p) + 1, 0)) - sorted.begin();
        uint32_t& used = taken[start];
        for (uint32_t s = 0; s < used; ++s) {
          if (overShared++ < kOverSharedLinesLogged)
            log.format(
                "geometryanalyzer: edge with more than two tris: meshnumber, v1, v2, tri: %i %i "
                "%i %i\n",
                meshIndex, p, q, t);
        }
        if (start + used < end) {
          mesh.edges[static_cast<uint32_t>(sorted[start + used])].triangle1 = t;
          ++used;
          continue;
        }
      }
      mesh.edges.push_back({p, q, t, -1});
    }
  }
  if (overShared > kOverSharedLinesLogged)
    log.format(
        "geometryanalyzer: mesh %i: %lli edge matches with more than two tris in all, the first "
        "%i logged\n",
        meshIndex, static_cast<long long>(overShared), static_cast<int>(kOverSharedLinesLogged));
  mesh.indexEdgeFaces();
}

}  // namespace dravik
