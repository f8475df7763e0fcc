/* initpro.h: the initPro library, unit propagation from the one-literal
 * clauses of a DIMACS instance, for programs in C or any language that can
 * call C.
 *
 * A call reads one instance (DIMACS CNF "p cnf", weighted "p wcnf", or the
 * headerless 2022 MaxSAT Evaluation format with 'h' for hard clauses; plain
 * or compressed with gzip, bzip2, xz, zstd or lzma, recognised by content),
 * propagates its one-literal clauses exactly as the initPro tool does, and
 * returns the values in a result that the caller owns and frees with
 * initpro_result_free.
 *
 *     initpro_result *r = initpro_propagate_file("instance.cnf");
 *     if (initpro_result_status(r) != INITPRO_OK)
 *       fprintf(stderr, "%s\n", initpro_result_message(r));
 *     ... initpro_result_values(r)[v - 1] is the value of variable v ...
 *     initpro_result_free(r);
 *
 * One instance at a time. The instance lives in process-wide tables, as in
 * the tool, so the calls that read and propagate (initpro_propagate_*) are
 * serialized by a mutex: calls from several threads are safe and run one
 * after the other. Each starts from fresh tables and hands them back before
 * it returns; the result holds its own copy of everything, so it stays valid
 * through later calls, and a process can handle instance after instance. A
 * result is never changed once returned: several threads may read one. It
 * must be freed once, and not used after.
 *
 * The library never prints, never exits, and lets no exception out: every
 * failure, running out of memory included, comes back as a status and the
 * message the tool would print (without its "c error: " prefix).
 *
 * This header is C and C++ compatible and holds no C++ types. Within one
 * major version only additions are made: new functions, new status codes at
 * the end, and new fields at the end of initpro_stats.
 */
#ifndef INITPRO_H
#define INITPRO_H

#include <stddef.h>
#include <stdint.h>

#define INITPRO_VERSION_MAJOR 1

#if defined(__GNUC__)
#define INITPRO_API __attribute__((visibility("default")))
#else
#define INITPRO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call came to. */
typedef enum initpro_status {
  INITPRO_OK = 0,
  INITPRO_CANNOT_OPEN = 1,    /* "Invalid filename: PATH: REASON", REASON as
                                 strerror gives initpro_result_errno */
  INITPRO_BAD_INPUT = 2,      /* "PATH:LINE: WHAT", or "PATH: WHAT" with no line */
  INITPRO_OVER_CAPACITY = 3,  /* "c the number of variables exceeds MAX_VARS, ..."
                                 or the same of clauses and MAX_CLAUSES */
  INITPRO_OUT_OF_MEMORY = 4,  /* "out of memory ..." */
  INITPRO_BAD_ARGUMENT = 5,   /* a null pointer, "-" as a path, 0 as a literal */
  INITPRO_INTERNAL_ERROR = 6, /* any other failure inside the library */
  INITPRO_CANCELLED = 7,      /* "cancelled": initpro_cancel was called */
  INITPRO_CANNOT_WRITE = 8,   /* "PATH: cannot ... the reduced instance file: REASON" */
  INITPRO_REFUSED = 9,        /* "PATH: this file holds something other than ...,
                                 so it is kept: ...": an output path that holds a
                                 file which is not that output's; nothing was
                                 written, and INITPRO_WRITE_FORCE replaces it */
  INITPRO_NAMES_INPUT = 10    /* "PATH: the reduced instance path names the
                                 instance file, ...": an output would overwrite
                                 the instance it was made from; never written */
} initpro_status;

/* The four value codes, as the tool holds them. A conflicting variable has
 * no value: the tool's solution file writes both INITPRO_OPEN and
 * INITPRO_CONFLICTING as 2. */
#define INITPRO_OPEN (-1)        /* no unit literal reached the variable */
#define INITPRO_FALSE 0          /* propagation set it false */
#define INITPRO_TRUE 1           /* propagation set it true */
#define INITPRO_CONFLICTING (-2) /* unit literals of both senses reached it */

/* The weight of a hard clause, which is what 'h' weighs in the 2022
 * format. */
#define INITPRO_HARD INT64_MAX

typedef struct initpro_result initpro_result;

/* Reads the instance at path (not "-": pass standard input's bytes to
 * initpro_propagate_buffer) and propagates. Never returns NULL but when the
 * result itself cannot be allocated, which every accessor below reads as
 * INITPRO_OUT_OF_MEMORY. */
INITPRO_API initpro_result *initpro_propagate_file(const char *path);

