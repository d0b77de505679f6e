// Build-time generator of the engine's screen data: the built-in 40 x 40
// and 60 x 60 clustered-dot sets and the 58 "DAT" resource screens.
// Deterministic: own PRNG, integer rounding, the same bytes everywhere.
//
// usage: screengen <output folder>
// writes builtin.bin, resources.bin and screendata.cpp (which embeds both
// with .incbin and lists the resources).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// splitmix64: fixed sequence on every platform.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

int Mod(int v, int n) { return ((v % n) + n) % n; }

struct Vec {
  int x, y;
};

// Target tone response: share (per mille) of entries at or below v.
int TargetShare(double v) {
  static const double kV[] = {0, 8, 16, 32, 64, 96, 128, 160, 192, 224, 240, 255};
  static const double kS[] = {0, 49, 92, 182, 350, 503, 641, 761, 862, 943, 974, 1000};
  for (int i = 1; i < 12; ++i)
    if (v <= kV[i]) return static_cast<int>(kS[i - 1] + (kS[i] - kS[i - 1]) * (v - kV[i - 1]) / (kV[i] - kV[i - 1]));
  return 1000;
}
// Threshold whose share first reaches `q` (0..1).
int ThresholdAt(double q) {
  for (int v = 0; v <= 255; ++v)
    if (TargetShare(v) >= q * 1000.0) return v;
  return 255;
}

// ---------------------------------------------------------------------------
// Clustered-dot screen of a square tile: dots on a lattice, each dot of
// `levels` entries grown in a fixed order; dots fall into groups that take
// each level's band in a fixed order (or, with no groups, a random order).

struct DotScreen {
  int n;                    // tile side
  int levels;               // entries per dot
  std::vector<Vec> shape;   // offset of each level from the dot's centre
  Vec origin;               // centre of the dot holding the lowest threshold
  Vec u, v;                 // lattice steps
  std::vector<int> bandLo, bandHi;
  int lowest, highest;      // extreme thresholds
  // Output: threshold, dot and level per position.
  std::vector<int> value, dot, level;
  std::vector<Vec> dotAB;   // lattice coordinates of each dot from the origin
  // Grouped screens: cell (level * groups + place in the band) per position.
  std::vector<int> cell;
  int groups = 0;
  int reversedLevel = -1;
};

// True when, at every level but the reversed one, the groups' mean
// thresholds rise in band order.
bool GroupsInOrder(const DotScreen& s) {
  if (s.groups == 0) return true;
  std::vector<double> sum(s.levels * s.groups), count(s.levels * s.groups);
  for (size_t i = 0; i < s.value.size(); ++i) {
    sum[s.cell[i]] += s.value[i];
    count[s.cell[i]] += 1;
  }
  for (int l = 0; l < s.levels; ++l) {
    if (l == s.reversedLevel) continue;
    for (int r = 1; r < s.groups; ++r) {
      const int c = l * s.groups + r;
      if (sum[c] * count[c - 1] < sum[c - 1] * count[c]) return false;
    }
  }
  return true;
}

void LayOut(DotScreen& s) {
  const int n = s.n;
  s.dot.assign(n * n, -1);
  s.level.assign(n * n, -1);
  s.value.assign(n * n, -1);
  std::vector<int> seen(n * n, -1);
  for (int a = 0; a < 2 * n; ++a)
    for (int b = 0; b < 2 * n; ++b) {
      const int cx = Mod(s.origin.x + a * s.u.x + b * s.v.x, n), cy = Mod(s.origin.y + a * s.u.y + b * s.v.y, n);
      if (seen[cy * n + cx] >= 0) continue;
      const int d = static_cast<int>(s.dotAB.size());
      seen[cy * n + cx] = d;
      s.dotAB.push_back({a, b});
      for (int l = 0; l < s.levels; ++l) {
        const int x = Mod(cx + s.shape[l].x, n), y = Mod(cy + s.shape[l].y, n);
        if (s.dot[y * n + x] >= 0) {
          std::fprintf(stderr, "screengen: dots overlap\n");
          std::exit(1);
        }
        s.dot[y * n + x] = d;
        s.level[y * n + x] = l;
      }
    }
  for (int i = 0; i < n * n; ++i)
    if (s.dot[i] < 0) {
      std::fprintf(stderr, "screengen: dots leave a gap\n");
      std::exit(1);
    }
}

// Keeps thresholds rising strictly within each dot, moving only entries
// that are not fixed.
void RiseWithinDots(DotScreen& s, const std::vector<bool>& fixed) {
  const int n = s.n;
  const int dots = static_cast<int>(s.dotAB.size());
  std::vector<std::vector<int>> at(dots, std::vector<int>(s.levels));
  for (int i = 0; i < n * n; ++i) at[s.dot[i]][s.level[i]] = i;
  for (int d = 0; d < dots; ++d)
    for (int l = 1; l < s.levels; ++l) {
      int& lo = s.value[at[d][l - 1]];
      int& hi = s.value[at[d][l]];
      if (hi > lo) continue;
      if (!fixed[at[d][l]])
        hi = lo + 1;
      else if (!fixed[at[d][l - 1]])
        lo = hi - 1;
    }
}

