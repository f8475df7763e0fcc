/*
 * Forms a reduced instance as text in a buffer that goes to a sink block by block, and recognises
 * such text at the head of a file. The reduced_writer constructor writes the comments and header,
 * clause adds lines, and finish must come last, since it pushes out the final partial block. The
 * first failure of the sink is kept, stops later writes and is reported by finish. Tables and
 * gathered instances both go through reduced_writer, so their lines have the same form.
 */
#include "output/reduced_writer.h"

#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/byte_source.h"
#include "input/decode.h"

const char *const reduced_signature = "c reduced instance written by initPro";

namespace {

// The text goes to the sink in blocks of this size, or a little less.
constexpr size_t block = size_t(1) << 18;
// The most bytes one number takes, with its space: a sign and 19 digits.
constexpr size_t number_bytes = 21;

// name for a comment line: a byte that would end the line, or any other
// control byte, shows as '?'.
std::string comment_safe(const std::string &name) {
  std::string out = name;
  for (char &ch : out)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
      ch = '?';
  return out;
}

} // namespace

bool written_headerless(const reduced_header &h) {
  return h.kind == instance_kind::wcnf_2022 && h.hard_clauses > 0 &&
         h.largest_variable == h.variables;
}

reduced_writer::reduced_writer(byte_sink &sink, const reduced_header &h)
    : sink_(sink), kind_(h.kind), hard_as_h_(written_headerless(h)), buffer_(block) {
  // The signature has to be the file's first bytes, because starts_reduced_instance compares from
  // position 0; the version follows it and takes no part in that test.
  text(std::string(reduced_signature) + " " + INITPRO_VERSION + "\n");
  text("c from " + comment_safe(h.source) + ", under the values of its solution\n");
  text("c variables: " + std::to_string(h.variables) + ", of which " +
       std::to_string(h.set) + " set (they occur no more), " +
       std::to_string(h.conflicting) + " conflicting, " + std::to_string(h.open) +
       " open\n");
  text("c clauses: " + std::to_string(h.clauses_read) + " read, " +
       std::to_string(h.clauses_read - h.clauses) + " satisfied and left out, " +
       std::to_string(h.clauses) + " left, " + std::to_string(h.empty_clauses) +
       " of them empty\n");
  text("c literals: " + std::to_string(h.literals_read) + " read, " +
       std::to_string(h.literals) + " left\n");
  const std::string counts =
      std::to_string(h.variables) + " " + std::to_string(h.clauses);
  switch (h.kind) {
  case instance_kind::cnf:
    text("p cnf " + counts + "\n");
    break;
  case instance_kind::wcnf:
    text("p wcnf " + counts + (h.top_declared ? " " + std::to_string(h.top) : "") + "\n");
    break;
  case instance_kind::wcnf_2022:
    // Where the headerless form would not read back as this instance, the
    // classic header, with the hard weight as top, says what it is.
    if (!hard_as_h_)
      text("p wcnf " + counts + " " + std::to_string(INT64_MAX) + "\n");
    break;
  }
}

void reduced_writer::text(const std::string &s) {
  room(s.size());
  std::memcpy(buffer_.data() + used_, s.data(), s.size());
  used_ += s.size();
}

// A piece larger than the buffer always triggers the flush first, so the buffer grows only when it
// is empty.
void reduced_writer::room(size_t bytes) {
  if (used_ + bytes > buffer_.size())
    flush();
  if (bytes > buffer_.size())
    buffer_.resize(bytes);
}

// The caller must have made room for number_bytes. The longest value, -9223372036854775808, takes
// 20 characters, which leaves the 21st for the space.
void reduced_writer::number(int64_t x) {
  char *const at = buffer_.data() + used_;
  const std::to_chars_result r = std::to_chars(at, at + number_bytes, x);
  *r.ptr = ' ';
  used_ = size_t(r.ptr + 1 - buffer_.data());
}

