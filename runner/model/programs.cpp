#include "programs.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace sorvantel {

namespace {

constexpr WorkUnit flop = WorkUnit::flop, intop = WorkUnit::intop;
constexpr std::nullopt_t none = std::nullopt;  // no larger optimised sizes
constexpr Bound compute = Bound::compute, read_only = Bound::read, read_write = Bound::read_write;

// Work counts the loop nest's operations: a multiply and an add per innermost
// step of a product (alpha*A[i][k], formed once per i and k, counted with its
// step); scalings by beta of a whole output are left out, as usual. The
// footprint counts every array the kernel touches once: the bytes it must
// move at least. The bound is what limits the kernel at these sizes: compute,
// or a memory pass that only reads its large arrays (read_only) or also writes
// them (read_write).
const std::vector<ProgramDefinition> table = {
    // ---- matrix-products ----
    // C := alpha*A*B + beta*C.
    {"scaleprod", "matrix-products", "rows=1024 cols=1024 depth=1024", none, flop, compute, "2*rows*cols*depth",
     "8*(rows*cols + rows*depth + depth*cols)"},
    // T := alpha*A*B, then D := beta*D + T*C.
    {"chainprod", "matrix-products", "rows=1024 mid=1024 depth=1024 cols=1024", none, flop, compute,
     "2*rows*mid*depth + 2*rows*cols*mid", "8*(rows*mid + rows*depth + depth*mid + mid*cols + rows*cols)"},
    // E := A*B, F := C*D, G := E*F.
    {"tripleprod", "matrix-products", "rows=1024 mid=1024 depth=1024 cols=1024 depth2=1024", none, flop, compute,
     "2*rows*mid*depth + 2*mid*cols*depth2 + 2*rows*cols*mid",
     "8*(rows*mid + rows*depth + depth*mid + mid*cols + mid*depth2 + depth2*cols + rows*cols)"},
    // C := alpha*A*A^T + beta*C over all of C (both triangles).
    {"selfprod", "matrix-products", "n=1024 m=1024", none, flop, compute, "2*n*n*m", "8*(n*n + n*m)"},
    // C := alpha*A*B^T + alpha*B*A^T + beta*C: two terms per innermost step.
    {"twinprod", "matrix-products", "n=1024 m=1024", none, flop, compute, "4*n*n*m", "8*(n*n + 2*n*m)"},
    // Every row of the 3-D array A times W (nk x nk), through S.
    {"tensorfold", "matrix-products", "ni=128 nj=128 nk=128", none, flop, compute, "2*ni*nj*nk*nk",
     "8*(2*ni*nj*nk + nk*nk)"},
    // Column j's k loop runs j-1 times (j >= 2) per i, two statements of a
    // multiply and an add; the rewrite of C[i][j] (5 per element) left out.
    {"mirrorprod", "matrix-products", "rows=1024 cols=1024", none, flop, compute, "2*rows*(cols-1)*(cols-2)",
     "8*(2*rows*cols + cols*cols)"},
    // Row i (1 to n-1) sums i terms for each of its n elements.
    {"stairprod", "matrix-products", "n=1024", none, flop, compute, "n*n*(n-1)", "8*2*n*n"},

    // ---- matrix-vector: one multiply and one add per matrix element and
    // product; the matrices dominate the footprint, the vectors are small ----
    // y = A^T (A x): two passes that only read A. Arrays A, x, y, t.
    {"transpass", "matrix-vector", "m=4000 n=4000", "m=8000 n=8000", flop, read_only, "4*m*n", "8*(m*n + 2*n + m)"},
    // y1 = A^T u and y2 = A v in one read of A. Arrays A, y1, y2, v, u.
    {"dualsweep", "matrix-vector", "m=4000 n=4000", "m=8000 n=8000", flop, read_only, "4*m*n", "8*(m*n + 2*n + 2*m)"},
    // r1 += A w1 and r2 += A^T w2, one loop after the other. The loop nest
    // reads A (read only, 128 MB) once for each, but nothing orders the two
    // reads (neither loop writes what the other reads): one sweep over A
    // serves both, so A crosses memory once, as transpass's two passes.
    {"flipvec", "matrix-vector", "n=4000", none, flop, read_only, "4*n*n", "8*(n*n + 4*n)"},
    // y = alpha*(A x) + beta*(B x): A and B read, three operations per row.
    {"blendvec", "matrix-vector", "n=4000", none, flop, read_only, "4*n*n + 3*n", "8*(2*n*n + 3*n)"},
    // The rank-2 update of A in place (read and written back, counted so),
    // the transposed product and the product ((beta*A)*q, (alpha*A)*p: two
    // multiplies and an add per element) and n additions of d.
    {"rankchain", "matrix-vector", "n=4000", none, flop, read_write, "10*n*n + n", "8*(2*n*n + 8*n)"},

    // ---- statistics ----
    // Column averages (n*m adds, m divisions), centring (n*m), and the upper
    // triangle of C with its diagonal: m*(m+1)/2 sums of n products.
    {"covariance", "statistics", "m=1000 n=1000", none, flop, compute, "2*n*m + m + m*(m+1)*n", "8*(n*m + m*m + m)"},
    // Averages, deviations (3 per element, m divisions and m square roots),
    // scaling (3 per element), the strict upper triangle: m*(m-1)/2 sums.
    {"correlation", "statistics", "m=1000 n=1000", none, flop, compute, "7*n*m + 3*m + m*(m-1)*n",
     "8*(n*m + m*m + 2*m)"},

    // ---- factorisations ----
    // Pivot k divides n-1-k elements and updates (n-1-k)^2 (a multiply and
    // a subtraction each).
    {"twofactor", "factorisations", "n=1024", none, flop, compute, "n*(n-1)/2 + (n-1)*n*(2*n-1)/3", "8*n*n"},
    // Row i: i multiplies, i subtractions, a division; reads the lower
    // triangle of A, b and x, writes x.
    {"forwardsub", "factorisations", "n=4000", none, flop, read_only, "n*n", "8*(n*(n+1)/2 + 2*n)"},
    // Column i: 2i for the diagonal term, a root and a division, then for
    // each of the n-1-i elements below 2i+1; the sum over i of (n-1-i)*(2i+1)
    // is n*(n-1)*(2n-1)/6.
    {"rootfactor", "factorisations", "n=1024", none, flop, compute, "n*(n-1) + 2*n + n*(n-1)*(2*n-1)/6", "8*(n*n + n)"},
    // Pivot i: n-i lower elements (2i+1) and n-i upper ones (2i+2), summing
    // to n*(n+1)*(4n+5)/6; forward substitution 2i per row i = 1..n, back
    // substitution 2(n-r)+1 per row r < n, and x[n].
    {"factorsubst", "factorisations", "n=1024", none, flop, compute, "n*(n+1)*(4*n+5)/6 + 2*n*(n+1) + n + 1",
     "8*((n+1)*(n+1) + 3*(n+1))"},
    // Order k: the scale factor (3), the running sum (2k), the reflection
    // coefficient (1) and the update (2k). The upper triangles of Y and S,
    // written once each, and five vectors.
    {"lagrecur", "factorisations", "n=4000", "n=8000", flop, read_write, "4*(n-1) + 2*n*(n-1)", "8*(n*(n+1) + 4*n)"},
    // Column k: its length (2m, a root), m divisions, and per later column a
    // projection (2m) and an update (2m).
    {"orthobasis", "factorisations", "m=512 n=512", none, flop, compute, "3*m*n + n + 2*m*n*(n-1)", "8*(2*m*n + n*n)"},

    // ---- stencils ----
    // Per step and interior point: two additions and a multiply. A and B.
    {"smoothline", "stencils", "steps=100 n=10000", none, flop, compute, "3*steps*(n-2)", "8*2*n"},
    // Four additions and a multiply per point; time tiled. A and B.
    {"smoothplane", "stencils", "steps=20 n=1000", "steps=20 n=2000", flop, compute, "5*steps*(n-2)^2", "8*2*n*n"},
    // Per step: E2 on rows 1.. and E1 on columns 1.. (3 each), H on rows
    // and columns 0..size-2 (5). E1, E2, H and pulse.
    {"wavegrid", "stencils", "steps=50 rows=1000 cols=1000", none, flop, compute,
     "steps*(3*(rows-1)*cols+3*rows*(cols-1)+5*(rows-1)*(cols-1))", "8*(3*rows*cols + steps)"},
    // Per step and interior point: 8 additions and a division.
    {"ninepoint", "stencils", "n=1000 steps=20", none, flop, compute, "9*steps*(n-2)*(n-2)", "8*n*n"},
    // Per step, along the rows and then the columns: the elimination (n-1
    // columns, 2 statements of 3), the last column (n quotients), the
    // backward pass (n-2 columns of 3).
    {"linesweep", "stencils", "n=1024 steps=50", none, flop, compute, "steps*(12*n*(n-1)+6*n*(n-2)+2*n)", "8*3*n*n"},
    // Per plane and row, nx+1 points of row iy and of row ny, 18 flop each
    // (curl 3, auxiliary 5, H 10). Bytes as stream counts them: E1, E2, H and
    // Aux read once, H and Aux written once, and the edge rows read.
    {"absorbcube", "stencils", "nz=256 nx=256 ny=256", none, flop, read_write, "36*nz*ny*(nx+1)",
     "8*(6*nz*(ny+1)*(nx+1) + nz*(nx+1) + nz*(ny+1))"},

    // ---- paths-and-tables ----
    // An addition and a comparison per innermost step.
    {"allpairs", "paths-and-tables", "n=1024", none, flop, compute, "2*n*n*n", "8*n*n"},
    // Per time step: 2 per running-sum step, 1 per interval cost, 1 for the
    // sum over the steps (the zeroing not counted). 32-bit integers.
    {"chaincost", "paths-and-tables", "steps=10000 n=50", none, intop, compute,
     "steps*(2*n*(n-1)*(n-2)/6 + n*(n-1)/2 + 1)", "4*(n*n*n + 2*n*n)"},
    // Per repetition: m-1 running sums per triangle cell and one addition
    // per cell off the first row (the stores not counted).
    {"ridgetrace", "paths-and-tables", "reps=10000 n=6 m=64", none, intop, compute,
     "reps*(n*(n+1)/2*(m-1) + n*(n-1)/2)", "4*(3*n*n + 2*n*n*m)"},
};

// Precedence climbing over one formula: + and - bind least, then * and /,
// then ^ (right-associative); operands are numbers, size names and
// parenthesised formulas.
struct FormulaReader {
  const std::string &text;
  const ProblemSizes &sizes;
  size_t at = 0;

