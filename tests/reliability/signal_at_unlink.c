// Preloaded into occgen by the test of a signal during the fatal end. The first file that
// the process removes raises the signal named by SIGNAL_AT_UNLINK (a number) at the removing
// thread, just before the removal, which is then slowed down: the signal arrives exactly
// while the run removes its temporary file. Later removals go straight through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

static int (*next_unlinkat)(int, const char*, int);
static int signal_to_raise;

__attribute__((constructor)) static void read_signal_to_raise(void) {
  next_unlinkat = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  const char* number = getenv("SIGNAL_AT_UNLINK");
  signal_to_raise = number != NULL ? atoi(number) : 0;
}

int unlinkat(int directory, const char* name, int flags) {
  const int number = signal_to_raise;
  if (number != 0) {
    signal_to_raise = 0;
    raise(number);
    const struct timespec slow_removal = {0, 200 * 1000 * 1000};
    nanosleep(&slow_removal, NULL);
  }
  return next_unlinkat(directory, name, flags);
}
