/* The command-line conventions every tool follows, over getopt_long:
 *   --help (or -h) prints the tool's help to standard output and exits 0;
 *   an unknown option, a missing value or a value out of range prints one
 *   line, "TOOL: reason (see --help)", to standard error and exits 2.
 * Usable from C and C++. */
#ifndef ZQ_TOOLS_CLI_H
#define ZQ_TOOLS_CLI_H

#include <getopt.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Names the tool in messages and gives the text --help prints. */
void zq_cli_setup(const char *program, const char *help);

/** The next option, as getopt_long returns it (its `val`), -1 after the last.
 *  `longopts` must hold {"help", no_argument, 0, 'h'}; --help and -h never
 *  return. Unknown options and missing values end the program with status 2.
 *  After -1, argv[optind..argc-1] are the operands. */
int zq_cli_next(int argc, char *const argv[], const char *shortopts, const struct option *longopts);

/** The option zq_cli_next returned last, as written ("--seconds"). */
const char *zq_cli_option(void);

/** Prints "TOOL: reason (see --help)" to standard error and exits 2. */
#if defined(__GNUC__)
__attribute__((noreturn, format(printf, 1, 2)))
#endif
void zq_cli_fail(const char *format, ...);

/** `text` as a whole number from `low` to `high`, else zq_cli_fail naming the
 *  current option. */
long zq_cli_long(const char *text, long low, long high);
/** `text` as a finite number from `low` to `high`, else zq_cli_fail. */
double zq_cli_double(const char *text, double low, double high);
/** `text` as WIDTHxHEIGHT, each from `low` to `high`, else zq_cli_fail. */
void zq_cli_size(const char *text, int low, int high, int *width, int *height);
/** The index of `text` in the null-terminated `names`, else zq_cli_fail
 *  listing them. */
int zq_cli_choice(const char *text, const char *const names[]);

#ifdef __cplusplus
}
#endif

#endif
