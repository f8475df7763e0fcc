#include "cases.h"

#include "state/state.h"
#include "test_util.h"

const char *const vars_capacity_line =
    "c the number of variables exceeds MAX_VARS, please enlarge MAX_VARS.\n";
const char *const clauses_capacity_line =
    "c the number of clauses exceeds MAX_CLAUSES, please enlarge MAX_CLAUSES.\n";

namespace {

// A warning as the reader or the run gives it for the instance called name.
std::string named(const std::string &name, const case_warning &w) {
  return name + (w.line > 0 ? ":" + std::to_string(w.line) : "") + ": " + w.what;
}

instance_case good(std::string name, std::string text, std::vector<int> codes,
                   std::vector<case_warning> warnings = {}) {
  instance_case c;
  c.name = std::move(name);
  c.text = std::move(text);
  c.codes = std::move(codes);
  c.warnings = std::move(warnings);
  return c;
}
// A good case with one warning that names no line.
instance_case good(std::string name, std::string text, std::vector<int> codes,
                   std::string warning) {
  return good(std::move(name), std::move(text), std::move(codes),
              {case_warning{0, std::move(warning)}});
}

// The case, with the warning about what follows its last declared clause.
instance_case going_on(instance_case c, case_warning tail) {
  c.tail = std::move(tail);
  return c;
}

// The case, with the warning that the instance is unsatisfiable.
instance_case refuted(instance_case c, case_warning why) {
  c.refuted = std::move(why);
  return c;
}

instance_case with_header(instance_case c, int32_t weighted, int64_t top,
                          int32_t clauses) {
  c.header = header_facts{weighted, top, clauses};
  return c;
}

instance_case bad(std::string name, std::string text, int64_t line, std::string what) {
  instance_case c;
  c.name = std::move(name);
  c.text = std::move(text);
  c.outcome = read_report::bad_input;
  c.line = line;
  c.what = std::move(what);
  return c;
}

// The case, with the warnings the reader gives before it fails.
instance_case warned(instance_case c, std::vector<case_warning> warnings) {
  c.warnings = std::move(warnings);
  return c;
}

instance_case over(read_report::outcome_kind outcome, std::string name,
                   std::string text) {
  instance_case c;
  c.name = std::move(name);
  c.text = std::move(text);
  c.outcome = outcome;
  return c;
}
instance_case too_many_vars(std::string name, std::string text) {
  return over(read_report::too_many_vars, std::move(name), std::move(text));
}
instance_case too_many_clauses(std::string name, std::string text) {
  return over(read_report::too_many_clauses, std::move(name), std::move(text));
}

// n codes of value code, followed by tail.
std::vector<int> codes_of(size_t n, int code, std::vector<int> tail = {}) {
  std::vector<int> codes(n, code);
  codes.insert(codes.end(), tail.begin(), tail.end());
  return codes;
}

// The header warnings: a format word that is neither "cnf" nor "wcnf", and
// counts that are missing (why: the token that is not one).
case_warning format_word_warning(const std::string &quoted_word, int64_t line = 1) {
  return {line, "the format word " + quoted_word +
                    " is neither 'cnf' nor 'wcnf', so the file is read as weighted"};
}
// header: how the warning names the header, when its first word is not "p".
case_warning no_clause_count(const std::string &why = "",
                             const std::string &header = "the header") {
  return {1, header + " gives no clause count" + (why.empty() ? "" : " (" + why + ")") +
                 ", so 0 clauses will be read"};
}
// header: how the warning names the header, when its first word is not "p";
// line: the header's line.
case_warning no_counts(const std::string &header = "the header", int64_t line = 1) {
  return {line, header + " gives no variable count and no clause count, so 0 clauses "
                         "will be read"};
}
// A 'p cnf' header with a third number, top.
case_warning third_number(const std::string &top) {
  return {1, "the header has a third number, '" + top +
                 "', so the file is read as weighted, with top weight " + top +
                 ", and each clause begins with its weight: a plain CNF header has two "
                 "numbers (a weighted one says 'p wcnf')"};
}
// Text on the header line after its last number (count: "clause count" or
// "top weight"), after a blank or right after the number.
case_warning header_goes_on(const std::string &count, const std::string &quoted_rest) {
  return {1,
          "the header goes on after its " + count + ": " + quoted_rest + " is not read"};
}
case_warning header_number_runs_on(const std::string &count, const std::string &read_as,
                                   const std::string &quoted_rest) {
  return {1, "in the header, the " + count + " is read as " + read_as + ": " +
                 quoted_rest + " right after it is not read"};
}
// Clauses without a header and none of them hard: line is the first
// clause's; low, when given, says "the weight W on line L".
case_warning no_hard_clause(int64_t line, const std::string &low = "") {
  return {line, "there is no header line, so the clauses are read as weighted ones "
                "without a header, where each begins with 'h' (hard) or its weight, but "
                "no clause begins with 'h'" +
                    (low.empty() ? "" : ", and " + low + " is below 1") +
                    ": a plain CNF needs its header line, 'p cnf VARIABLES CLAUSES'"};
}
// n copies of line, one after the other.
std::string lines_of(const std::string &line, int n) {
  std::string text;
  for (int k = 0; k < n; k++)
    text += line;
  return text;
}
// Literals written "-0": the first one's line, and how many.
case_warning minus_zero(int64_t line, int n = 1) {
  return {line, "a literal written '-0' is read as 0 and ends its clause: is a variable "
                "number missing?" +
                    (n > 1 ? " (" + std::to_string(n) + " literals '-0' in all)"
                           : std::string())};
}
// A plain instance that is unsatisfiable: by an empty clause read (the line
// of its 0, and the clause counted from 1 of how many), by a variable that
// propagation implies both ways; n is how many in all.
case_warning empty_clause(int64_t line, int clause, int of, int n = 1) {
  return {line, "the instance is unsatisfiable: clause " + std::to_string(clause) +
                    " of " + std::to_string(of) + " is empty" +
                    (n > 1 ? " (" + std::to_string(n) + " empty clauses in all)"
                           : std::string())};
}
case_warning conflicting(int var, int n = 1) {
  return {0, "the instance is unsatisfiable: unit propagation implies variable " +
                 std::to_string(var) + " both true and false" +
                 (n > 1 ? " (" + std::to_string(n) + " such variables in all)"
                        : std::string())};
}

// n clauses, in words: "1 clause", "2 clauses".
std::string clauses(long n) {
  return std::to_string(n) + (n == 1 ? " clause" : " clauses");
}

// Text after the last declared clause, where the tail is read.
case_warning goes_on(int64_t line, int32_t declared, const std::string &quoted_token) {
  return {line, "the header declares " + clauses(declared) + ", but the file goes on" +
                    (declared == 0   ? ""
                     : declared == 1 ? " after it"
                                     : " after the last of them") +
                    ": " + quoted_token + " and what follows are not read"};
}

// A line that looks like a header but does not begin with 'p' (quoted_line
// as the message quotes it): blanks come before its 'p', a UTF-8 byte-order
// mark does, or it begins with 'P'.
std::string header_lookalike(const std::string &quoted_line, const std::string &why) {
  return "'" + quoted_line + "' looks like a header, but a header must begin its line " +
         "with 'p'" + why;
}
std::string indented_header(const std::string &quoted_line) {
  return header_lookalike(quoted_line, ", and here blanks come first");
}
std::string marked_header(const std::string &quoted_line) {
  return header_lookalike(quoted_line, ", and here a UTF-8 byte-order mark comes first");
}
std::string upper_case_header(const std::string &quoted_line) {
  return header_lookalike(quoted_line, ", not 'P'");
}

// A number a message quotes: a long one is cut short, and says so.
std::string quoted(const std::string &token) {
  return "'" + (token.size() > 40 ? token.substr(0, 40) + "..." : token) + "'";
}
std::string literal_outside(const std::string &token) {
  return "literal " + quoted(token) + " is outside the signed 32-bit range";
}
std::string weight_outside(const std::string &token) {
  return "clause weight " + quoted(token) + " is outside the signed 64-bit range";
}
std::string top_outside(const std::string &token) {
  return "the top weight " + quoted(token) + " is outside the signed 64-bit range";
}
std::string count_below(const std::string &count, const std::string &token) {
  return "the number of " + count + " " + quoted(token) +
         " is below the signed 32-bit range";
}
std::string literal_above(const std::string &token, long var, long vars) {
  return "literal '" + token + "' names variable " + std::to_string(var) +
         ", but the header declares " + std::to_string(vars) +
         (vars == 1 ? " variable" : " variables");
}
std::string expected_literal(const std::string &found) {
  return "expected a literal, found '" + found + "'";
}
std::string expected_weight(const std::string &found) {
  return "expected a clause weight, found '" + found + "'";
}
std::string expected_h_or_weight(const std::string &found) {
  return "expected 'h' or a clause weight, found '" + found + "'";
}
std::string declares(long declared, long held) {
  return "the header declares " + clauses(declared) + ", the file holds " +
         std::to_string(held);
}
const char *const ends_inside_clause =
    "the input ends inside a clause: expected another literal or the closing 0";
const char *const ends_after_weight =
    "the input ends after a clause weight: expected the clause's literals and its 0";
const char *const lone_cr =
    "this line ends with a lone CR (carriage return), which is no line end here: end "
    "lines with LF or CR LF (convert them, e.g. with tr '\\r' '\\n' < OLD > NEW)";
const char *const nul_before_header =
    "a NUL byte before the header: this is not DIMACS text (a binary file, or a "
    "compression format that is not recognised?)";
const char *const no_header = "no header line: expected 'p cnf VARIABLES CLAUSES' or "
                              "'p wcnf VARIABLES CLAUSES [TOP]', or clauses that begin "
                              "with 'h' or a weight";

// A string literal with its NUL bytes.
template <size_t n> std::string bytes(const char (&s)[n]) {
  return std::string(s, n - 1);
}

// 1 to n, as literals separated by sep.
std::string literals_up_to(int n, const std::string &sep) {
  std::string s;
  s.reserve(size_t(n) * (7 + sep.size()));
  for (int v = 1; v <= n; v++)
    s += std::to_string(v) + sep;
  return s;
}

const size_t mb = size_t(1) << 20;
const std::string nines = std::string(1000, '9');

std::vector<instance_case> make_good_cases() {
  const std::string million = literals_up_to(1000000, " ");
  // (-1) leaves the clause of a million literals with 999,999 open ones.
  const std::vector<int> million_open = codes_of(1, 0, codes_of(999999, -1));
  return {
      // ------------------------------------------------ propagation order
      good("no one-literal clause", "p cnf 3 2\n1 2 0\n-2 3 0\n", {-1, -1, -1}),
      // x1 (10) sets x2 (5), which sets x3 (1).
      good("weighted chain", "p wcnf 3 3 10\n10 1 0\n5 -1 2 0\n1 -2 3 0\n", {1, 1, 1}),
      // x1 (10) goes first; (-x1 2) then reports x2 against the queued -x2.
      good("heavier unit first", "p wcnf 2 3\n10 1 0\n1 -2 0\n5 -1 2 0\n", {1, -2}),
      // -x2 (10) goes first; (-x1 2) then reports -x1 against the queued x1.
      good("lighter unit last", "p wcnf 2 3\n1 1 0\n10 -2 0\n5 -1 2 0\n", {-2, 0}),
      // Equal weights leave as x1, x3, x2, x4: x3 is set and x2 conflicts.
      refuted(good("four tied units", "p cnf 4 5\n1 0\n2 0\n3 0\n4 0\n-2 -3 0\n",
                   {1, -2, 1, 1}),
              conflicting(2)),
      // Five equal weights leave as x1, x3, x5, x2, x4: x3 beats x4, x5 beats x2.
      refuted(good("five tied units",
                   "p cnf 5 7\n1 0\n2 0\n3 0\n4 0\n5 0\n-2 -5 0\n-3 -4 0\n",
                   {1, -2, 1, -2, 1}),
              conflicting(2, 2)),
      // Three equal weights leave in file order: x2 is set and x3 conflicts.
      refuted(good("three tied units", "p cnf 3 4\n1 0\n2 0\n3 0\n-2 -3 0\n", {1, 1, -2}),
              conflicting(3)),
      refuted(good("two tied units, x1 first", "p cnf 2 3\n1 0\n-2 0\n-1 2 0\n", {1, -2}),
              conflicting(2)),
      refuted(
          good("two tied units, -x2 first", "p cnf 2 3\n-2 0\n1 0\n-1 2 0\n", {-2, 0}),
          conflicting(1)),
      // (x3) of weight 9 comes out of x1 and leaves before -x2 (1), so
      // (-x3 2) turns into x2 against the queued -x2.
      good("propagated unit overtakes", "p wcnf 3 4\n2 1 0\n1 -2 0\n9 -1 3 0\n9 -3 2 0\n",
           {1, -2, 1}),
      refuted(good("conflict through a chain",
                   "p cnf 3 4\n1 0\n-1 2 0\n-1 3 0\n-2 -3 0\n", {1, 1, -2}),
              conflicting(3)),
      // Whatever order the false literals go in, the literal reported is the
      // one still live: x4, once x1, x2 and x3 are false.
      good("remaining literal is the one left",
           "p cnf 5 5\n-3 0\n-1 0\n-2 0\n1 2 4 3 0\n-4 5 0\n", {0, 0, 0, 1, 1}),
      // --------------------------------- one-literal clauses and repeats
      // x3 conflicts while reading and is never assigned: its clause stays whole.
      refuted(good("opposite units", "p cnf 3 3\n3 0\n-3 0\n1 3 0\n", {-1, -1, -2}),
              conflicting(3)),
      refuted(good("opposite units before (-x3 1)", "p cnf 3 3\n3 0\n-3 0\n-3 1 0\n",
                   {-1, -1, -2}),
              conflicting(3)),
      good("the same unit twice", "p cnf 2 3\n1 0\n1 0\n-1 2 0\n", {1, 1}),
      // The first false copy leaves one copy of x4, reported against the
      // queued false sense; the second empties the clause.
      refuted(good("doubled literal against a unit", "p cnf 4 2\n4 4 0\n-4 0\n",
                   {-1, -1, -1, -2}),
              conflicting(4)),
      // Removal matches the sense: both -x1 go, the true copy stays and the
      // clause is then deleted by it.
      good("x1 with (-x1 -x1 x1)", "p cnf 1 2\n1 0\n-1 -1 1 0\n", {1}),
      // x1 = 0 leaves (x2 -x2); x2 = 1 removes -x2, never the true copy.
      good("false copy removed, not the first",
           "p wcnf 2 3\n10 -1 0\n5 2 0\n1 1 -2 2 0\n", {0, 1}),
      good("doubled literal alone stays open", "p cnf 1 1\n1 1 0\n", {-1}),
      // A tautology is deleted whichever value its variable gets.
      good("tautology deleted, its variable false", "p cnf 2 2\n-2 0\n1 2 -2 0\n",
           {-1, 0}),
      // x2 is never reached.
      good("tautology deleted, x2 unreached", "p cnf 2 2\n1 -1 2 0\n-1 0\n", {0, -1}),
      refuted(good("empty clause", "p cnf 2 3\n0\n1 0\n-1 2 0\n", {1, 1}),
              empty_clause(2, 1, 3)),
      // In two parts, the part after the middle holds the first empty
      // clause, whose line only one reader knows.
      refuted(good("empty clause at the end", "p cnf 2 3\n1 0\n-1 2 0\n0\n", {1, 1}),
              empty_clause(4, 3, 3)),
      good("weighted empty clause", "p wcnf 1 2\n3 0\n2 1 0\n", {1}),
      // ------------------------------ comments, white space, line breaks
      good("comment line among clauses", "p cnf 3 2\nc x\n1 0\n2 0\n", {1, 1, -1}),
      // The comments hide "5 0" and "-2 0": the clauses are (1) and (-1 2).
      good("comments inside and after clauses",
           "p cnf 3 2\n1 0 c tail 5 0\n-1 c note -2 0\n2 0\n", {1, 1, -1}),
      good("comments where weights begin", "p wcnf 2 2\nc a\n5 1 0\nc 9 -1 0\n3 -1 2 0\n",
           {1, 1}),
      good("CR LF line ends", "p cnf 3 2\r\n1 0\r\n-1 2 0\r\n", {1, 1, -1}),
      good("CR LF weighted with comment", "p wcnf 2 2 9\r\nc hi\r\n9 1 0\r\n1 -1 2 0\r\n",
           {1, 1}),
      good("clause spanning lines", "p cnf 3 2\n1\n0 -1\n2\n0\n", {1, 1, -1}),
      good("several clauses on a line", "p cnf 3 3\n1 0 -1 2 0 -2 3 0\n", {1, 1, 1}),
      // What follows the last declared clause is never read as clauses; a
      // reader that looks there warns of the first token.
      going_on(
          good("clauses after the declared ones", "p cnf 2 1\n1 0\n-1 0\n2 0\n", {1, -1}),
          goes_on(3, 1, "'-1'")),
      going_on(good("garbage after the declared clauses",
                    "p cnf 2 1\n1 0 x %% 99999999999999999999 - \n%\n0\n", {1, -1}),
               goes_on(2, 1, "'x'")),
      going_on(good("text after the declared clauses",
                    "p cnf 2 1\n1 0\nthis is % never read 99999999999\n", {1, -1}),
               goes_on(3, 1, "'this'")),
      good("comments and blanks after the declared clauses",
           "p cnf 2 1\n1 0\nc the end\n\n  \t\nc really\n", {1, -1}),
      good("comments and a blank CR LF line after the declared clauses",
           "p cnf 2 1\n1 0\nc end\n\n \t\r\nc\n", {1, -1}),
      // SATLIB's files end in "%" and "0", after the declared clauses.
      going_on(good("SATLIB's % and 0 after the declared clauses",
                    "p cnf 2 1\n-2 0\n%\n0\n\n", {-1, 0}),
               goes_on(3, 1, "'%'")),
      good("preamble of comments and blank lines",
           "c one\n\nc p cnf 9 9\np cnf 2 1\n-2 0\n", {-1, 0}),
      // The first line that begins with 'p' is the header.
      with_header(good("preamble with p lines that are not at the start",
                       "c a comment\nc p cnf 9 9\n\n p cnf 8 8\np cnf 1 1\n1 0\n", {1}),
                  0, -1, 1),
      // A lone CR between numbers changes nothing that is read: it is white
      // space there, as the CR of a CR LF is.
      good("lone CR between numbers", "p cnf 3 2\n1 0\r-1\r2 0\r\n", {1, 1, -1}),
      // Header-like lines before the real header: the file reads as it always
      // did.
      good("header-like lines before the real header",
           " p cnf 2 1\n\xef\xbb\xbfp cnf 2 1\np cnf 2 1\n-2 0\n", {-1, 0}),
      good("invalid UTF-8 in comments",
           "c \xff\xfe\xc3\x28\np cnf 1 1\nc \xe2\x82\n1 0\n", {1}),
      // ------------------------------------------------ the header's reading
      with_header(good("p cnf", "p cnf 3 2\n1 0 2 0\n", {1, 1, -1}), 0, -1, 2),
      with_header(good("p wcnf with four items", "p wcnf 3 2\n1 1 0 1 2 0\n", {1, 1, -1}),
                  1, -1, 2),
      with_header(
          good("p wcnf with a top weight", "p wcnf 3 2 100\n1 1 0 1 2 0\n", {1, 1, -1}),
          1, 100, 2),
      // Five header items make it weighted, whatever the format word.
      with_header(good("p cnf with a top weight", "p cnf 3 2 100\n1 1 0 1 2 0\n",
                       {1, 1, -1}, {third_number("100")}),
                  1, 100, 2),
      good("p cnf with a top weight, one clause", "p cnf 2 1 100\n3 1 0\n", {1, -1},
           {third_number("100")}),
      good("p wcnf with four items, one clause", "p wcnf 2 1\n3 -1 0\n", {0, -1}),
      // Weighted, so "3 1 0" is (x1) of weight 3 ...
      good("p cnf with a top weight, weights 3 and 2", "p cnf 3 2 100\n3 1 0\n2 -1 2 0\n",
           {1, 1, -1}, {third_number("100")}),
      good("p wcnf with four items, weights 3 and 2", "p wcnf 3 2\n3 1 0\n2 -1 2 0\n",
           {1, 1, -1}),
      // ... and unweighted the same body is (3 1) and (2 -1 2), with no unit.
      good("p cnf unweighted", "p cnf 3 2\n3 1 0\n2 -1 2 0\n", {-1, -1, -1}),
      with_header(good("p cnf with CR LF", "p cnf 3 2\r\n1 0\r\n2 0\r\n", {1, 1, -1}), 0,
                  -1, 2),
      with_header(
          good("blanks and tabs in the header", "p  cnf\t3   2  \n1 0 2 0\n", {1, 1, -1}),
          0, -1, 2),
      good("blanks and tabs in the header and the clauses",
           "p  cnf\t3 \t 2   \n 1 0\n\t-1\t2 0\n", {1, 1, -1}),
      // Only "cnf" exactly is unweighted.
      with_header(good("format word cnfx is weighted", "p cnfx 3 2\n1 1 0 1 2 0\n",
                       {1, 1, -1}, {format_word_warning("'cnfx'")}),
                  1, -1, 2),
      with_header(good("format word cn is weighted", "p cn 3 2\n1 1 0 1 2 0\n",
                       {1, 1, -1}, {format_word_warning("'cn'")}),
                  1, -1, 2),
      good("format word CNF is weighted", "p CNF 2 1\n2 1 0\n", {1, -1},
           {format_word_warning("'CNF'")}),
      good("format word xyz with a top weight", "p xyz 3 1 7\n1 1 0\n", {1, -1, -1},
           {format_word_warning("'xyz'")}),
      good("invalid UTF-8 as the format word", "p \xff\xfe 1 1\n5 1 0\n", {1},
           {format_word_warning("'\\xff\\xfe'")}),
      // A count that does not match keeps its start value, 0.
      going_on(good("header without a clause count", "p cnf 3\n1 0\n", {-1, -1, -1},
                    {no_clause_count()}),
               goes_on(2, 0, "'1'")),
      with_header(good("header without counts", "p cnf\n", {}, {no_counts()}), 0, -1, 0),
      good("header without a clause count, no clause", "p cnf 2\n", {-1, -1},
           {no_clause_count()}),
      good("header of one word", "p\n", {}, {no_counts()}),
      // "pcnf" is the header's first word, so '3' is its format word.
      good("header word pcnf", "pcnf 3 2\n", {-1, -1},
           {no_clause_count("", "the header (the line that begins with 'pcnf')"),
            format_word_warning("'3'")}),
      // The first line that begins with 'p' is the header, whatever its word.
      good("a problem line taken as the header", "c x\nproblem statement\n", {},
           {no_counts("the header (the line that begins with 'problem')", 2),
            format_word_warning("'statement'", 2)}),
      good("header count 3.0", "p cnf 3.0 2\n", {-1, -1, -1},
           {no_clause_count("'.0' is not a number")}),
      // "0x3" is read as 0, and "x3" is no count.
      good("header count 0x3", "p cnf 0x3 2\n", {},
           {no_clause_count("'x3' is not a number")}),
      // Matching stops at "3x": three items, format word "cnf", unweighted.
      with_header(good("header count 3x", "p cnf 3x 2\n", {-1, -1, -1},
                       {no_clause_count("'x' is not a number")}),
                  0, -1, 0),
      // What follows the header's numbers is not read, and said so.
      good("text after the header's counts", "p cnf 2 1 junk  \n1 0\n", {1, -1},
           {header_goes_on("clause count", "'junk'")}),
      good("clause count 1.5", "p cnf 2 1.5\n1 0\n", {1, -1},
           {header_number_runs_on("clause count", "1", "'.5'")}),
      good("clause count 1abc", "p cnf 2 1abc def\n-1 0\n", {0, -1},
           {header_number_runs_on("clause count", "1", "'abc def'")}),
      good("text after the top weight", "p wcnf 2 1 9 x\n5 1 0\n", {1, -1},
           {header_goes_on("top weight", "'x'")}),
      good("top weight 9x", "p wcnf 2 1 9x\n5 1 0\n", {1, -1},
           {header_number_runs_on("top weight", "9", "'x'")}),
      good("a third number and a fourth", "p cnf 2 1 9 9\n5 1 0\n", {1, -1},
           {third_number("9"), header_goes_on("top weight", "'9'")}),
      // "2-1" is two numbers, so the header has three: 2 variables, -1
      // clauses (none), top weight 1.
      with_header(good("counts with no blank between", "p cnf 2-1 1\n", {-1, -1},
                       {{1, "in the header, the variable count '2' and the clause count "
                            "'-1' have no blank between them"},
                        third_number("1")}),
                  1, 1, 0),
      // The header stops matching at the NUL: three items and no clause.
      going_on(good("NUL byte in the header", bytes("p cnf 2\0 1\n1 0\n"), {-1, -1},
                    {no_clause_count("'\\x00' is not a number")}),
               goes_on(2, 0, "'1'")),
      // A negative count counts as 0.
      with_header(good("negative variable count", "p cnf -1 0\n", {}), 0, -1, 0),
      with_header(good("negative clause count", "p cnf 3 -4\n", {-1, -1, -1}), 0, -1, 0),
      going_on(
          good("negative clause count before a clause", "p cnf 2 -5\n1 0\n", {-1, -1}),
          goes_on(2, 0, "'1'")),
      good("variables -2^31", "p cnf -2147483648 0\n", {}),
      going_on(good("clauses -2^31", "p cnf 2 -2147483648\n1 0\n", {-1, -1}),
               goes_on(2, 0, "'1'")),
      going_on(good("clauses -2^31+1", "p cnf 2 -2147483647\n1 0\n", {-1, -1}),
               goes_on(2, 0, "'1'")),
      good("no variables", "p cnf 0 0\n", {}),
      refuted(good("no variables, empty clauses", "p cnf 0 2\n0\n0\n", {}),
              empty_clause(2, 1, 2, 2)),
      good("leading zeros", "p cnf 007 002\n007 0\n-0005 0\n",
           {-1, -1, -1, -1, 0, -1, 1}),
      good("plus signs", "p cnf +5 +1\n+5 0\n", {-1, -1, -1, -1, 1}),
      // -------------------------------------------- numbers at their limits
      good("literal 1 behind 999 zeros", "p cnf 1 1\n" + std::string(999, '0') + "1 0\n",
           {1}),
      good("-0 and +0 end a clause", "p cnf 2 2\n1 -0\n-2 +0\n", {1, 0}, {minus_zero(2)}),
      // The third "-0" is a clause of its own, and empty.
      refuted(good("-0 three times", "p cnf 3 3\n1 -0\n2 -0 -0\n", {1, 1, -1},
                   {minus_zero(2, 3)}),
              empty_clause(3, 3, 3)),
      // In two parts, the part after the middle holds the only "-0".
      good("-0 at the end", "p cnf 3 4\n1 0\n2 0\n1 2 0\n3 -0\n", {1, 1, 1},
           {minus_zero(5)}),
      good("-0 without a header", "h 1 -0\n", {1}, {minus_zero(1)}),
      // (x1) against (-x2), then (-x1 2): the heavier unit is assigned first
      // and the other variable ends conflicting, which shows which weight
      // ranked higher.
      good("weight beyond 32 bits", "p wcnf 2 3\n1 -2 0\n4294967296 1 0\n0 -1 2 0\n",
           {1, -2}),
      good("2^31 outranks 2^31-1",
           "p wcnf 2 3\n2147483647 -2 0\n2147483648 1 0\n0 -1 2 0\n", {1, -2}),
      good("-2^31 below -2^31+1",
           "p wcnf 2 3\n-2147483648 1 0\n-2147483647 -2 0\n0 -1 2 0\n", {-2, 0}),
      good("negative weight below positive", "p wcnf 2 3\n-1 1 0\n1 -2 0\n0 -1 2 0\n",
           {-2, 0}),
      good("extreme weights",
           "p wcnf 2 3\n-9223372036854775808 1 0\n9223372036854775807 -2 0\n0 -1 2 0\n",
           {-2, 0}),
      good("weight 2^63-1 outranks 2^63-2",
           "p wcnf 2 3\n9223372036854775807 1 0\n9223372036854775806 -2 0\n5 -1 2 0\n",
           {1, -2}),
      good("weight -2^63 ranks below -2^63+1",
           "p wcnf 2 3\n-9223372036854775808 1 0\n-9223372036854775807 -2 0\n5 -1 2 0\n",
           {-2, 0}),
      good("weight 2^31 outranks 2^31-1",
           "p wcnf 2 3\n2147483648 1 0\n2147483647 -2 0\n5 -1 2 0\n", {1, -2}),
      good("weight 2^32+1 outranks 2", "p wcnf 2 3\n4294967297 1 0\n2 -2 0\n5 -1 2 0\n",
           {1, -2}),
      with_header(
          good("top weight beyond 32 bits", "p wcnf 2 1 1000000000000\n5 1 0\n", {1, -1}),
          1, 1000000000000, 1),
      good("top weight and weight beyond 32 bits",
           "p wcnf 2 2 1000000000000\n1000000000000 1 0\n1 -1 2 0\n", {1, 1}),
      good("largest top weight",
           "p wcnf 1 1 9223372036854775807\n9223372036854775807 1 0\n", {1}),
      good("top 2^63-1", "p wcnf 1 1 9223372036854775807\n1 1 0\n", {1}),
      good("top -2^63", "p wcnf 1 1 -9223372036854775808\n1 1 0\n", {1}),
      good("top -2^63+1 and 2^31",
           "p wcnf 1 2 -9223372036854775807\n2147483648 1 0\n1 -1 0\n", {-2}),
      // ---------------------------------------------------- headerless
      // Hard x1 sets x2 through the soft (-x1 2).
      good("headerless hard and soft", "h 1 0\n5 -1 2 0\n", {1, 1}),
      // Hard x1 leaves before the soft -x2 that came first in the file.
      good("headerless soft before hard",
           "c soft first\n4 -2 0\nc hard next\nh 1 0\nh -1 2 0\n", {1, -2}),
      // -x2 (0) outweighs x1 (-5); the line starting with '-' is a clause.
      good("headerless negative weights", "-5 1 0\n0 -2 0\n-3 -1 2 0\n", {-2, 0},
           {no_hard_clause(1, "the weight -5 on line 1")}),
      good("headerless weight -2^63", "-9223372036854775808 1 0\n", {1},
           {no_hard_clause(1, "the weight -9223372036854775808 on line 1")}),
      good("headerless indented first clause", "c x\n\n   1 1 0\n", {1},
           {no_hard_clause(3)}),
      // Lines that do not look like a header leave a headerless read alone.
      good("headerless after indented prose", " please read me\n5 1 0\n", {1},
           {no_hard_clause(2)}),
      good("headerless after a p word without cnf", " p 3 2\n5 -1 0\n", {0},
           {no_hard_clause(2)}),
      // A plain CNF that lost its header: (-x2) of weight 1, and an empty
      // clause of weight 2.
      good("plain CNF without its header", "1 -2 0\n2 0\n", {-1, 0}, {no_hard_clause(1)}),
      good("plain CNF without its header, a weight below 1", "c\n2 1 0\n-1 2 0\n", {1, 1},
           {no_hard_clause(2, "the weight -1 on line 3")}),
      good("headerless hard clause and a weight below 1", "h 1 0\n0 -1 2 0\n", {1, 1},
           {{2, "the clause weight 0 is below 1, which a weighted file without a header "
                "does not allow: its soft clauses weigh 1 or more"}}),
      // The clauses after the first that begin with a short weight are read
      // on in one go; a weight below 1 among them still gets its line.
      good("headerless weight below 1 read on from soft clauses",
           "h 1 0\n3 -1 2 0\n2 2 0\n0 -2 3 0\n", {1, 1, 1},
           {{4, "the clause weight 0 is below 1, which a weighted file without a header "
                "does not allow: its soft clauses weigh 1 or more"}}),
      good("headerless soft clauses only, a weight below 1 read on",
           "c\n5 1 0\n4 -1 2 0\n-3 -2 0\n", {1, -2},
           {no_hard_clause(2, "the weight -3 on line 4")}),
      // Past the tables' first 8192 clauses, where they grow between two
      // soft clauses, and then a new variable.
      good("headerless soft clauses past the tables' first size",
           "h 1 0\n" + lines_of("5 -1 2 0\n", 9000) + "0 -2 3 0\n", {1, 1, 1},
           {{9002, "the clause weight 0 is below 1, which a weighted file without a "
                   "header does not allow: its soft clauses weigh 1 or more"}}),
      good("headerless largest variable counts", "h 3 0\n", {-1, -1, 1}),
      good("headerless empty hard clause", "h 0\n1 2 0\n", {-1, 1}),
      good("headerless comments and CR LF",
           "c a\r\nh 1 0 c tail\r\n  c indented\r\n2 -1 2 0\r\n", {1, 1}),
      // A soft weight of 2^63 - 1 ties with h; the tie keeps file order.
      good("headerless hard weight is 2^63-1",
           "9223372036854775807 -2 0\nh 1 0\nh -1 2 0\n", {-2, 0}),
      good("headerless clause spanning lines", "h 1\n2 0\n", {-1, -1}),
      good("headerless clauses on one line", "h 1 0 h -1 2 0\n", {1, 1}),
      // The blank before 'p' makes it preamble; "1 0" is a soft empty clause.
      // ------------------------------------------- long lines, huge words
      good("header line of a megabyte", "p cnf 2 1" + std::string(mb, ' ') + "\n1 0\n",
           {1, -1}),
      // A 'p' a million characters into a preamble line starts no header.
      good("preamble line of two megabytes",
           "c" + std::string(999999, 'x') + "p cnf 1 1 " + std::string(1000000, 'y') +
               "\np cnf 2 1\n1 0\n",
           {1, -1}),
      good("header word of a megabyte", "p" + std::string(mb, 'x') + " cnf 2 1\n-2 0\n",
           {-1, 0}),
      // Not exactly "cnf": weighted, so -2 is the clause's weight.
      good("format word of a megabyte", "p cnf" + std::string(mb, 'x') + " 2 1\n3 -2 0\n",
           {-1, 0}, {format_word_warning("'cnf" + std::string(37, 'x') + "...'")}),
      good("preamble line of 10 MB",
           "c " + std::string(10 * mb, 'y') + "\np cnf 1 1\n1 0\n", {1}),
      good("comment line of 10 MB among the clauses",
           "p cnf 2 2\n1 0\nc " + std::string(10 * mb, 'y') + "\n-2 0\n", {1, 0}),
      // Five items, the fifth after 10 MB of blanks: weighted, and (-1 0)
      // is an empty clause of weight -1.
      good("header line of 10 MB", "p cnf 1 1" + std::string(10 * mb, ' ') + "7\n-1 0\n",
           {-1}, {third_number("7")}),
      // 1,000,000 distinct variables in one clause line of over 10 MB.
      good("a million literals in one 10 MB line",
           "p cnf 1000000 2\n" + million + std::string(4 * mb, '\t') + "0\n-1 0\n",
           million_open),
      good("a million literals, headerless", "h " + million + "0\n3 -1 0\n",
           million_open),
      // ---------------------------------------------- at the capacities
      good("largest variable count", "p cnf 1000009 0\n", codes_of(1000009, -1)),
      good("headerless largest variable", "h 1000009 0\n", codes_of(1000008, -1, {1})),
      good("largest clause count", "p cnf 1 19999999\n", {-1}, declares(19999999, 0)),
      // -------------------- input that ends at a clause boundary, early
      good("ends after a closing 0", "p cnf 3 9\n1 0\n-1 2 0\n", {1, 1, -1},
           declares(9, 2)),
      // The weight read is kept; the clause it begins has no literal.
      good("ends after a weight", "p wcnf 2 3\n5 1 0\n7", {1, -1}, declares(3, 1)),
      good("ends after a weight and a line break", "p wcnf 2 3\n5 1 0\n7\n", {1, -1},
           declares(3, 1)),
      good("ends after the second clause's weight", "p wcnf 3 9\n1 1 0\n2 2 0\n5",
           {1, 1, -1}, declares(9, 2)),
      good("ends after a comment", "p cnf 2 3\n1 0\nc end\n", {1, -1}, declares(3, 1)),
      good("ends without a final line break", "p cnf 2 2\n-2 0", {-1, 0}, declares(2, 1)),
      good("ends right after the header", "p cnf 2 2\n", {-1, -1}, declares(2, 0)),
      good("ends right after a header at both capacities", "p cnf 1000009 19999999\n",
           codes_of(1000009, -1), declares(19999999, 0)),
  };
}

std::vector<instance_case> make_bad_cases() {
  const std::string thousand = nines;
  const std::string y100k = std::string(100000, 'y');
  return {
      // ---------------------------------------------- tokens that are no number
      bad("literal x", "p cnf 2 2\n1 0\n2 x 0\n", 3, expected_literal("x")),
      bad("literal x first", "p cnf 2 2\n1 0\nx 0\n", 3, expected_literal("x")),
      // The header's warning is given also when the read then fails: read as
      // weighted, "-1" is a weight and "x" a literal.
      warned(bad("literal x after a format word CNF", "p CNF 2 2\n1 0\n-1 x 0\n", 3,
                 expected_literal("x")),
             {format_word_warning("'CNF'")}),
      bad("literal 12abc", "p cnf 2 1\n12abc 0\n", 2, expected_literal("12abc")),
      bad("literal 12abc on line 3", "p cnf 2 2\n1 0\n12abc 0\n", 3,
          expected_literal("12abc")),
      bad("lone minus", "p cnf 2 1\n1 - 0\n", 2, expected_literal("-")),
      bad("lone minus first", "p cnf 2 1\n- 0\n", 2, expected_literal("-")),
      bad("control byte as a literal", "p cnf 2 1\n1 \x01 0\n", 2,
          expected_literal("\\x01")),
      bad("NUL byte as a literal", bytes("p cnf 2 1\n1 \0 0\n"), 2,
          expected_literal("\\x00")),
      bad("NUL byte inside a literal", bytes("p cnf 2 1\n1\0002 0\n"), 2,
          expected_literal("1\\x002")),
      bad("invalid UTF-8 as a literal", "p cnf 1 1\n\xc3\x28 0\n", 2,
          expected_literal("\\xc3(")),
      // A long token is quoted cut short.
      bad("literal of 100000 letters", "p cnf 1 1\n" + y100k + " 0\n", 2,
          "expected a literal, found " + quoted(y100k)),
      bad("weight x", "p wcnf 2 2\n1 1 0\nx 2 0\n", 3, expected_weight("x")),
      bad("first weight x", "p wcnf 2 1\nx 1 0\n", 2, expected_weight("x")),
      // Clauses read on one after the other, then a weight the reading stops
      // at, and a literal.
      bad("weight - after three clauses", "p wcnf 2 4\n1 1 0\n2 -2 0\n3 1 2 0\n- 1 0\n",
          5, expected_weight("-")),
      bad("literal x after three weighted clauses",
          "p wcnf 2 4\n1 1 0\n2 -2 0\n3 1 2 0\n4 1 x 0\n", 5, expected_literal("x")),
      bad("weight w", "p wcnf 2 1\nw 1 0\n", 2, expected_weight("w")),
      bad("weight 12abc", "p wcnf 2 1\n12abc 1 0\n", 2, expected_weight("12abc")),
      bad("h in a classic weighted file", "p wcnf 1 1\nh 1 0\n", 2, expected_weight("h")),
      bad("invalid UTF-8 as a weight", "p wcnf 1 1\n\xff 1 0\n", 2,
          expected_weight("\\xff")),
      bad("lines counted over comments and CR LF",
          "p cnf 2 2\r\nc one\r\n1 0\r\n\r\n2 y 0\r\n", 5, expected_literal("y")),
      // ------------------------------------------- input ending in a clause
      bad("end inside a clause", "p cnf 3 2\n1 0\n2\n3\n\n\n", 4, ends_inside_clause),
      bad("end inside a clause after a line break", "p cnf 2 2\n1 0\n2\n-1\n", 4,
          ends_inside_clause),
      bad("end inside a clause without line break", "p cnf 1 1\n1", 2,
          ends_inside_clause),
      bad("end inside a weighted clause",
          "p wcnf 2 2\n1 1 0\n2\n-1\nc trailing comment\n", 4, ends_inside_clause),
      // ------------------------------------------------------ literals
      bad("literal above the variables", "p cnf 3 1\n1 5 0\n", 2,
          literal_above("5", 5, 3)),
      bad("literal 4 above 3 variables", "p cnf 3 1\n1 4 0\n", 2,
          literal_above("4", 4, 3)),
      bad("negative literal above the variables", "p cnf 3 1\n1\n-4 0\n", 3,
          literal_above("-4", 4, 3)),
      bad("largest literal above the variables", "p cnf 3 1\n2147483647 0\n", 2,
          literal_above("2147483647", 2147483647, 3)),
      bad("literal 2^31-1", "p cnf 1 1\n2147483647 0\n", 2,
          literal_above("2147483647", 2147483647, 1)),
      bad("literal -(2^31-1)", "p cnf 1 1\n-2147483647 0\n", 2,
          literal_above("-2147483647", 2147483647, 1)),
      bad("literal 2^31", "p cnf 3 1\n2147483648 0\n", 2, literal_outside("2147483648")),
      bad("literal -2^31", "p cnf 3 1\n-2147483648 0\n", 2,
          literal_outside("-2147483648")),
      bad("literal 2^31, one variable", "p cnf 1 1\n2147483648 0\n", 2,
          literal_outside("2147483648")),
      bad("literal -2^31, one variable", "p cnf 1 1\n-2147483648 0\n", 2,
          literal_outside("-2147483648")),
      bad("literal -2^31-1", "p cnf 1 1\n-2147483649 0\n", 2,
          literal_outside("-2147483649")),
      bad("literal 2^63-1", "p cnf 1 1\n9223372036854775807 0\n", 2,
          literal_outside("9223372036854775807")),
      bad("literal 2^63", "p cnf 1 1\n9223372036854775808 0\n", 2,
          literal_outside("9223372036854775808")),
      bad("literal 2^63+1", "p cnf 1 1\n9223372036854775809 0\n", 2,
          literal_outside("9223372036854775809")),
      bad("literal -2^63", "p cnf 1 1\n-9223372036854775808 0\n", 2,
          literal_outside("-9223372036854775808")),
      bad("literal -2^63+1", "p cnf 1 1\n-9223372036854775807 0\n", 2,
          literal_outside("-9223372036854775807")),
      bad("literal -2^63-1", "p cnf 1 1\n-9223372036854775809 0\n", 2,
          literal_outside("-9223372036854775809")),
      // 2^64 + 1 would wrap to 1 in a 64-bit accumulator.
      bad("literal 2^64+1", "p cnf 3 1\n18446744073709551617 0\n", 2,
          literal_outside("18446744073709551617")),
      bad("literal of 1000 digits", "p cnf 1 1\n" + thousand + " 0\n", 2,
          literal_outside(thousand)),
      bad("literal of 1000 digits, three variables", "p cnf 3 1\n" + thousand + " 0\n", 2,
          literal_outside(thousand)),
      bad("clause of more literals than there may be variables",
          "p cnf 1 1\n" + repeat("1 ", 1000011) + "0\n", 2,
          "a clause holds more than 1000010 literals"),
      // ------------------------------------------------ weights and tops
      bad("weight 2^63", "p wcnf 1 1\n9223372036854775808 1 0\n", 2,
          weight_outside("9223372036854775808")),
      bad("weight 2^63, three variables", "p wcnf 3 1\n9223372036854775808 1 0\n", 2,
          weight_outside("9223372036854775808")),
      bad("weight 2^63+1", "p wcnf 1 1\n9223372036854775809 1 0\n", 2,
          weight_outside("9223372036854775809")),
      bad("weight -2^63-1", "p wcnf 1 1\n-9223372036854775809 1 0\n", 2,
          weight_outside("-9223372036854775809")),
      bad("weight -2^63-1, three variables", "p wcnf 3 1\n-9223372036854775809 1 0\n", 2,
          weight_outside("-9223372036854775809")),
      bad("second weight -2^63-1", "p wcnf 1 2\n1 1 0\n-9223372036854775809 1 0\n", 3,
          weight_outside("-9223372036854775809")),
      bad("weight of 1000 digits", "p wcnf 1 1\n" + thousand + " 1 0\n", 2,
          weight_outside(thousand)),
      bad("weight of 1000 digits, three variables", "p wcnf 3 1\n" + thousand + " 1 0\n",
          2, weight_outside(thousand)),
      bad("top 2^63", "p wcnf 1 1 9223372036854775808\n1 1 0\n", 1,
          top_outside("9223372036854775808")),
      bad("top 2^63 and no clause", "p wcnf 3 1 9223372036854775808\n", 1,
          top_outside("9223372036854775808")),
      bad("top 2^63+1", "p wcnf 1 1 9223372036854775809\n1 1 0\n", 1,
          top_outside("9223372036854775809")),
      bad("top -2^63-1", "p wcnf 1 1 -9223372036854775809\n1 1 0\n", 1,
          top_outside("-9223372036854775809")),
      bad("top of 1000 digits", "p wcnf 1 1 " + thousand + "\n1 1 0\n", 1,
          top_outside(thousand)),
      // ---------------------------------------- counts below 32 bits
      bad("variables -2^31-1", "p cnf -2147483649 1\n", 1,
          count_below("variables", "-2147483649")),
      bad("variables -2^31-1, no clause", "p cnf -2147483649 0\n", 1,
          count_below("variables", "-2147483649")),
      bad("variables -2^31-1 after a comment", "c\np cnf -2147483649 1\n", 2,
          count_below("variables", "-2147483649")),
      bad("variables -2^63+1", "p cnf -9223372036854775807 0\n", 1,
          count_below("variables", "-9223372036854775807")),
      bad("variables of minus 1000 digits", "p cnf -" + thousand + " 1\n", 1,
          count_below("variables", "-" + thousand)),
      bad("clauses -2^31-1", "p cnf 1 -2147483649\n", 1,
          count_below("clauses", "-2147483649")),
      bad("clauses -2^63", "p cnf 1 -9223372036854775808\n", 1,
          count_below("clauses", "-9223372036854775808")),
      bad("clauses -2^63-1", "p cnf 1 -9223372036854775809\n", 1,
          count_below("clauses", "-9223372036854775809")),
      // ------------------------------------------------------ no header
      bad("empty file", "", 0, no_header),
      bad("only comments", "c a\nc b\n\n", 0, no_header),
      bad("only comment lines", "c only\nc comments\n", 0, no_header),
      bad("only comments and a blank line", "c one\nc two\n\nc three\n", 0, no_header),
      // A line that would be the header but for blanks before its 'p': with
      // a clause line after it the file is not read as headerless, whose
      // weights would be the literals.
      bad("indented p line before a clause", " p cnf 1 1\n1 0\n", 1,
          indented_header(" p cnf 1 1")),
      bad("indented p line before two clauses", " p cnf 3 2\n1 0\n-1 2 0\n", 1,
          indented_header(" p cnf 3 2")),
      bad("p line after a tab", "\tp wcnf 2 1\n5 1 0\n", 1,
          indented_header("\\x09p wcnf 2 1")),
      bad("p line behind a byte-order mark", "\xef\xbb\xbfp cnf 2 1\n1 0\n", 1,
          marked_header("\\xef\\xbb\\xbfp cnf 2 1")),
      bad("upper-case P line", "P cnf 2 1\n-1 0\n", 1, upper_case_header("P cnf 2 1")),
      bad("upper-case P CNF line", "P CNF 2 1\n-1 0\n", 1,
          upper_case_header("P CNF 2 1")),
      bad("indented p line after comments, before a hard clause",
          "c first\nc second\n  p wcnf 2 1\nh 1 0\n", 3, indented_header("  p wcnf 2 1")),
      // The first of two is named.
      bad("two header-like lines", " p cnf 2 1\nP cnf 2 1\n1 0\n", 1,
          indented_header(" p cnf 2 1")),
      bad("long indented p line, quoted in part",
          " p cnf 2 1" + std::string(100, ' ') + "x\n1 0\n", 1,
          indented_header(" p cnf 2 1" + std::string(30, ' ') + "...")),
      // Skipped as preamble, a line with a byte-order mark in front would
      // lose the hard clause it begins.
      bad("byte-order mark before a clause", "\xef\xbb\xbfh 1 0\n5 -1 2 0\n", 1,
          "a UTF-8 byte-order mark begins a clause line, '\\xef\\xbb\\xbfh 1 0': remove "
          "the mark"),
      bad("byte-order mark and blanks before a clause", "\xef\xbb\xbf 1 1 0\nh 2 0\n", 1,
          "a UTF-8 byte-order mark begins a clause line, '\\xef\\xbb\\xbf 1 1 0': remove "
          "the mark"),
      bad("only an indented p line", " p cnf 1 1\n", 0,
          std::string(no_header) + "; line 1, " + indented_header(" p cnf 1 1")),
      // ------------------------------ lone CR line ends, NUL bytes
      // Read with CR as white space, the file would be one header line.
      bad("lone CR line ends", "p cnf 3 2\r1 0\r-1 2 0\r", 1, lone_cr),
      bad("lone CR after a header word", "p\rcnf 1 1\n1 0\n", 1, lone_cr),
      bad("lone CR at the end of the header", "p cnf 1 1\r\r\n1 0\n", 1, lone_cr),
      bad("lone CR after the header's text", "p cnf 1 1 x\r1 0\n", 1, lone_cr),
      // A comment would run on over the lines it ends.
      bad("lone CR in a comment before the header", "c a\nc b\rp cnf 1 1\n1 0\n", 2,
          lone_cr),
      bad("lone CR on a blank preamble line", "\rp cnf 1 1\n1 0\n", 1, lone_cr),
      bad("lone CR in a comment among the clauses", "p cnf 2 2\n1 0\nc x\r2 0\n", 3,
          lone_cr),
      bad("lone CR in a comment of a file without a header", "h 1 0\nc x\rh 2 0\n", 2,
          lone_cr),
      bad("NUL bytes in the preamble", bytes("c \0 x\n\0\np cnf 1 1\n1 0\n"), 1,
          nul_before_header),
      bad("NUL byte first", bytes("\0\0\0\0"), 1, nul_before_header),
      bad("NUL byte at a later preamble line's start", bytes("c a\n\0p cnf 1 1\n"), 2,
          nul_before_header),
      bad("NUL byte after blanks before the header", bytes("c a\n \0\n"), 2,
          nul_before_header),
      // ---------------------------------------------------- headerless
      bad("headerless bad clause start", "h 1 0\nx 2 0\n", 2, expected_h_or_weight("x")),
      bad("headerless hh", "h 1 0\nhh 2 0\n", 2, expected_h_or_weight("hh")),
      bad("headerless p line after clauses", "1 1 0\np cnf 1 1\n", 2,
          expected_h_or_weight("p")),
      bad("headerless weight 12abc", "12abc 1 0\n", 1, expected_h_or_weight("12abc")),
      bad("headerless end after h", "h 1 0\nh\n", 2, ends_after_weight),
      bad("headerless end after a soft weight", "h 1 0\n7", 2, ends_after_weight),
      bad("headerless end after a soft weight and a line break", "h 1 0\n3\n", 2,
          ends_after_weight),
      bad("headerless end inside a clause", "h 1 0\nh 1\n2\n", 3, ends_inside_clause),
      bad("headerless end inside a clause without line break", "h 1 0\n3 1 2", 2,
          ends_inside_clause),
      bad("headerless literal x", "h 1 x 0\n", 1, expected_literal("x")),
      bad("headerless literal 2^31", "h 1 0\nh 2147483648 0\n", 2,
          literal_outside("2147483648")),
      bad("headerless weight 2^63", "9223372036854775808 1 0\n", 1,
          weight_outside("9223372036854775808")),
      bad("headerless second weight 2^63", "h 1 0\n9223372036854775808 -1 0\n", 2,
          weight_outside("9223372036854775808")),
      // ------------------------------------------------------- capacities
      too_many_vars("variables 1000010", "p cnf 1000010 0\n"),
      too_many_vars("variables 1000010 and a clause", "p cnf 1000010 1\n1 0\n"),
      too_many_vars("variables 2^31-1", "p cnf 2147483647 1\n1 0\n"),
      too_many_vars("variables 2^31", "p cnf 2147483648 1\n"),
      too_many_vars("variables 2^31 and a clause", "p cnf 2147483648 1\n1 0\n"),
      too_many_vars("variables 2^31+1", "p cnf 2147483649 1\n1 0\n"),
      too_many_vars("variables 2^63", "p cnf 9223372036854775808 0\n"),
      too_many_vars("variables 2^64+1", "p cnf 18446744073709551617 1\n"),
      too_many_vars("variables of 1000 digits", "p cnf " + thousand + " 1\n"),
      too_many_vars("headerless variable 1000010", "h 1000010 0\n"),
      too_many_vars("headerless literal -1000010", "h 1 0\n1 -1000010 0\n"),
      // Both counts too large: only the variables are reported.
      too_many_vars("both counts too large", "p cnf 1000010 20000000\n"),
      too_many_vars("both counts beyond 32 bits", "p cnf 9999999999 9999999999\n"),
      too_many_vars("both counts 2^63+1",
                    "p cnf 9223372036854775809 9223372036854775809\n"),
      too_many_clauses("clauses 20000000", "p cnf 1 20000000\n"),
      too_many_clauses("clauses 20000000 and a clause", "p cnf 1 20000000\n1 0\n"),
      too_many_clauses("clauses 2^31-1", "p cnf 1 2147483647\n"),
      too_many_clauses("clauses 2^31", "p cnf 1 2147483648\n"),
      too_many_clauses("clauses 2^63-1", "p cnf 1 9223372036854775807\n"),
  };
}

std::vector<instance_case> make_fuzz_fixture_cases() {
  return {
      // A capacity violation, and the reset after it.
      too_many_clauses("reset-after-too-many-clauses.cnf", ""),
      too_many_vars("reset-after-too-many-vars.cnf", ""),
      // The second part begins right at the input's end: the line break
      // found near the middle is the last byte. "p4" is a header of one
      // word, so weighted with no variables and no clauses.
      going_on(good("split-at-the-input-end.cnf", "", {},
                    {no_counts("the header (the line that begins with 'p4')")}),
               goes_on(2, 0, "'410'")),
      // The first part fails while the second part's thread may still be
      // starting.
      bad("split-then-error-before-the-split.cnf", "", 2, literal_above("410", 410, 3)),
  };
}

} // namespace