// Fills a screen whose dots fall into groups. `group` gives each dot's
// group, `rank` each group's place in the band of every level but
// `reversedLevel`, where the order is reversed. `given` holds -1 where the
// value is free. Entries of one cell (level, group) stay within 2 of each
// other; the free ones sit on the target tone response.
void FillGrouped(DotScreen& s, const std::vector<int>& group, const std::vector<int>& rank, int groups,
                 int reversedLevel, const std::vector<int>& given) {
  const int n = s.n;
  const int total = n * n;
  const int perCell = total / (s.levels * groups);
  // Given values per cell.
  std::vector<std::vector<int>> known(s.levels * groups);
  auto cellOf = [&](int i) {
    int r = rank[group[s.dot[i]]];
    if (s.level[i] == reversedLevel) r = groups - 1 - r;
    return s.level[i] * groups + r;
  };
  for (int i = 0; i < total; ++i)
    if (given[i] >= 0) known[cellOf(i)].push_back(given[i]);
  s.cell.resize(total);
  for (int i = 0; i < total; ++i) s.cell[i] = cellOf(i);
  s.groups = groups;
  s.reversedLevel = reversedLevel;
  std::vector<int> base(s.levels * groups);
  for (int c = 0; c < s.levels * groups; ++c) {
    const int l = c / groups;
    if (!known[c].empty()) {
      auto k = known[c];
      std::sort(k.begin(), k.end());
      base[c] = k[k.size() / 2];
    } else {
      const double q = (c * perCell + perCell / 2.0) / total;
      base[c] = std::clamp(ThresholdAt(q), s.bandLo[l], s.bandHi[l]);
    }
  }
  // Keep each level's free cells between their known neighbours.
  for (int l = 0; l < s.levels; ++l) {
    for (int r = 1; r < groups; ++r) {
      const int c = l * groups + r;
      if (known[c].empty()) base[c] = std::max(base[c], base[c - 1]);
    }
    for (int r = groups - 2; r >= 0; --r) {
      const int c = l * groups + r;
      if (known[c].empty()) base[c] = std::min(base[c], base[c + 1]);
    }
  }
  s.value = given;
  std::vector<int> jitterIndex(s.levels * groups);
  for (int i = 0; i < total; ++i) {
    if (given[i] >= 0) continue;
    const int c = cellOf(i);
    int lo = s.bandLo[s.level[i]], hi = s.bandHi[s.level[i]];
    for (int k : known[c]) {
      lo = std::max(lo, k - 2);
      hi = std::min(hi, k + 2);
    }
    int v = base[c];
    if (c == 0) {
      v = s.lowest;
    } else if (c == s.levels * groups - 1) {
      v = s.highest;
    } else {
      // Balanced over a cell's ten entries.
      static const int kJitter[10] = {0, 1, -1, 1, -1, 0, 1, -1, 0, 0};
      v += kJitter[jitterIndex[c]++ % 10];
      lo = std::max(lo, s.lowest + 1);
      hi = std::min(hi, s.highest - 1);
    }
    s.value[i] = std::clamp(v, std::min(lo, hi), std::max(lo, hi));
  }
  std::vector<bool> fixed(total);
  for (int i = 0; i < total; ++i) fixed[i] = given[i] >= 0;
  RiseWithinDots(s, fixed);
  for (int& v : s.value) v = std::clamp(v, s.lowest, s.highest);
}


// Entries that sit on each other's place in another copy of the pattern
// (translate classes), and how far apart their values may be.
struct Closeness {
  std::vector<int> cls;  // class per position
  int spread;
};

// Moves free entries so that exactly `count` entries hold `extreme`
// (lowest at level 0, highest at the top level).
void SetExtremeCount(DotScreen& s, const std::vector<bool>& fixed, bool low, int count) {
  const int n = s.n, top = s.levels - 1;
  const int extreme = low ? s.lowest : s.highest;
  std::vector<int> cand;
  int have = 0;
  for (int i = 0; i < n * n; ++i) {
    if (s.value[i] == extreme) ++have;
    if (!fixed[i] && s.level[i] == (low ? 0 : top)) cand.push_back(i);
  }
  // Nearest to the extreme first.
  std::stable_sort(cand.begin(), cand.end(), [&](int a, int b) {
    return low ? s.value[a] < s.value[b] : s.value[a] > s.value[b];
  });
  for (int i : cand) {
    if (have < count && s.value[i] != extreme) {
      s.value[i] = extreme;
      ++have;
    }
  }
  for (auto it = cand.rbegin(); it != cand.rend() && have > count; ++it)
    if (s.value[*it] == extreme) {
      s.value[*it] = low ? extreme + 1 : extreme - 1;
      --have;
    }
}

