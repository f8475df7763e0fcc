// Benchmark instance generator: deterministic for a given family, seed and
// scale, standard library only.
//
//   gen [--seed S] [--scale F] FAMILY OUTPUT
//   gen --version
//
// Families:
//   big            p cnf,  1,000,000 variables, 19,999,999 clauses
//   big-weighted   the clauses of big as p wcnf, weights 1..1000, a top above their sum
//   units          p wcnf, 1,000,000 variables, 5,000,000 clauses, 30% of them
//                  one-literal, weights 1..1,000,000, a top above their sum
//   medium         p cnf,  200,000 variables, 2,000,000 clauses
//   half           p cnf,  200,000 variables, 2,000,000 clauses: half of the
//                  variables left free, and half of the fill on them alone,
//                  so that propagation fixes about half of the variables and
//                  leaves about half of the clauses
// --scale F multiplies the variable and clause counts by F.
//
// Construction. A random assignment is planted and the variables are put in a
// random "forcing order". The first R variables of that order (the roots) get
// one-literal clauses that agree with the assignment; when there are more
// one-literal clauses than roots, the extra ones repeat random roots. Every
// later variable of the order, except the last 0.1% (left free), gets one
// forcing clause: two literals that the assignment makes false, on variables
// earlier in the order (one of them among the 64 just before, so that the
// implications form long chains), and one literal that it makes true, on the
// variable itself (the free ones are the last 0.1%, or the last half for
// the half family). Unit propagation from the roots therefore forces every
// variable but the free ones, always to its planted value. All other clauses
// (the fill) are random three-literal clauses with at least one literal true
// under the planted assignment, so no clause ever becomes a conflict. The
// three kinds are interleaved at random positions, and the literals of each
// clause are shuffled. In the half family, half of the fill clauses have
// their three literals on free variables, which no unit ever reaches, and
// the other half a true literal on a forced one, so that propagation
// satisfies them.
//
// The output goes through one large buffer with hand-written integer
// formatting; the big family is about 480 MB.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bump whenever the files a given seed and scale produce change.
constexpr int generator_version = 1;

// ---------------------------------------------------------------- random

uint64_t splitmix64(uint64_t &state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// xoshiro256**, seeded through splitmix64.
class rng {
public:
  rng(uint64_t seed, uint64_t stream) {
    uint64_t sm = seed * 0x100000001b3ULL ^ (stream + 1) * 0x9e3779b97f4a7c15ULL;
    for (uint64_t &word : s_)
      word = splitmix64(sm);
  }
  uint64_t next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // A number in [0, n), by multiply and shift (the tiny bias does not matter
  // here, and it keeps the stream identical everywhere).
  uint64_t below(uint64_t n) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
  }

private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

template <class T> void shuffle(std::vector<T> &v, rng &r) {
  for (size_t i = v.size(); i > 1; i--) {
    const size_t j = r.below(i);
    T t = v[i - 1];
    v[i - 1] = v[j];
    v[j] = t;
  }
}

// ---------------------------------------------------------------- output

class writer {
public:
  explicit writer(const char *path) : path_(path) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0)
      die("cannot create");
    buf_.resize(capacity + slack);
    p_ = buf_.data();
    end_ = buf_.data() + capacity;
  }
  ~writer() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  // Every line is far shorter than slack, so callers check room once a line.
  void room() {
    if (p_ >= end_)
      flush();
  }
  void put(char c) { *p_++ = c; }
  void put(const char *s) {
    while (*s)
      *p_++ = *s++;
  }
  void put_u64(uint64_t v) {
    static const char pairs[201] = "0001020304050607080910111213141516171819"
                                   "2021222324252627282930313233343536373839"
                                   "4041424344454647484950515253545556575859"
                                   "6061626364656667686970717273747576777879"
                                   "8081828384858687888990919293949596979899";
    char tmp[24];
    char *q = tmp + sizeof tmp;
    while (v >= 100) {
      const unsigned d = static_cast<unsigned>(v % 100) * 2;
      v /= 100;
      *--q = pairs[d + 1];
      *--q = pairs[d];
    }
    if (v >= 10) {
      const unsigned d = static_cast<unsigned>(v) * 2;
      *--q = pairs[d + 1];
      *--q = pairs[d];
    } else {
      *--q = static_cast<char>('0' + v);
    }
    const size_t n = static_cast<size_t>(tmp + sizeof tmp - q);
    std::memcpy(p_, q, n);
    p_ += n;
  }
  void put_lit(int32_t lit) {
    if (lit < 0) {
      *p_++ = '-';
      put_u64(static_cast<uint64_t>(-static_cast<int64_t>(lit)));
    } else {
      put_u64(static_cast<uint64_t>(lit));
    }
  }
  void finish() {
    flush();
    if (::close(fd_) != 0)
      die("cannot close");
    fd_ = -1;
  }

