/*
 * Gives a fixed string for an instance kind, or "?" for other values.
 */
#include "lists/read_report.h"

const char *instance_kind_name(instance_kind kind) {
  switch (kind) {
  case instance_kind::cnf:
    return "cnf";
  case instance_kind::wcnf:
    return "wcnf";
  case instance_kind::wcnf_2022:
    return "wcnf 2022";
  }
  return "?";
}