// Merges rarely used values into a neighbouring used value until at most
// `distinct` values remain, keeping bands, rise within dots, closeness and
// (when `mirror` is given) nearness to the mirrored values.
void ReduceDistinct(DotScreen& s, const std::vector<bool>& fixed, int distinct, const Closeness& close,
                    const std::vector<int>* mirror, int mirrorSpread) {
  const int n = s.n;
  const int dots = static_cast<int>(s.dotAB.size());
  std::vector<std::vector<int>> at(dots, std::vector<int>(s.levels));
  for (int i = 0; i < n * n; ++i) at[s.dot[i]][s.level[i]] = i;
  std::vector<std::vector<int>> members(*std::max_element(close.cls.begin(), close.cls.end()) + 1);
  for (int i = 0; i < n * n; ++i) members[close.cls[i]].push_back(i);
  auto used = [&] {
    std::vector<int> c(256);
    for (int v : s.value) ++c[v];
    return c;
  };
  for (;;) {
    auto count = used();
    int have = 0;
    for (int c : count) have += c > 0;
    if (have <= distinct) return;
    std::vector<int> order;
    for (int v = s.lowest + 1; v < s.highest; ++v)
      if (count[v] > 0) order.push_back(v);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return count[a] < count[b]; });
    bool merged = false;
    for (int w : order) {
      for (int d : {-1, 1}) {
        const int to = w + d;
        if (to <= s.lowest || to >= s.highest || count[to] == 0) continue;
        auto saved = s.value;
        bool ok = true;
        for (int i = 0; i < n * n && ok; ++i) {
          if (s.value[i] != w) continue;
          if (fixed[i]) ok = false;
          s.value[i] = to;
        }
        for (int i = 0; i < n * n && ok; ++i) {
          if (saved[i] != w) continue;
          const int l = s.level[i];
          if (to < s.bandLo[l] || to > s.bandHi[l]) ok = false;
          if (l > 0 && s.value[at[s.dot[i]][l - 1]] >= to) ok = false;
          if (l + 1 < s.levels && s.value[at[s.dot[i]][l + 1]] <= to) ok = false;
          if (mirror && std::abs((*mirror)[(i % n) * n + i / n] - to) > mirrorSpread) ok = false;
          int lo = 255, hi = 0;
          for (int j : members[close.cls[i]]) {
            lo = std::min(lo, s.value[j]);
            hi = std::max(hi, s.value[j]);
          }
          if (hi - lo > close.spread) ok = false;
        }
        if (ok && !GroupsInOrder(s)) ok = false;
        if (ok) {
          merged = true;
          break;
        }
        s.value = saved;
      }
      if (merged) break;
    }
    if (!merged) return;
  }
}

// The channel-0 dot cell of the built-in cells: offset of each level 0..19
// from the level-0 entry.
std::vector<Vec> Cell20() {
  static const int kCell[6][5] = {{-1, -1, 13, 15, -1}, {18, 7, 3, 5, 9},     {11, 2, 0, 1, 12},
                                  {-1, 6, 4, 8, 17},    {-1, 16, 14, 10, -1}, {-1, 19, -1, -1, -1}};
  std::vector<Vec> off(20);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x)
      if (kCell[y][x] >= 0) off[kCell[y][x]] = {x - 2, y - 2};
  return off;
}

std::vector<int> ParseRow(const char* text) {
  std::vector<int> v;
  char* end = nullptr;
  for (const char* p = text;; p = end) {
    long x = std::strtol(p, &end, 10);
    if (end == p) break;
    v.push_back(static_cast<int>(x));
  }
  return v;
}

std::vector<int> Given(int n, const std::vector<std::pair<int, const char*>>& rows) {
  std::vector<int> g(n * n, -1);
  for (auto& [y, text] : rows) {
    auto v = ParseRow(text);
    if (static_cast<int>(v.size()) != n) {
      std::fprintf(stderr, "screengen: row %d has %zu entries\n", y, v.size());
      std::exit(1);
    }
    for (int x = 0; x < n; ++x) g[y * n + x] = v[x];
  }
  return g;
}

// Group (a mod 2, (b - a) mod 4) of each dot, as an index 0..7.
std::vector<int> Groups40(const DotScreen& s) {
  std::vector<int> g;
  for (Vec ab : s.dotAB) g.push_back(Mod(ab.x, 2) * 4 + Mod(ab.y - ab.x, 4));
  return g;
}
std::vector<int> RankOf(const std::vector<std::pair<int, int>>& order) {
  std::vector<int> rank(8);
  for (int i = 0; i < 8; ++i) rank[order[i].first * 4 + order[i].second] = i;
  return rank;
}

