/* The benchmark's driver of the C library: reads and propagates one
 * instance through libinitpro, as initPro does, and writes what initPro
 * writes: the solution line (with 0 for its time field) to the file named
 * second, and the phase seconds, as --stats names them, to standard error.
 *
 *   lib_driver INSTANCE SOLUTION
 */
#include <initpro.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: lib_driver INSTANCE SOLUTION\n");
    return 2;
  }
  initpro_result *r = initpro_propagate_file(argv[1]);
  if (initpro_result_status(r) != INITPRO_OK) {
    fprintf(stderr, "c error: %s\n", initpro_result_message(r));
    initpro_result_free(r);
    return 1;
  }
  size_t length = initpro_result_solution_line(r, NULL, 0);
  char *line = malloc(length + 1);
  FILE *out = fopen(argv[2], "w");
  if (!line || !out) {
    fprintf(stderr, "c error: %s: cannot write the solution\n", argv[2]);
    return 1;
  }
  initpro_result_solution_line(r, line, length + 1);
  int written = fputs("0 ", out) >= 0 && fwrite(line, 1, length, out) == length;
  if (fclose(out) != 0 || !written) {
    fprintf(stderr, "c error: %s: cannot write the solution\n", argv[2]);
    return 1;
  }
  initpro_stats s;
  initpro_result_stats(r, &s, sizeof s);
  fprintf(stderr,
          "c read seconds: %.3f\nc occurrences seconds: %.3f\n"
          "c propagate seconds: %.3f\n",
          s.read_seconds, s.occurrence_seconds, s.propagate_seconds);
  free(line);
  initpro_result_free(r);
  return 0;
}