/* The same for an instance held in memory, compressed or not: size bytes at
 * data, which must stay unchanged during the call. name stands for it in
 * messages ("<buffer>" when NULL). */
INITPRO_API initpro_result *initpro_propagate_buffer(const void *data, size_t size,
                                                     const char *name);

/* Frees a result; NULL is ignored. */
INITPRO_API void initpro_result_free(initpro_result *result);

/* The status, and its message: "" for INITPRO_OK. The message lives as long
 * as the result. */
INITPRO_API initpro_status initpro_result_status(const initpro_result *result);
INITPRO_API const char *initpro_result_message(const initpro_result *result);

/* The number of variables, and their values: entry i is the value of
 * variable i + 1, one of the four codes. 0 and NULL after a failure; the
 * values may also be NULL when there are no variables. */
INITPRO_API int32_t initpro_result_num_vars(const initpro_result *result);
INITPRO_API const int8_t *initpro_result_values(const initpro_result *result);

/* Warnings about an instance that was read all the same, such as
 * "PATH: the header declares 9 clauses, the file holds 7": how many, and
 * warning i (NULL when i is out of range). */
INITPRO_API size_t initpro_result_warning_count(const initpro_result *result);
INITPRO_API const char *initpro_result_warning(const initpro_result *result, size_t i);

/* The figures that the tool's --stats prints, but for the writing it does
 * not do here. */
typedef struct initpro_stats {
  const char *kind; /* "cnf", "wcnf" or "wcnf 2022", then ", xz compressed"
                       or the like; lives as long as the result */
  int32_t variables;
  int32_t clauses;
  uint64_t literals;
  int64_t unit_clauses;  /* one-literal clauses read */
  int64_t empty_clauses; /* clauses read with no literal at all */
  int64_t set_true;
  int64_t set_false;
  int64_t conflicting;
  int64_t open;
  int64_t satisfied;         /* clauses deleted as satisfied */
  int64_t no_live;           /* clauses left with no live literal */
  double read_seconds;       /* wall seconds: reading and storing the clauses, */
  double occurrence_seconds; /* building the occurrence lists, */
  double propagate_seconds;  /* propagation */
  /* The reduced instance's clauses and literals, with INITPRO_KEEP_REDUCED;
     -1 without it. */
  int64_t reduced_clauses;
  int64_t reduced_literals;
} initpro_stats;

/* Copies the statistics into *stats, of stats_size bytes (pass sizeof
 * *stats: a caller built with an older header gets the fields it knows).
 * Returns the bytes copied; 0, with nothing copied, after a failure. */
INITPRO_API size_t initpro_result_stats(const initpro_result *result,
                                        initpro_stats *stats, size_t stats_size);

/* What the tool writes after the time field of its solution file: each
 * variable's value as 1 (true), 0 (false) or 2 (open or conflicting), each
 * followed by one space. Stores at most size - 1 bytes of it and a closing
 * NUL in buf (nothing when size is 0) and returns its full length, as
 * snprintf does; 2 * num_vars. */
INITPRO_API size_t initpro_result_solution_line(const initpro_result *result, char *buf,
                                                size_t size);

/* Clause by clause, for a caller that holds its clauses already. The
 * instance is the 2022-format one that lists the clauses in the order they
 * were added, so that order decides ties in the queue; its variables are as
 * many as the largest variable that occurs. A builder is the caller's own:
 * it touches no table until it is propagated, and one builder must not be
 * used from two threads at once. */
typedef struct initpro_builder initpro_builder;

/* A builder with no clause; NULL when out of memory. */
INITPRO_API initpro_builder *initpro_builder_new(void);

/* Adds a clause of count literals (k for variable k, -k for its negation;
 * lits may be NULL when count is 0) and weight weight, INITPRO_HARD for a
 * hard clause. 0 is no literal: a clause ends with its count. The first
 * failure sticks: it is returned again by every later call, which adds
 * nothing, and initpro_propagate_builder reports it with its message. */
INITPRO_API initpro_status initpro_builder_add(initpro_builder *builder, int64_t weight,
                                               const int32_t *lits, size_t count);

/* The clauses added so far. */
INITPRO_API size_t initpro_builder_clauses(const initpro_builder *builder);

/* Propagates the builder's instance, as initpro_propagate_file does a file;
 * messages name it "<clauses>", and line N is the Nth clause added. The
 * builder is not changed: more clauses may be added and it may be
 * propagated again. With no clause the instance has no variable. */
INITPRO_API initpro_result *initpro_propagate_builder(const initpro_builder *builder);

/* Frees a builder; NULL is ignored. */
INITPRO_API void initpro_builder_free(initpro_builder *builder);