  // The next character after spaces; '\0' at the end.
  char next() {
    while (at < text.size() && text[at] == ' ') at++;
    return at < text.size() ? text[at] : '\0';
  }
  [[noreturn]] void fail(const std::string &what) const {
    throw std::invalid_argument("formula \"" + text + "\" at " + std::to_string(at) + ": " + what);
  }
  // The operations from the current operand on whose operators bind at least `lowest`.
  uint64_t operation(int lowest) {
    uint64_t left = operand();
    for (;;) {
      char op = next();
      int level = op == '+' || op == '-' ? 1 : op == '*' || op == '/' ? 2 : op == '^' ? 3 : 0;
      if (level == 0 || level < lowest) return left;
      at++;
      uint64_t right = operation(op == '^' ? level : level + 1);
      if (op == '/' && right == 0) fail("division by zero");
      if (op == '^') {
        uint64_t base = left;
        left = 1;
        for (uint64_t i = 0; i < right; i++) left *= base;
      } else {
        left = op == '+' ? left + right : op == '-' ? left - right : op == '*' ? left * right : left / right;
      }
    }
  }
  uint64_t operand() {
    char first = next();
    if (first == '(') {
      at++;
      uint64_t result = operation(1);
      if (next() != ')') fail("missing ')'");
      at++;
      return result;
    }
    const size_t start = at;
    const bool number = std::isdigit((unsigned char)first);
    auto part_of_operand = [&](unsigned char c) { return number ? std::isdigit(c) : std::isalnum(c) || c == '_'; };
    while (at < text.size() && part_of_operand(text[at])) at++;
    if (at == start) fail(first ? "unexpected '" + std::string(1, first) + "'" : "missing operand");
    std::string word = text.substr(start, at - start);
    return number ? std::stoull(word) : sizes[word];
  }
};

}  // namespace