const std::vector<int> kBand40Lo = {1, 9, 18, 27, 36, 45, 55, 65, 75, 85, 96, 108, 119, 131, 144, 158, 172, 189, 207, 230};
const std::vector<int> kBand40Hi = {9, 17, 27, 36, 45, 54, 64, 75, 84, 95, 107, 118, 130, 143, 157, 172, 187, 206, 228, 255};

DotScreen Screen40(int channel, const std::vector<int>& given) {
  DotScreen s;
  s.n = 40;
  s.levels = 20;
  const auto cell = Cell20();
  for (Vec o : cell) {
    if (channel == 0) s.shape.push_back({-o.y, o.x});
    if (channel == 1) s.shape.push_back({o.x, o.y});
    if (channel == 2) s.shape.push_back({o.x, -o.y});
  }
  s.origin = channel == 1 ? Vec{12, 1} : Vec{0, 0};
  s.u = channel == 2 ? Vec{4, 2} : Vec{4, -2};
  s.v = channel == 2 ? Vec{-2, 4} : Vec{2, 4};
  s.bandLo = kBand40Lo;
  s.bandHi = kBand40Hi;
  if (channel == 1)
    for (size_t l = 0; l < 20; ++l) {
      s.bandLo[l] = std::max(0, s.bandLo[l] - 1);
      s.bandHi[l] = s.bandHi[l] - 1;
    }
  s.lowest = channel == 1 ? 0 : 1;
  s.highest = channel == 1 ? 254 : 255;
  LayOut(s);
  static const std::vector<std::pair<int, int>> kOrder[3] = {
      {{0, 0}, {0, 2}, {1, 0}, {1, 2}, {1, 3}, {1, 1}, {0, 1}, {0, 3}},
      {{0, 0}, {0, 2}, {1, 2}, {1, 0}, {0, 3}, {0, 1}, {1, 3}, {1, 1}},
      {{0, 0}, {0, 2}, {1, 0}, {1, 2}, {0, 1}, {0, 3}, {1, 3}, {1, 1}}};
  FillGrouped(s, Groups40(s), RankOf(kOrder[channel]), 8, 9, given);
  return s;
}

// Transposed copy of a screen's values with `given` laid over it; the
// layout of `shape` is the transposed one.
void TakeTransposed(DotScreen& s, const DotScreen& from, const std::vector<int>& given) {
  const int n = s.n;
  std::vector<bool> fixed(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int i = y * n + x;
      fixed[i] = given[i] >= 0;
      s.value[i] = fixed[i] ? given[i] : from.value[x * n + y];
    }
  RiseWithinDots(s, fixed);
  for (int& v : s.value) v = std::clamp(v, s.lowest, s.highest);
}


// `given` with the mirrored rows of another channel laid in where it has
// no value of its own.
std::vector<int> WithMirrored(const std::vector<int>& given, const std::vector<int>& other, int n) {
  auto out = given;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (out[y * n + x] < 0) out[y * n + x] = other[x * n + y];
  return out;
}

// Classes of positions that a translation by multiples of `step` carries
// into each other.
Closeness Translates(const DotScreen& s, Vec step, int spread) {
  const int n = s.n;
  Closeness c{std::vector<int>(n * n, -1), spread};
  int next = 0;
  for (int i = 0; i < n * n; ++i) {
    if (c.cls[i] >= 0) continue;
    int x = i % n, y = i / n;
    for (int k = 0; k < n; ++k) {
      c.cls[y * n + x] = next;
      x = Mod(x + step.x, n);
      y = Mod(y + step.y, n);
    }
    ++next;
  }
  return c;
}

// Classes of the copies of a t x t tile.
Closeness TileCopies(int n, int t, int spread) {
  Closeness c{std::vector<int>(n * n), spread};
  for (int i = 0; i < n * n; ++i) c.cls[i] = (i / n % t) * t + i % n % t;
  return c;
}