/* Why a path could not be opened: the errno of an INITPRO_CANNOT_OPEN result
 * (ENOENT, EACCES, EISDIR for a directory, ...), whose message ends with its
 * strerror text. 0 for every other status, and for NULL. */
INITPRO_API int initpro_result_errno(const initpro_result *result);

/* Cancels every call of initpro_propagate_file, _buffer and _builder that
 * has begun and not yet returned when initpro_cancel is called: the one in
 * progress and those waiting behind it for the mutex. Each returns a result
 * of status INITPRO_CANCELLED, message "cancelled", with no values, instead
 * of what it would have returned; a call that is just returning may still
 * return its own outcome. The call in progress notices the cancel at its
 * next look: its reader looks at every block it takes in (a few hundred KB)
 * and, on a pipe, FIFO or other input that may block, at least every 20 ms
 * while it waits for bytes, so it also ends on a FIFO that never gets a
 * writer or whose writer writes for ever; a cancel that comes once the
 * instance is read lets propagation, which is bounded by the instance, run
 * to its end first. The calls waiting behind it return without reading.
 * A cancel is never kept: with no call begun and not returned, it does
 * nothing, and every call begun after it runs as usual. The library stays
 * usable: the next call starts from fresh tables. Calls refused on their
 * arguments (INITPRO_BAD_ARGUMENT, a builder's stuck failure) return before
 * they begin. initpro_cancel may be called from any thread, and from a
 * signal handler: it only counts the cancel in a lock-free atomic. */
INITPRO_API void initpro_cancel(void);

/* The reduced instance: what the values leave of the instance, as the
 * tool's --reduced writes it. Every clause the input held that no true
 * literal satisfies, in input order, without its false literals and with
 * every other literal as it stands (repeats, both senses, literals of
 * conflicting variables); a clause whose literals are all false stays,
 * empty, with its weight. Kept only when the call asks for it: without the
 * flag no memory or time is spent on it. */

/* Flags of the initpro_propagate_*_with calls. */
#define INITPRO_KEEP_REDUCED 1u /* keep the reduced instance in the result */
/* Keep the proof of what propagation found, in one format (at most one of
 * the three): the trace of initPro --proof, which goes on to the reduced
 * instance when INITPRO_KEEP_REDUCED is given too. Only a plain CNF has
 * one: for a weighted instance the result holds none, and
 * initpro_result_write_proof says why. */
#define INITPRO_KEEP_PROOF_DRAT 2u
#define INITPRO_KEEP_PROOF_LRAT 4u
#define INITPRO_KEEP_PROOF_BINARY 8u
/* Keep the instance hash (initpro_result_hash), taken while the instance is
 * read: a large file is then read by one thread, not in two parts at once. */
#define INITPRO_KEEP_HASH 16u

/* As initpro_propagate_file, _buffer and _builder, with flags: 0, or any of
 * INITPRO_KEEP_REDUCED and INITPRO_KEEP_HASH and at most one
 * INITPRO_KEEP_PROOF_ flag. An unknown flag, or two proof formats, is
 * INITPRO_BAD_ARGUMENT. */
INITPRO_API initpro_result *initpro_propagate_file_with(const char *path, unsigned flags);
INITPRO_API initpro_result *initpro_propagate_buffer_with(const void *data, size_t size,
                                                          const char *name,
                                                          unsigned flags);
INITPRO_API initpro_result *initpro_propagate_builder_with(const initpro_builder *builder,
                                                           unsigned flags);

/* Whether the result holds a reduced instance (1) or not (0: a failure, or
 * no INITPRO_KEEP_REDUCED). */
INITPRO_API int initpro_reduced_held(const initpro_result *result);

/* Its kind, "cnf", "wcnf" or "wcnf 2022" (that of the input; NULL when none
 * is held); its top weight, -1 when the input declares none (a "wcnf 2022"
 * input has INITPRO_HARD); and its clauses. A header may declare -1 as its
 * top ("p wcnf 3 2 -1"), which the reduced file keeps; initpro_reduced_top
 * gives -1 for it too, and initpro_reduced_top_declared tells the two
 * apart: 1 when the input declares a top weight (a "wcnf 2022" input
 * included), 0 when it does not or no reduced instance is held. */
INITPRO_API const char *initpro_reduced_kind(const initpro_result *result);
INITPRO_API int64_t initpro_reduced_top(const initpro_result *result);
INITPRO_API int initpro_reduced_top_declared(const initpro_result *result);
INITPRO_API size_t initpro_reduced_clauses(const initpro_result *result);