void reduced_writer::flush() {
  if (!failed_ && used_ > 0 && !sink_.write(buffer_.data(), used_, &error_))
    failed_ = true;
  // Reset after a failure too: the text is dropped, and the buffer has room again.
  used_ = 0;
}

void reduced_writer::clause(int64_t weight, const int32_t *lits, int32_t count) {
  if (failed_)
    return;
  // When a 2022 instance gets the classic header, its hard clauses take the branch below and carry
  // 9223372036854775807, equal to the header's top.
  if (hard_as_h_ && weight == INT64_MAX) {
    room(2);
    buffer_[used_++] = 'h';
    buffer_[used_++] = ' ';
  } else if (kind_ != instance_kind::cnf) {
    room(number_bytes);
    number(weight);
  }
  for (int32_t k = 0; k < count; k++) {
    // Checked for each literal, so a clause longer than the buffer spreads over several blocks.
    if (used_ + number_bytes > buffer_.size())
      flush();
    number(lits[k]);
  }
  room(2);
  buffer_[used_++] = '0';
  buffer_[used_++] = '\n';
}

bool reduced_writer::finish(std::string *error) {
  flush();
  // Skipped after a failed write, so error_ still holds the first failure.
  if (!failed_ && !sink_.finish(&error_))
    failed_ = true;
  if (failed_)
    *error = error_;
  return !failed_;
}

bool write_reduced_tables(const reduced_header &header, byte_sink &sink,
                          std::string *error) {
  reduced_writer out(sink, header);
  // The walk visits the remaining clauses even after a failed write; clause then returns at once.
  visit_reduced_clauses(out);
  return out.finish(error);
}

// Needs one more entry in starts than in weights; an empty clause has equal bounds and gets no
// literals before its 0.
bool write_reduced_instance(const reduced_instance &r, byte_sink &sink,
                            std::string *error) {
  reduced_writer out(sink, r.header);
  for (size_t i = 0; i < r.weights.size(); i++)
    out.clause(r.weights[i], r.literals.data() + r.starts[i],
               int32_t(r.starts[i + 1] - r.starts[i]));
  return out.finish(error);
}

bool starts_reduced_instance(const std::string &bytes) {
  // Bytes shorter than the signature compare unequal, so a truncated head gives false.
  return bytes.compare(0, std::strlen(reduced_signature), reduced_signature) == 0;
}

std::string decoded_prefix(const std::string &head, size_t want, bool *ended) {
  compression found = compression::none;
  std::unique_ptr<byte_source> text =
      open_decoded(std::make_unique<memory_source>(
                       reinterpret_cast<const unsigned char *>(head.data()), head.size()),
                   &found);
  std::string start(want, '\0');
  size_t n = 0;
  *ended = false;
  // A read may give fewer bytes than asked. Once want bytes are in, nothing more is read, so
  // *ended stays false even when the text stops exactly there.
  while (n < want) {
    const long got = text->read(reinterpret_cast<unsigned char *>(&start[n]), want - n);
    if (got <= 0) {
      *ended = got == 0;
      break;
    }
    n += size_t(got);
  }
  start.resize(n);
  return start;
}

bool head_holds_reduced_instance(const std::string &head) {
  bool ended = false;
  return starts_reduced_instance(
      decoded_prefix(head, std::strlen(reduced_signature), &ended));
}

bool holds_reduced_instance(const char *path) {
  struct stat st;
  // Only a regular file is opened: a FIFO would lose its first bytes.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::string head(reduced_head_bytes, '\0');
  size_t n = 0;
  while (n < head.size()) {
    const ssize_t got = ::read(fd, &head[n], head.size() - n);
    if (got <= 0)
      break;
    n += size_t(got);
  }
  close(fd);
  // Cuts off the zero padding, which would otherwise be taken for file content.
  head.resize(n);
  return head_holds_reduced_instance(head);
}