// Nudges free entries by one level until the groups' means are in order,
// keeping bands, rise within dots, closeness and mirror nearness.
void OrderGroups(DotScreen& s, const std::vector<bool>& fixed, const Closeness& close, const std::vector<int>* mirror,
                 int mirrorSpread) {
  if (s.groups == 0) return;
  const int n = s.n;
  const int dots = static_cast<int>(s.dotAB.size());
  std::vector<std::vector<int>> at(dots, std::vector<int>(s.levels));
  for (int i = 0; i < n * n; ++i) at[s.dot[i]][s.level[i]] = i;
  std::vector<std::vector<int>> members(n * n);
  for (int i = 0; i < n * n; ++i) members[close.cls[i]].push_back(i);
  auto canSet = [&](int i, int to) {
    const int l = s.level[i];
    if (fixed[i] || to <= s.lowest || to >= s.highest || to < s.bandLo[l] || to > s.bandHi[l]) return false;
    if (l > 0 && s.value[at[s.dot[i]][l - 1]] >= to) return false;
    if (l + 1 < s.levels && s.value[at[s.dot[i]][l + 1]] <= to) return false;
    if (mirror && std::abs((*mirror)[(i % n) * n + i / n] - to) > mirrorSpread) return false;
    for (int j : members[close.cls[i]])
      if (j != i && std::abs(s.value[j] - to) > close.spread) return false;
    return true;
  };
  for (int step = 0; step < 20000 && !GroupsInOrder(s); ++step) {
    std::vector<double> sum(s.levels * s.groups), count(s.levels * s.groups);
    for (int i = 0; i < n * n; ++i) {
      sum[s.cell[i]] += s.value[i];
      count[s.cell[i]] += 1;
    }
    int bad = -1;
    for (int l = 0; l < s.levels && bad < 0; ++l) {
      if (l == s.reversedLevel) continue;
      for (int r = 1; r < s.groups && bad < 0; ++r) {
        const int c = l * s.groups + r;
        if (sum[c] * count[c - 1] < sum[c - 1] * count[c]) bad = c;
      }
    }
    bool moved = false;
    for (int i = 0; i < n * n && !moved; ++i)
      if (s.cell[i] == bad && canSet(i, s.value[i] + 1)) s.value[i] += 1, moved = true;
    for (int i = 0; i < n * n && !moved; ++i)
      if (s.cell[i] == bad - 1 && canSet(i, s.value[i] - 1)) s.value[i] -= 1, moved = true;
    if (!moved) return;
  }
}

void Finish(DotScreen& s, const std::vector<int>& given, int lowCount, int highCount, int distinct,
            const Closeness& close, const std::vector<int>* mirror, int mirrorSpread) {
  std::vector<bool> fixed(given.size());
  for (size_t i = 0; i < given.size(); ++i) fixed[i] = given[i] >= 0;
  OrderGroups(s, fixed, close, mirror, mirrorSpread);
  SetExtremeCount(s, fixed, true, lowCount);
  SetExtremeCount(s, fixed, false, highCount);
  ReduceDistinct(s, fixed, distinct, close, mirror, mirrorSpread);
}

std::vector<std::vector<uint8_t>> Builtin40() {
  const auto g0 = Given(40, {{0, "1 28 131 198 125 88 110 213 157 44 9 36 142 197 123 91 114 218 146 38 2 28 134 201 "
                                 "127 90 112 217 155 44 8 34 142 194 122 92 115 221 144 36"},
                             {1, "9 46 159 238 176 58 20 68 106 84 17 54 171 245 181 60 23 70 97 76 11 47 160 239 179 "
                                 "59 22 69 105 83 17 53 170 250 183 62 24 72 97 75"}});
  const auto g1 = Given(40, {{0, "221 71 32 51 89 59 39 78 195 243 207 64 26 45 93 61 43 82 202 233 217 69 31 49 87 "
                                 "57 37 76 192 249 209 65 27 46 94 63 43 83 204 230"},
                             {1, "114 23 5 14 126 178 149 100 141 170 107 18 0 8 118 184 153 103 135 163 113 21 4 13 "
                                 "125 175 147 98 141 168 108 18 1 10 120 185 155 105 133 162"},
                             {38, "35 74 189 251 216 68 30 49 89 59 40 80 196 238 223 71 33 53 87 55 37 76 191 254 211 "
                                  "67 29 47 91 60 41 81 200 239 226 73 35 53 85 54"},
                             {39, "144 95 138 167 111 21 3 12 123 181 150 101 130 158 115 24 6 16 127 175 145 96 136 "
                                  "165 110 20 2 10 121 182 152 102 133 159 117 25 7 16 128 172"}});
  const auto g2 = Given(40, {{0, "1 10 119 185 155 105 137 163 114 23 6 14 126 176 147 100 141 169 109 19 2 11 121 187 "
                                 "157 106 135 162 116 24 6 15 127 178 149 101 143 171 108 19"},
                             {1, "28 46 94 62 43 83 204 234 218 70 32 50 88 58 38 77 193 250 210 67 28 47 95 64 44 84 "
                                 "206 230 221 72 34 52 90 59 40 79 196 244 209 66"}});
  DotScreen s0 = Screen40(0, WithMirrored(g0, g2, 40));
  DotScreen s1 = Screen40(1, g1);
  DotScreen s2 = Screen40(2, std::vector<int>(1600, -1));
  TakeTransposed(s2, s0, g2);
  Finish(s0, WithMirrored(g0, g2, 40), 10, 10, 230, Translates(s0, {12, 4}, 2), nullptr, 0);
  Finish(s1, g1, 10, 10, 228, Translates(s1, {12, 4}, 2), nullptr, 0);
  Finish(s2, g2, 10, 10, 229, Translates(s2, {-12, 4}, 2), &s0.value, 2);
  std::vector<std::vector<uint8_t>> out(3, std::vector<uint8_t>(1600));
  for (int i = 0; i < 1600; ++i) {
    out[0][i] = static_cast<uint8_t>(s0.value[i]);
    out[2][i] = static_cast<uint8_t>(s2.value[i]);
  }
  // Channel 1 is stored as S1: its row (y + 2) mod 40 is row y handed out.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) out[1][Mod(y + 2, 40) * 40 + x] = static_cast<uint8_t>(s1.value[y * 40 + x]);
  return out;
}