ProblemSizes::ProblemSizes(const char *text) {
  static const std::regex size("(\\w+)=([0-9]+)");
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    std::smatch match;
    if (!std::regex_match(word, match, size))
      throw std::invalid_argument("problem size \"" + word + "\" is not NAME=NUMBER");
    sizes_.emplace_back(match[1], std::stoull(match[2]));
  }
}

uint64_t ProblemSizes::operator[](const std::string &name) const {
  for (const auto &[size_name, value] : sizes_)
    if (size_name == name) return value;
  throw std::out_of_range("no problem size named " + name);
}

std::string ProblemSizes::describe() const {
  std::string text;
  for (const auto &[name, value] : sizes_) text += (text.empty() ? "" : " ") + name + "=" + std::to_string(value);
  return text;
}

uint64_t evaluate_formula(const std::string &formula, const ProblemSizes &sizes) {
  FormulaReader reader{formula, sizes};
  uint64_t value = reader.operation(1);
  if (reader.next() != '\0') reader.fail("unexpected '" + std::string(1, formula[reader.at]) + "'");
  return value;
}

const char *to_string(WorkUnit unit) { return unit == WorkUnit::flop ? "flop" : "intop"; }

const char *to_string(Bound bound) {
  return bound == Bound::compute ? "compute" : bound == Bound::read ? "read" : "read-and-write";
}