const std::vector<instance_case> &good_cases() {
  static const std::vector<instance_case> cases = make_good_cases();
  return cases;
}

const std::vector<instance_case> &bad_cases() {
  static const std::vector<instance_case> cases = make_bad_cases();
  return cases;
}

const std::vector<instance_case> &fuzz_fixture_cases() {
  static const std::vector<instance_case> cases = make_fuzz_fixture_cases();
  return cases;
}

bool default_capacities() {
  return MAX_VARS == 1000010 && MAX_CLAUSES == 20000000;
}

std::string report_message(const instance_case &c, const std::string &name) {
  if (c.outcome != read_report::bad_input)
    return "";
  return name + (c.line > 0 ? ":" + std::to_string(c.line) : "") + ": " + c.what;
}

std::vector<std::string> report_warnings(const instance_case &c, const std::string &name,
                                         bool tail_read) {
  std::vector<std::string> warnings;
  const auto add = [&](const case_warning &w) { warnings.push_back(named(name, w)); };
  for (const case_warning &w : c.warnings)
    add(w);
  if (tail_read && !c.tail.what.empty())
    add(c.tail);
  return warnings;
}

std::string refutation(const instance_case &c, const std::string &name) {
  return c.refuted.what.empty() ? "" : named(name, c.refuted);
}