// ---------------------------------------------------------------------------
// 60 x 60: 360 dots of 10 entries, close to a 3 x 3 repetition of a 20 x 20
// tile; the dots of a level take its band in a random order.

const std::vector<int> kBand60Lo = {1, 17, 36, 54, 75, 96, 119, 143, 172, 206};
const std::vector<int> kBand60Hi = {18, 36, 55, 74, 95, 118, 143, 172, 205, 255};

DotScreen Screen60(int channel, const std::vector<int>& given, uint64_t seed) {
  static const Vec kShape[10] = {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, -1}, {-1, 1}, {1, -1}, {2, 1}};
  DotScreen s;
  s.n = 60;
  s.levels = 10;
  for (Vec o : kShape) {
    if (channel == 0) s.shape.push_back(o);
    if (channel == 1) s.shape.push_back({o.y, -o.x});
    if (channel == 2) s.shape.push_back({o.y, o.x});
  }
  s.origin = channel == 1 ? Vec{1, 2} : Vec{0, 0};
  s.u = channel == 2 ? Vec{-1, 3} : Vec{1, 3};
  s.v = channel == 2 ? Vec{3, 1} : Vec{3, -1};
  s.bandLo = kBand60Lo;
  s.bandHi = kBand60Hi;
  s.lowest = 1;
  s.highest = channel == 0 ? 255 : 254;
  LayOut(s);
  // Tile values from the given rows (median over the three copies) or the
  // tone response, then copies within one level of the tile.
  Rng rng{seed};
  const int t = 20;
  std::vector<int> tile(t * t, -1);
  for (int y = 0; y < t; ++y)
    for (int x = 0; x < t; ++x) {
      std::vector<int> k;
      for (int cy = 0; cy < 3; ++cy)
        for (int cx = 0; cx < 3; ++cx)
          if (given[(y + cy * t) * 60 + x + cx * t] >= 0) k.push_back(given[(y + cy * t) * 60 + x + cx * t]);
      if (!k.empty()) {
        std::sort(k.begin(), k.end());
        tile[y * t + x] = k[k.size() / 2];
      }
    }
  // Free tile entries per level, in a random order across the level's
  // quantiles.
  for (int l = 0; l < 10; ++l) {
    std::vector<int> free;
    for (int y = 0; y < t; ++y)
      for (int x = 0; x < t; ++x)
        if (s.level[y * 60 + x] == l && tile[y * t + x] < 0) free.push_back(y * t + x);
    for (size_t i = free.size(); i > 1; --i) std::swap(free[i - 1], free[rng.Below(static_cast<int>(i))]);
    for (size_t i = 0; i < free.size(); ++i) {
      const double q = (l + (i + 0.5) / free.size()) / 10.0;
      tile[free[i]] = std::clamp(ThresholdAt(q), s.bandLo[l], s.bandHi[l]);
    }
  }
  std::vector<bool> fixed(3600);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const int i = y * 60 + x;
      fixed[i] = given[i] >= 0;
      int v = tile[(y % t) * t + x % t];
      if (x >= t || y >= t) v += rng.Below(3) - 1;
      s.value[i] = fixed[i] ? given[i] : std::clamp(v, s.bandLo[s.level[i]], s.bandHi[s.level[i]]);
    }
  RiseWithinDots(s, fixed);
  for (int& v : s.value) v = std::clamp(v, s.lowest, s.highest);
  return s;
}