bool ProgramDefinition::at_optimised_sizes(const std::string &variant) const {
  return optimised_sizes && (variant == "optimised" || variant == "reference-large");
}

const std::vector<ProgramDefinition> &program_table() { return table; }

const ProgramDefinition *find_program(const std::string &name) {
  auto found = std::find_if(table.begin(), table.end(), [&](const ProgramDefinition &p) { return p.name == name; });
  return found == table.end() ? nullptr : &*found;
}

const std::vector<std::string> &known_variants() {
  static const std::vector<std::string> variants{"optimised", "unoptimised", "reference", "reference-large"};
  return variants;
}

bool is_reference_variant(const std::string &variant) { return variant == "reference" || variant == "reference-large"; }

std::vector<std::string> programs_starting_warm(uint64_t cache_bytes,
                                                const std::vector<const ProgramDefinition *> &programs,
                                                const std::vector<std::string> &variants) {
  std::vector<std::string> warm;
  if (cache_bytes <= flush_bytes) return warm;
  for (const ProgramDefinition *program : programs) {
    std::string fitting;
    size_t count = 0;
    for (const std::string &variant : variants)
      if (program->bytes_for(variant) <= cache_bytes) fitting += (count++ ? ", " : "") + variant;
    if (count > 0) warm.push_back(program->name + (count < variants.size() ? " (" + fitting + ")" : ""));
  }
  return warm;
}

std::string warm_start_note(uint64_t cache_bytes, const std::vector<std::string> &warm) {
  if (warm.empty()) return "";
  std::string note = "the last-level cache (" + std::to_string(cache_bytes >> 20) + " MiB) is larger than the " +
                     std::to_string(flush_bytes >> 10) + " KiB flush: programs whose arrays fit in it start warm: ";
  for (size_t i = 0; i < warm.size(); i++) note += (i ? ", " : "") + warm[i];
  return note;
}

}  // namespace sorvantel
