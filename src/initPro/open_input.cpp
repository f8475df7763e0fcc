// Opening the instance: the file or standard input, its decoding when it is
// compressed, and the read itself (reader.h). The capacity violations end the
// process here, through the run sequence.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "initPro/reader.h"
#include "initPro/run.h"
#include "input/cancel.h"
#include "input/read_ahead.h"
#include "output/quoted.h"

std::string display_name(const char *path) {
  return std::strcmp(path, "-") == 0 ? "<stdin>" : shown_path(path);
}

namespace {

// The first limit bytes of another source; the rest is never read.
class capped_source : public byte_source {
public:
  capped_source(std::unique_ptr<byte_source> inner, uint64_t limit)
      : inner_(std::move(inner)), left_(limit) {}
  long read(unsigned char *buf, size_t cap) override {
    if (left_ == 0)
      return 0;
    const long n = inner_->read(buf, size_t(std::min<uint64_t>(cap, left_)));
    if (n < 0)
      error_ = inner_->error();
    else
      left_ -= uint64_t(n);
    return n;
  }
  bool drain() override { return true; }

private:
  std::unique_ptr<byte_source> inner_;
  uint64_t left_;
};

// Opens path for reading. A FIFO's open waits for a writer; when the read
// watches for a cancel (cancel.h) it must not, so the file is opened without
// waiting and then made blocking again: fd_source waits for its bytes in
// polls that see a cancel.
int open_instance(const char *path) {
  if (!cancel_watched())
    return open(path, O_RDONLY | O_CLOEXEC);
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
      const int reason = errno;
      close(fd);
      errno = reason;
      return -1;
    }
  }
  return fd;
}

} // namespace

read_report read_input(std::unique_ptr<byte_source> raw, const std::string &name,
                       uint64_t raw_bytes, const input_split *split,
                       const input_options &options) {
  compression packing = compression::none;
  std::unique_ptr<byte_source> source =
      open_decoded(std::move(raw), &packing, options.decoder_memory_limit);
  if (options.decoded_limit != UINT64_MAX)
    source = std::make_unique<capped_source>(std::move(source), options.decoded_limit);
  // Decoding costs about as much as parsing, so compressed input is decoded
  // on a second thread while this one parses.
  if (packing != compression::none)
    source = std::make_unique<read_ahead_source>(
        std::move(source), options.read_ahead_block, options.read_ahead_blocks);
  const uint64_t bytes = packing == compression::none ? raw_bytes : 0;
  read_report report = read_instance(*source, name, bytes, bytes ? split : nullptr,
                                     options.lists, bytes || packing != compression::none,
                                     options.headerless_meant, options.hash);
  report.packing = packing;
  // A compressed input is decoded to its end even when the instance text
  // stops earlier, so that a damaged tail is reported, not passed over.
  if (report.outcome == read_report::ok && packing != compression::none &&
      !source->drain()) {
    report.outcome = read_report::bad_input;
    report.message = name + ": " + source->error();
  }
  return report;
}

read_report read_path(const char *path, const input_options &options) {
  const bool standard_input = std::strcmp(path, "-") == 0;
  const int fd = standard_input ? 0 : open_instance(path);
  struct stat st;
  const bool known = fd >= 0 && fstat(fd, &st) == 0;
  // A directory opens, but as an instance it is a path that cannot be.
  if (fd < 0 || (known && S_ISDIR(st.st_mode))) {
    read_report report;
    report.outcome = read_report::cannot_open;
    report.error_number = fd < 0 ? errno : EISDIR;
    report.message = std::strerror(report.error_number);
    if (fd >= 0 && !standard_input)
      close(fd);
    return report;
  }
  const uint64_t bytes =
      known && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  input_split split;
  split.open_at = [fd](uint64_t offset) -> std::unique_ptr<byte_source> {
    return std::make_unique<fd_source>(fd, offset);
  };
  read_report report = read_input(std::make_unique<fd_source>(fd), display_name(path),
                                  bytes, &split, options);
  if (!standard_input)
    close(fd);
  return report;
}

int build_instance(const char *path, read_report &report, const input_options &options) {
  report = read_path(path, options);
  if (report.outcome == read_report::too_many_vars ||
      report.outcome == read_report::too_many_clauses)
    end_over_capacity(report.outcome);
  return report.outcome == read_report::ok;
}