std::vector<std::vector<uint8_t>> Builtin60() {
  const auto g0 = Given(
      60, {{0, "2 57 159 28 108 255 140 53 202 83 8 63 166 32 113 239 137 48 195 75 1 56 161 28 109 254 141 54 203 84 7 "
               "64 167 33 114 238 136 49 194 76 2 56 159 28 108 255 142 53 202 83 8 63 166 32 115 239 136 48 195 75"},
           {1, "19 96 220 127 40 181 95 17 72 157 26 104 212 122 39 178 88 13 69 144 18 97 220 126 41 182 94 15 73 156 "
               "26 105 214 123 40 177 89 12 68 145 19 96 219 125 42 183 95 17 74 157 26 104 214 122 39 178 88 13 69 144"}});
  const auto g1 = Given(
      60, {{0, "76 145 245 185 63 106 47 11 28 124 80 152 236 177 58 100 53 17 34 120 75 143 246 184 62 106 46 10 27 "
               "125 81 151 237 178 58 99 54 17 35 121 76 145 247 185 63 106 47 11 28 126 80 152 236 177 59 100 53 17 34 "
               "120"},
           {1, "195 68 110 44 8 25 131 86 158 218 199 71 114 38 4 21 142 95 170 207 195 67 111 44 8 26 132 86 157 219 "
               "200 70 113 39 3 21 141 94 171 206 195 68 113 44 8 25 133 86 158 218 199 71 114 39 4 21 142 95 170 207"}});
  const auto g2 = Given(
      60, {{0, "1 19 138 93 166 212 190 67 109 41 7 22 136 89 160 224 204 74 117 37 1 18 139 92 165 213 189 66 108 42 6 "
               "23 135 89 161 225 203 73 117 36 1 19 138 92 166 214 190 65 109 41 5 22 134 89 162 224 202 74 118 37"},
           {1, "55 96 51 14 32 122 79 148 252 180 60 103 49 12 30 128 83 157 231 173 56 97 52 15 32 123 78 147 253 181 "
               "61 104 48 13 30 129 84 156 230 174 57 96 51 14 32 122 79 148 252 180 60 103 48 12 31 128 83 155 231 "
               "173"}});
  DotScreen s0 = Screen60(0, WithMirrored(g0, g2, 60), 60);
  auto g1c = g1;
  g1c[3 * 60 + 8] = 1;  // the lowest threshold's dot
  DotScreen s1 = Screen60(1, g1c, 61);
  DotScreen s2 = Screen60(2, std::vector<int>(3600, -1), 62);
  TakeTransposed(s2, s0, g2);
  Finish(s0, WithMirrored(g0, g2, 60), 19, 11, 239, TileCopies(60, 20, 4), nullptr, 0);
  Finish(s1, g1c, 18, 27, 239, TileCopies(60, 20, 4), nullptr, 0);
  Finish(s2, g2, 25, 25, 238, TileCopies(60, 20, 4), &s0.value, 4);
  std::vector<std::vector<uint8_t>> out(3, std::vector<uint8_t>(3600));
  for (int i = 0; i < 3600; ++i) {
    out[0][i] = static_cast<uint8_t>(s0.value[i]);
    out[1][i] = static_cast<uint8_t>(s1.value[i]);
    out[2][i] = static_cast<uint8_t>(s2.value[i]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Resource screens.

struct Resource {
  int id;
  int n;
};
const Resource kResources[] = {
    {1008, 200}, {1009, 200}, {1010, 200}, {1013, 208}, {1014, 208}, {1015, 348}, {1016, 348}, {1017, 348},
    {1018, 348}, {1019, 200}, {1022, 200}, {1023, 200}, {1024, 200}, {1025, 208}, {1026, 208}, {1027, 348},
    {1028, 348}, {1029, 348}, {1030, 348}, {1031, 204}, {1032, 204}, {1033, 260}, {1034, 204}, {1035, 52},
    {1036, 204}, {1037, 52},  {1038, 260}, {1039, 260}, {1040, 40},  {1041, 40},  {1042, 52},  {1043, 40},
    {1044, 40},  {1045, 52},  {1049, 240}, {1050, 240}, {1051, 208}, {1052, 208}, {1053, 280}, {1054, 280},
    {1055, 52},  {1056, 52},  {1057, 280}, {1058, 280}, {1060, 80},  {1061, 68},  {1063, 136}, {1064, 68},
    {1065, 240}, {1066, 120}, {1067, 120}, {1068, 52},  {1069, 16},  {1070, 24},  {1071, 24},  {1072, 16},
    {1073, 16},  {1074, 16}};

// Levels lo..255 in `distinct` evenly spaced steps, given to the entries in
// the order of `key` (ties broken by position).
std::vector<uint8_t> Quantise(const std::vector<double>& key, int lo, int distinct) {
  const int count = static_cast<int>(key.size());
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key[a] < key[b]; });
  std::vector<uint8_t> out(count);
  for (int r = 0; r < count; ++r) {
    const int step = static_cast<int>(int64_t{r} * distinct / count);
    out[order[r]] = static_cast<uint8_t>(lo + (step * (255 - lo) + (distinct - 1) / 2) / (distinct - 1));
  }
  return out;
}

// A clustered-dot screen: a round spot function on a turned lattice with a
// little noise to order equal spots.
std::vector<uint8_t> SpotScreen(int n, int id, int lo, int distinct) {
  Rng rng{static_cast<uint64_t>(id) * 7919u};
  const int periods = 4 + id % 7;  // whole periods across the tile: seamless
  const int turn = id % 3;         // 0, 1 or 2 periods of shear
  std::vector<double> key(n * n);
  const double pi = 3.14159265358979323846;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double a = 2 * pi * (periods * x + turn * y) / n;
      const double b = 2 * pi * (periods * y - turn * x) / n;
      key[y * n + x] = -(std::cos(a) + std::cos(b)) + (rng.Next() % 1000) * 1e-6;
    }
  return Quantise(key, lo, distinct);
}