/* Clause i (0 when i is out of range): its weight (0 in a "cnf" instance),
 * and its literals, *count of them (NULL when it has none). */
INITPRO_API int64_t initpro_reduced_weight(const initpro_result *result, size_t i);
INITPRO_API const int32_t *initpro_reduced_literals(const initpro_result *result,
                                                    size_t i, size_t *count);

/* All of it at once: the literals of every clause one after another
 * (*count of them), where clause i is entries [starts[i], starts[i + 1]),
 * starts having clauses + 1 entries, and the weights, one per clause. NULL
 * when none is held or the array would be empty. */
INITPRO_API const int32_t *initpro_reduced_all_literals(const initpro_result *result,
                                                        size_t *count);
INITPRO_API const int64_t *initpro_reduced_starts(const initpro_result *result);
INITPRO_API const int64_t *initpro_reduced_weights(const initpro_result *result);

/* Writing files. Every call that writes a file keeps what a user may lose,
 * as the tool does:
 * - A file is replaced whole: the bytes go to a new file beside it, flushed
 *   to disk and renamed over the path, so that on failure whatever was at
 *   path is left as it was. A FIFO, a terminal or /dev/null is written in
 *   place. "-" is not written (a library has no standard output of its own).
 * - A file is never written over the instance its result was read from
 *   (INITPRO_NAMES_INPUT), whatever the flags.
 * - An existing file that is not empty and is not that output's own (a
 *   solution line for a solution, a reduced instance that initPro wrote for
 *   a reduced instance, a table that initpro-batch wrote for a table) is
 *   kept (INITPRO_REFUSED), and so is any file whose name is an instance's
 *   (.cnf, .wcnf, .dimacs, plain or compressed) at a solution's or a table's
 *   path, whatever it holds: a one-line instance may read as a solution line.
 *   INITPRO_WRITE_FORCE replaces them.
 * Each returns INITPRO_OK, INITPRO_BAD_ARGUMENT (a NULL or "-" path, an
 * unknown flag, nothing to write), INITPRO_REFUSED, INITPRO_NAMES_INPUT or
 * INITPRO_CANNOT_WRITE, and stores the message in message as snprintf would
 * (at most size - 1 bytes and a NUL; nothing when size is 0 or message is
 * NULL): "" on success, else "PATH: WHAT". */

/* Flags of the calls that write files. */
#define INITPRO_WRITE_FORCE 1u /* replace a file that is not the output's own */
/* initpro_write_output: compress as the path's suffix asks (.gz, .bz2, .xz,
 * .zst), as the reduced instance and the proof are written */
#define INITPRO_WRITE_BY_SUFFIX 2u

/* Writes the reduced instance to path exactly as the tool's --reduced does:
 * the same text, compressed as the path's suffix asks (.gz, .bz2, .xz,
 * .zst). INITPRO_BAD_ARGUMENT when the result holds none, or the path
 * ends in the suffix of a format that is not written (.lzma, .Z, .lz4, .lz,
 * .zip, .7z, .rar), as the tool refuses it. */
INITPRO_API initpro_status initpro_result_write_reduced_with(const initpro_result *result,
                                                             const char *path,
                                                             unsigned flags,
                                                             char *message, size_t size);

/* initpro_result_write_reduced_with, flags 0. */
INITPRO_API initpro_status initpro_result_write_reduced(const initpro_result *result,
                                                        const char *path, char *message,
                                                        size_t size);

/* Writes the solution file to path as the tool writes it: seconds (the time
 * field, 0 or more), then the solution line. INITPRO_BAD_ARGUMENT after a
 * failed result or for negative seconds. */
INITPRO_API initpro_status initpro_result_write_solution(const initpro_result *result,
                                                         const char *path,
                                                         int64_t seconds, unsigned flags,
                                                         char *message, size_t size);

/* The outputs the guards know, for the calls below, which take them as an
 * int: any other value is INITPRO_BAD_ARGUMENT. */
typedef enum initpro_output {
  INITPRO_OUTPUT_SOLUTION = 0,
  INITPRO_OUTPUT_REDUCED = 1,
  INITPRO_OUTPUT_TABLE = 2, /* a table of initpro-batch: CSV with its header row,
                               or JSON lines whose objects begin with "path" */
  INITPRO_OUTPUT_PROOF = 3  /* a clausal trace: DRAT, binary DRAT or LRAT */
} initpro_output;

/* Whether an output of kind may be written to path, as the calls above
 * decide before they write (they look again just before they replace a
 * file): INITPRO_OK, INITPRO_REFUSED, or INITPRO_BAD_ARGUMENT. It knows no
 * instance: a caller with inputs of its own checks those. */
