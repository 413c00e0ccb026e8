/*
 * Sets the command-line conventions every tool shares, holding three pieces of process-wide state:
 * the program name, the help text and the last option as the user wrote it. Call zq_cli_setup
 * first so messages name the tool. Then call zq_cli_next in a loop; it wraps getopt_long and
 * records each option into g_option. After each option, the converters can check its optarg. Every
 * rejection goes through zq_cli_fail, which prints one line naming g_option and ends the program
 * with status 2.
 */
#include "cli.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Used in messages until zq_cli_setup replaces it. */
static const char *g_program = "tool";
static const char *g_help = "";
/* Holds the option text for messages; snprintf cuts anything past 63 characters. */
static char g_option[64] = "";

/* Only the pointers are kept, so both strings must stay valid for as long as messages or --help
   can be printed. */
void zq_cli_setup(const char *program, const char *help) {
  g_program = program;
  g_help = help;
}

/* The buffer is rewritten by every zq_cli_next call that returns an option. */
const char *zq_cli_option(void) { return g_option; }

/* The whole message goes to stderr, for example "zqcameras: unexpected argument "x" (see --help)".
   exit(2) means callers never see it return. */
void zq_cli_fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(stderr, "%s: ", g_program);
  vfprintf(stderr, format, args);
  fputs(" (see --help)\n", stderr);
  va_end(args);
  exit(2);
}

/* Compares exactly `length` characters and requires the same full length, so for "--seconds=5" a
   length of 7 matches "seconds" but neither "sec" nor "secondsx". */
static const struct option *findLong(const struct option *longopts, const char *name, size_t length) {
  for (const struct option *o = longopts; o->name; ++o)
    if (strlen(o->name) == length && strncmp(o->name, name, length) == 0) return o;
  return NULL;
}

/* Each call returns one option value; errors and help end the process instead of returning. */
int zq_cli_next(int argc, char *const argv[], const char *shortopts, const struct option *longopts) {
  /* A leading ':' tells a missing value apart from an unknown option. */
  char spec[128];
  /* A ':' the caller already gave is dropped, so "h" and ":h" both become ":h". Short-option
     strings longer than 126 characters are cut. */
  snprintf(spec, sizeof spec, ":%s", shortopts[0] == ':' ? shortopts + 1 : shortopts);
  /* Keeps getopt silent; every message comes from zq_cli_fail instead. */
  opterr = 0;
  /* getopt_long sets this only when a long option matched, so -1 marks a short option or an error. */
  int index = -1;
  const int c = getopt_long(argc, argv, spec, longopts, &index);
  if (c == -1) return -1;
  /* Read only on the error paths. There it is the word just consumed; the range check falls back
     to "". */
  const char *arg = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
  /* Examples: a long match gives "--name"; a valid short option gives "-x"; a bad long word
     "--colour=red" gives "--colour"; any other error gives "-" plus optopt. */
  if (index >= 0)
    snprintf(g_option, sizeof g_option, "--%s", longopts[index].name);
  else if (c != '?' && c != ':')
    snprintf(g_option, sizeof g_option, "-%c", c);
  else if (strncmp(arg, "--", 2) == 0)
    snprintf(g_option, sizeof g_option, "%.*s", (int)strcspn(arg, "="), arg);
  else
    snprintf(g_option, sizeof g_option, "-%c", optopt);
  if (c == 'h') {
    fputs(g_help, stdout);
    exit(0);
  }
  /* getopt reports ':' for a missing value only because the spec begins with ':'. */
  if (c == ':') zq_cli_fail("%s needs a value", g_option);
  if (c == '?') {
    const char *eq = strchr(arg, '=');
    /* getopt also reports '?' when a value is given to a no_argument long option. Here "--help=1"
       is reported as "takes no value", while "--hlep=1" is reported as unknown. */
    if (strncmp(arg, "--", 2) == 0 && eq && findLong(longopts, arg + 2, (size_t)(eq - arg - 2)))
      zq_cli_fail("%s takes no value", g_option);
    zq_cli_fail("unknown option %s", g_option);
  }
  return c;
}

/* Accepts base 10 only, and only if the entire text is consumed. For example, "12abc" fails on
   *end, "" fails on end == text, and out-of-range text fails on errno (ERANGE). */
long zq_cli_long(const char *text, long low, long high) {
  char *end = NULL;
  /* strtol sets errno only on failure, so a stale value must be cleared first. */
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high)
    zq_cli_fail("%s wants a whole number from %ld to %ld, not \"%s\"", g_option, low, high, text);
  return v;
}

double zq_cli_double(const char *text, double low, double high) {
  char *end = NULL;
  errno = 0;
  const double v = strtod(text, &end);
  /* isfinite rejects "inf" and "nan", which strtod accepts. */
  if (errno || end == text || *end || !isfinite(v) || v < low || v > high) {
    /* A high bound of 1e9 or more is worded as "at least"; the upper check above still applies. */
    if (high >= 1e9)
      zq_cli_fail("%s wants a number of at least %g, not \"%s\"", g_option, low, text);
    zq_cli_fail("%s wants a number from %g to %g, not \"%s\"", g_option, low, high, text);
  }
  return v;
}

void zq_cli_size(const char *text, int low, int high, int *width, int *height) {
  char x = 0, tail = 0;
  int w = 0, h = 0;
  /* Exactly three conversions are required. "640x480" fills w, x and h. "640x480p" also fills
     tail, giving four, and is rejected. */
  if (sscanf(text, "%d%c%d%c", &w, &x, &h, &tail) != 3 || x != 'x' || w < low || w > high || h < low ||
      h > high)
    zq_cli_fail("%s wants WIDTHxHEIGHT, each from %d to %d, not \"%s\"", g_option, low, high, text);
  *width = w;
  *height = h;
}

int zq_cli_choice(const char *text, const char *const names[]) {
  char list[256] = "";
  for (int i = 0; names[i]; ++i) {
    if (strcmp(text, names[i]) == 0) return i;
    /* The +3 leaves room for ", " and the terminator; a name that does not fit is left out of the
       message. */
    if (strlen(list) + strlen(names[i]) + 3 < sizeof list) {
      if (i > 0) strcat(list, ", ");
      strcat(list, names[i]);
    }
  }
  /* zq_cli_fail does not return, so the function needs no return value after it. */
  zq_cli_fail("%s is one of %s, not \"%s\"", g_option, list, text);
}