private:
  static constexpr size_t capacity = size_t(16) << 20;
  static constexpr size_t slack = 4096;

  void flush() {
    const char *q = buf_.data();
    while (q < p_) {
      const ssize_t n = ::write(fd_, q, static_cast<size_t>(p_ - q));
      if (n < 0) {
        if (errno == EINTR)
          continue;
        die("cannot write");
      }
      q += n;
    }
    p_ = buf_.data();
  }
  [[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "gen: %s %s: %s\n", what, path_.c_str(), std::strerror(errno));
    std::exit(1);
  }

  std::string path_;
  int fd_ = -1;
  std::vector<char> buf_;
  char *p_ = nullptr;
  char *end_ = nullptr;
};

// ---------------------------------------------------------------- families

struct family {
  const char *name;
  const char *structure; // families with the same structure share their clauses
  int64_t vars;
  int64_t clauses;
  double unit_fraction;
  uint64_t max_weight;    // 0: unweighted
  int64_t free_per_mille; // the variables left free, per thousand
  bool free_fill;         // half of the fill on free variables alone
};

const family families[] = {
    {"big", "big", 1000000, 19999999, 0.01, 0, 1, false},
    {"big-weighted", "big", 1000000, 19999999, 0.01, 1000, 1, false},
    {"units", "units", 1000000, 5000000, 0.30, 1000000, 1, false},
    {"medium", "medium", 200000, 2000000, 0.01, 0, 1, false},
    {"half", "half", 200000, 2000000, 0.01, 0, 500, true},
};

uint64_t name_hash(const char *s) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (; *s; s++)
    h = (h ^ static_cast<unsigned char>(*s)) * 0x100000001b3ULL;
  return h;
}

enum stream_id : uint64_t { structure_stream = 1, clause_stream = 2, weight_stream = 3 };