INITPRO_API initpro_status initpro_check_output(const char *path, int kind,
                                                unsigned flags, char *message,
                                                size_t size);

/* Writes size bytes at data, as they are, to path as an output of kind. */
INITPRO_API initpro_status initpro_write_output(const char *path, int kind,
                                                const void *data, size_t data_size,
                                                unsigned flags, char *message,
                                                size_t size);

/* What the file that initpro_result_write_reduced writes says of the
 * reduced instance besides its clauses: its header line and comments. With
 * the clauses it is the whole of it, so that a reduced instance taken apart
 * (sent to another process, say) can be put together again by
 * initpro_result_from_reduced and written to the same bytes. */
typedef struct initpro_reduced_info {
  const char *kind;       /* "cnf", "wcnf" or "wcnf 2022" */
  const char *source;     /* the instance's name in messages: its path, "<bytes>" */
  int64_t top;            /* as initpro_reduced_top gives it */
  int32_t top_declared;   /* as initpro_reduced_top_declared gives it */
  int32_t variables;      /* the instance's variables, */
  int32_t set;            /* of which set true or false, */
  int32_t conflicting;    /* conflicting */
  int32_t open;           /* and open */
  int64_t clauses_read;   /* the clauses the instance held */
  uint64_t literals_read; /* and their literals */
} initpro_reduced_info;

/* Copies the info of the reduced instance that result holds into *info, of
 * info_size bytes (pass sizeof *info, as for initpro_result_stats); kind and
 * source live as long as the result. Returns the bytes copied; 0, with
 * nothing copied, when none is held. */
INITPRO_API size_t initpro_reduced_info_of(const initpro_result *result,
                                           initpro_reduced_info *info, size_t info_size);

/* A result that holds the reduced instance of info (of info_size bytes, at
 * least sizeof(initpro_reduced_info)) and of the clauses given as
 * initpro_reduced_all_literals, _starts and _weights give them: clauses
 * clauses, starts of clauses + 1 entries, starts[clauses] == literal_count;
 * all are copied. Its status is INITPRO_OK; it holds no values (no
 * variables), warnings or figures but the reduced instance's two, and the
 * initpro_reduced_* calls and initpro_result_write_reduced read it as they
 * read the result it was taken from. Parts that no reduced instance has (an
 * unknown kind, counts that do not add up, starts out of order, a literal 0
 * or beyond the variables, a weight in a "cnf" instance) give a result of
 * status INITPRO_BAD_ARGUMENT whose message says which. */
INITPRO_API initpro_result *initpro_result_from_reduced(
    const initpro_reduced_info *info, size_t info_size, const int32_t *literals,
    size_t literal_count, const int64_t *starts, const int64_t *weights, size_t clauses);

/* The proof a result holds, with an INITPRO_KEEP_PROOF_ flag: *size bytes
 * (text, or binary DRAT), which live as long as the result; NULL, with *size
 * 0, when it holds none (a failure, no such flag, a weighted instance). */
INITPRO_API const void *initpro_result_proof(const initpro_result *result, size_t *size);

/* The instance hash of a plain CNF ("p cnf"), with INITPRO_KEEP_HASH: the
 * key of the Global Benchmark Database, 32 lower-case hex digits, the MD5 of
 * the clauses' text (every literal as the file writes it and one blank after
 * it, then 0, clauses joined by one blank; the header, comments and other
 * white space left out, and nothing after the last declared clause), the same
 * for a compressed file and its plain twin. "" when the result holds none: a
 * weighted instance (and a builder's, which is one), a failure, no flag.
 * Lives as long as the result. */
INITPRO_API const char *initpro_result_hash(const initpro_result *result);

/* Whether the proof holds the empty clause: propagation refuted the
 * instance. 0 without a proof. */
INITPRO_API int initpro_result_proof_refutes(const initpro_result *result);

/* Writes the proof to path, compressed as the path's suffix asks, under the
 * guards of the writes above: INITPRO_OUTPUT_PROOF's owner is a file that
 * reads as a clausal trace. INITPRO_BAD_ARGUMENT when the result holds none
 * (the message says why: a weighted instance, say). */
INITPRO_API initpro_status initpro_result_write_proof(const initpro_result *result,
                                                      const char *path, unsigned flags,
                                                      char *message, size_t size);

/* "MAJOR.MINOR.PATCH" of the library. */
INITPRO_API const char *initpro_version(void);

#ifdef __cplusplus
}
#endif

#endif /* INITPRO_H */