// The three selected screens: dispersed-dot on an 8 x 8 period. Row 0 of
// the period is given; rows 1..7 follow the transposed 8 x 8 Bayer order
// (variant per screen) spread over lo..255; the other three quarters repeat
// the first within a few levels.
std::vector<uint8_t> DispersedScreen(int id, const char* firstRow, int lo) {
  static const int kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  const auto row = ParseRow(firstRow);
  const int shift = id - 1072;  // variant: columns turned by 0, 1 or 2
  std::vector<double> key;
  for (int r = 1; r < 8; ++r)
    for (int c = 0; c < 8; ++c) key.push_back(kBayer8[(c + shift) % 8][r]);
  const auto rest = Quantise(key, lo, 56);
  int base[8][8];
  for (int c = 0; c < 8; ++c) base[0][c] = row[c];
  for (int r = 1; r < 8; ++r)
    for (int c = 0; c < 8; ++c) base[r][c] = rest[(r - 1) * 8 + c];
  Rng rng{static_cast<uint64_t>(id)};
  std::vector<uint8_t> out(256);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      int v = base[r % 8][c % 8];
      if (r == 0)
        v = row[c];
      else if (r >= 8 || c >= 8)
        v += rng.Below(5) - 2;
      out[r * 16 + c] = static_cast<uint8_t>(std::clamp(v, lo, 255));
    }
  return out;
}

std::vector<uint8_t> ResourceScreen(const Resource& res) {
  switch (res.id) {
    case 1072:
      return DispersedScreen(1072, "2 197 49 250 14 210 61 255 2 196 49 250 14 210 61 255", 2);
    case 1073:
      return DispersedScreen(1073, "195 64 249 112 204 71 254 124 198 65 250 114 206 74 255 126", 1);
    case 1074:
      return DispersedScreen(1074, "1 162 32 136 8 170 40 130 3 163 34 139 10 172 41 128", 1);
    case 1069:
      return SpotScreen(16, res.id, 1, 140);
    case 1070:
      return SpotScreen(24, res.id, 1, 114);
    case 1071:
      return SpotScreen(24, res.id, 2, 114);
    default:
      return SpotScreen(res.n, res.id, 1, 255 - res.id % 8);
  }
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Escapes a path for a string in assembly inside a C++ string literal.
std::string AsmPath(const std::string& path) {
  std::string out;
  for (char ch : path) {
    if (ch == '\\' || ch == '"') out += "\\\\\\";
    out += ch;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screengen <output folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<uint8_t> builtin;
  for (auto& m : Builtin40()) builtin.insert(builtin.end(), m.begin(), m.end());
  for (auto& m : Builtin60()) builtin.insert(builtin.end(), m.begin(), m.end());
  std::vector<uint8_t> resources;
  std::string entries;
  for (const Resource& res : kResources) {
    const auto screen = ResourceScreen(res);
    entries += "    {u\"DAT\", " + std::to_string(res.id) + ", 2052, ht_resource_blob + " +
               std::to_string(resources.size()) + ", " + std::to_string(screen.size()) + "},\n";
    resources.insert(resources.end(), screen.begin(), screen.end());
  }
  if (!WriteFile(dir + "/builtin.bin", builtin) || !WriteFile(dir + "/resources.bin", resources)) {
    std::fprintf(stderr, "screengen: cannot write into %s\n", dir.c_str());
    return 1;
  }
  std::string src =
      "// Generated by screengen; do not edit.\n"
      "#include \"halftone/screendata.h\"\n\n"
      "__asm__(\".section .rodata\\n.balign 16\\n"
      ".globl ht_builtin_blob\\n.hidden ht_builtin_blob\\nht_builtin_blob:\\n"
      ".incbin \\\"" + AsmPath(dir + "/builtin.bin") + "\\\"\\n"
      ".globl ht_resource_blob\\n.hidden ht_resource_blob\\nht_resource_blob:\\n"
      ".incbin \\\"" + AsmPath(dir + "/resources.bin") + "\\\"\\n.previous\\n\");\n\n"
      "namespace ht {\n\n"
      "const RESOURCE_ENTRY kScreenResources[] = {\n" + entries + "};\n"
      "const size_t kScreenResourceCount = " + std::to_string(std::size(kResources)) + ";\n\n"
      "}  // namespace ht\n";
  std::ofstream out(dir + "/screendata.cpp");
  out << src;
  return out ? 0 : 1;
}
