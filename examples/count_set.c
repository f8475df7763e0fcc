/* Reads an instance and prints how many of its variables propagation sets. */
#include <initpro.h>
#include <stdio.h>

int main(int argc, char **argv) {
  initpro_result *r = initpro_propagate_file(argc > 1 ? argv[1] : NULL);
  const int8_t *values = initpro_result_values(r);
  int32_t vars = initpro_result_num_vars(r), set = 0;
  for (int32_t i = 0; i < vars; i++)
    set += values[i] == INITPRO_TRUE || values[i] == INITPRO_FALSE;
  int ok = initpro_result_status(r) == INITPRO_OK;
  if (ok)
    printf("%d of %d variables set\n", (int)set, (int)vars);
  else
    fprintf(stderr, "%s\n", initpro_result_message(r));
  initpro_result_free(r);
  return ok ? 0 : 1;
}