void generate(const family &fam, uint64_t seed, double scale, const char *path) {
  const int64_t n =
      std::max<int64_t>(16, std::llround(static_cast<double>(fam.vars) * scale));
  const int64_t m =
      std::max<int64_t>(64, std::llround(static_cast<double>(fam.clauses) * scale));
  const int64_t units =
      std::max<int64_t>(2, std::llround(static_cast<double>(m) * fam.unit_fraction));
  const int64_t roots =
      std::max<int64_t>(2, std::min<int64_t>(units, std::llround(0.7 * n)));
  const int64_t free_vars = n * fam.free_per_mille / 1000;
  const int64_t forced = n - free_vars - roots; // variables with a forcing clause
  const int64_t fill = m - units - forced;
  if (forced < 0 || fill < 0) {
    std::fprintf(stderr, "gen: scale %g is too small for family %s\n", scale, fam.name);
    std::exit(2);
  }

  const uint64_t base = seed ^ name_hash(fam.structure);
  rng structure(base, structure_stream);
  rng pick(base, clause_stream);

  // The planted assignment and the forcing order (position -> variable).
  std::vector<uint8_t> value(static_cast<size_t>(n) + 1);
  for (int64_t v = 1; v <= n; v++)
    value[v] = static_cast<uint8_t>(structure.next() >> 63);
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; i++)
    order[i] = static_cast<int32_t>(i + 1);
  shuffle(order, structure);
  // The root of each one-literal clause, in file order.
  std::vector<int32_t> unit_root(static_cast<size_t>(units));
  for (int64_t k = 0; k < units; k++)
    unit_root[k] = static_cast<int32_t>(
        k < roots ? k : static_cast<int64_t>(structure.below(roots)));
  shuffle(unit_root, structure);
  // The forced position of each forcing clause, in file order.
  std::vector<int32_t> forced_pos(static_cast<size_t>(forced));
  for (int64_t k = 0; k < forced; k++)
    forced_pos[k] = static_cast<int32_t>(roots + k);
  shuffle(forced_pos, structure);

  auto true_lit = [&](int32_t v) { return value[v] ? v : -v; };

  uint64_t top = 0;
  if (fam.max_weight != 0) {
    rng w(base ^ name_hash(fam.name), weight_stream);
    uint64_t sum = 0;
    for (int64_t c = 0; c < m; c++)
      sum += w.below(fam.max_weight) + 1;
    top = sum + 1;
  }
  rng weights(base ^ name_hash(fam.name), weight_stream);

  writer out(path);
  out.put("c initPro benchmark family ");
  out.put(fam.name);
  out.put(", seed ");
  out.put_u64(seed);
  out.put(", generator version ");
  out.put_u64(generator_version);
  out.put('\n');
  if (fam.max_weight != 0) {
    out.put("p wcnf ");
    out.put_u64(static_cast<uint64_t>(n));
    out.put(' ');
    out.put_u64(static_cast<uint64_t>(m));
    out.put(' ');
    out.put_u64(top);
  } else {
    out.put("p cnf ");
    out.put_u64(static_cast<uint64_t>(n));
    out.put(' ');
    out.put_u64(static_cast<uint64_t>(m));
  }
  out.put('\n');

  int64_t left_units = units, left_forced = forced, left = m;
  int64_t next_unit = 0, next_forced = 0;
  int32_t lits[3];
  for (; left > 0; left--) {
    out.room();
    if (fam.max_weight != 0) {
      out.put_u64(weights.below(fam.max_weight) + 1);
      out.put(' ');
    }
    const int64_t x = static_cast<int64_t>(pick.below(static_cast<uint64_t>(left)));
    if (x < left_units) {
      left_units--;
      out.put_lit(true_lit(order[unit_root[next_unit++]]));
      out.put(" 0\n");
      continue;
    }
    if (x < left_units + left_forced) {
      left_forced--;
      const int64_t p = forced_pos[next_forced++];
      const int64_t window = std::min<int64_t>(p, 64);
      const int64_t a = p - 1 - static_cast<int64_t>(pick.below(window));
      int64_t b;
      do
        b = static_cast<int64_t>(pick.below(p));
      while (b == a);
      lits[0] = -true_lit(order[a]);
      lits[1] = -true_lit(order[b]);
      lits[2] = true_lit(order[p]);
    } else if (fam.free_fill && pick.below(2) == 0) {
      // Three literals on distinct free variables, the last free_vars of the
      // order, at random senses.
      const int64_t first_free = n - free_vars;
      int64_t a = first_free + int64_t(pick.below(free_vars)), b, c;
      do
        b = first_free + int64_t(pick.below(free_vars));
      while (b == a);
      do
        c = first_free + int64_t(pick.below(free_vars));
      while (c == a || c == b);
      const uint64_t bits = pick.next();
      lits[0] = (bits & 1) ? order[a] : -order[a];
      lits[1] = (bits & 2) ? order[b] : -order[b];
      lits[2] = (bits & 4) ? order[c] : -order[c];
    } else if (fam.free_fill) {
      // A true literal on a forced variable, and two random ones.
      const int64_t p = int64_t(pick.below(n - free_vars));
      lits[0] = true_lit(order[p]);
      for (int k = 1; k < 3; k++) {
        const int32_t v = static_cast<int32_t>(pick.below(n) + 1);
        lits[k] = pick.below(2) ? v : -v;
      }
    } else {
      int32_t v0 = static_cast<int32_t>(pick.below(n) + 1), v1, v2;
      do
        v1 = static_cast<int32_t>(pick.below(n) + 1);
      while (v1 == v0);
      do
        v2 = static_cast<int32_t>(pick.below(n) + 1);
      while (v2 == v0 || v2 == v1);
      const uint64_t bits = pick.next();
      lits[0] = (bits & 1) ? v0 : -v0;
      lits[1] = (bits & 2) ? v1 : -v1;
      lits[2] = (bits & 4) ? v2 : -v2;
      if (lits[0] != true_lit(v0) && lits[1] != true_lit(v1) && lits[2] != true_lit(v2)) {
        const int k = static_cast<int>((bits >> 3) % 3);
        lits[k] = -lits[k];
      }
    }
    // Shuffle the three literals.
    const int j2 = static_cast<int>(pick.below(3));
    std::swap(lits[2], lits[j2]);
    const int j1 = static_cast<int>(pick.below(2));
    std::swap(lits[1], lits[j1]);
    out.put_lit(lits[0]);
    out.put(' ');
    out.put_lit(lits[1]);
    out.put(' ');
    out.put_lit(lits[2]);
    out.put(" 0\n");
  }
  out.finish();
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: gen [--seed S] [--scale F] FAMILY OUTPUT\n       gen --version\n"
               "families:");
  for (const family &f : families)
    std::fprintf(stderr, " %s", f.name);
  std::fprintf(stderr, "\n");
  std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
  uint64_t seed = 1;
  double scale = 1.0;
  std::vector<const char *> positional;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--version") {
      std::printf("%d\n", generator_version);
      return 0;
    }
    if ((arg == "--seed" || arg == "--scale") && i + 1 < argc) {
      char *end = nullptr;
      const char *text = argv[++i];
      if (arg == "--seed")
        seed = std::strtoull(text, &end, 10);
      else
        scale = std::strtod(text, &end);
      if (end == text || *end != '\0' || (arg == "--scale" && !(scale > 0)))
        usage();
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-')
      usage();
    positional.push_back(argv[i]);
  }
  if (positional.size() != 2)
    usage();
  for (const family &f : families)
    if (std::strcmp(f.name, positional[0]) == 0) {
      generate(f, seed, scale, positional[1]);
      return 0;
    }
  usage();
}