std::vector<std::string> run_warnings(const instance_case &c, const std::string &name,
                                      bool tail_read) {
  std::vector<std::string> warnings = report_warnings(c, name, tail_read);
  if (c.outcome == read_report::ok && !c.refuted.what.empty())
    warnings.push_back(refutation(c, name));
  return warnings;
}

std::string printed_warnings(const instance_case &c, const std::string &name,
                             bool tail_read) {
  std::string lines;
  for (const std::string &w : run_warnings(c, name, tail_read))
    lines += "c warning: " + w + "\n";
  return lines;
}

std::string printed_strict_errors(const instance_case &c, const std::string &name,
                                  bool tail_read) {
  std::string lines;
  for (const std::string &w : report_warnings(c, name, tail_read))
    lines += "c error: " + w + "\n";
  if (lines.empty() && c.outcome == read_report::ok && !c.refuted.what.empty())
    lines = "c error: " + refutation(c, name) + "\n";
  return lines;
}

namespace {

bool over_capacity(const instance_case &c) {
  return c.outcome == read_report::too_many_vars ||
         c.outcome == read_report::too_many_clauses;
}

} // namespace

std::string printed_message(const instance_case &c, const std::string &name) {
  if (c.outcome == read_report::ok)
    return "";
  if (over_capacity(c))
    return c.outcome == read_report::too_many_vars ? vars_capacity_line
                                                   : clauses_capacity_line;
  return "c error: " + report_message(c, name) + "\n";
}

int exit_status(const instance_case &c) {
  return c.outcome == read_report::ok ? 0 : over_capacity(c) ? 255 : 1;
}

std::string solution_values(const std::vector<int> &codes) {
  std::string values;
  values.reserve(2 * codes.size());
  for (int code : codes)
    values += code == value_true ? "1 " : code == value_false ? "0 " : "2 ";
  return values;
}
