/* Runs a command as a child subreaper, so that every descendant, including
 * the engine's helpers that outlive their parent and get re-parented, is
 * waited for and counted.
 *
 *   measure [-o REPORT] [-i MS] -- COMMAND [ARG...]
 *
 * Without -o it only reaps: its wall time is the command's up to the last
 * descendant's exit. With -o it also appends one JSON line to REPORT with the
 * CPU of everything, the CPU and peak RSS of the command's own process (read
 * at its exit through PTRACE_O_TRACEEXIT, when /proc still has them), and the
 * peak of the summed RSS of the other descendants, sampled every MS ms.
 * Exits with the command's status. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t alarmed;
static void on_alarm(int sig) { (void)sig; alarmed = 1; }

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Reads pid, ppid and rss (pages) from a /proc/PID/stat line. */
static int read_stat(const char *pid, long *ppid, long *rss, long *utime, long *stime) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char *p = strrchr(buf, ')'); /* the name may hold spaces and parentheses */
  if (!p) return -1;
  long v[24];
  int k = 0;
  for (char *t = strtok(p + 2, " "); t && k < 24; t = strtok(NULL, " ")) v[k++] = atol(t);
  if (k < 22) return -1;
  /* fields from 3 on: state ppid pgrp sid tty tpgid flags minflt cminflt
   * majflt cmajflt utime stime cutime cstime prio nice threads itreal start vsize rss */
  *ppid = v[1];
  *utime = v[11];
  *stime = v[12];
  *rss = v[21];
  return 0;
}

#define MAXP 4096
static long pids[MAXP], ppids[MAXP], rsss[MAXP];

/* Sum of RSS (kB) over every live descendant of this process except skip. */
static long descendants_rss(long self, long skip, int *count) {
  DIR *d = opendir("/proc");
  int n = 0;
  struct dirent *e;
  while (d && (e = readdir(d)) && n < MAXP) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    long ppid, rss, ut, st;
    if (read_stat(e->d_name, &ppid, &rss, &ut, &st) != 0) continue;
    pids[n] = atol(e->d_name);
    ppids[n] = ppid;
    rsss[n] = rss;
    n++;
  }
  if (d) closedir(d);
  /* Mark descendants: repeat until no new member joins (trees are shallow). */
  static char in[MAXP];
  memset(in, 0, sizeof in);
  int changed = 1;
  while (changed) {
    changed = 0;
    for (int i = 0; i < n; i++) {
      if (in[i]) continue;
      int member = ppids[i] == self;
      for (int j = 0; !member && j < n; j++)
        if (in[j] && pids[j] == ppids[i]) member = 1;
      if (member) in[i] = 1, changed = 1;
    }
  }
  long page_kb = sysconf(_SC_PAGESIZE) / 1024, sum = 0;
  *count = 0;
  for (int i = 0; i < n; i++)
    if (in[i] && pids[i] != skip) sum += rsss[i] * page_kb, (*count)++;
  return sum;
}

/* CPU seconds of a process's threads, to the nanosecond. */
static double thread_cpu(long pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/task", pid);
  DIR *d = opendir(path);
  double sum = 0;
  struct dirent *e;
  while (d && (e = readdir(d))) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char p2[320];
    snprintf(p2, sizeof p2, "/proc/%ld/task/%s/schedstat", pid, e->d_name);
    FILE *f = fopen(p2, "r");
    unsigned long long ns = 0;
    if (f) {
      if (fscanf(f, "%llu", &ns) != 1) ns = 0;
      fclose(f);
    }
    sum += ns / 1e9;
  }
  if (d) closedir(d);
  return sum;
}

static long status_kb(long pid, const char *key) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%ld/status", pid);
  FILE *f = fopen(path, "r");
  long v = -1;
  size_t kl = strlen(key);
  while (f && fgets(line, sizeof line, f))
    if (strncmp(line, key, kl) == 0) v = atol(line + kl);
  if (f) fclose(f);
  return v;
}

static void kill_children(void) {
  DIR *d = opendir("/proc");
  struct dirent *e;
  long self = getpid();
  while (d && (e = readdir(d))) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    long ppid, rss, ut, st;
    if (read_stat(e->d_name, &ppid, &rss, &ut, &st) == 0 && ppid == self) kill(atol(e->d_name), SIGKILL);
  }
  if (d) closedir(d);
}

int main(int argc, char **argv) {
  const char *report = NULL;
  int interval_ms = 20, i = 1;
  for (; i < argc; i++) {
    if (!strcmp(argv[i], "-o") && i + 1 < argc) report = argv[++i];
    else if (!strcmp(argv[i], "-i") && i + 1 < argc) interval_ms = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--")) { i++; break; }
    else break;
  }
  if (i >= argc) {
    fprintf(stderr, "usage: measure [-o REPORT] [-i MS] -- COMMAND [ARG...]\n");
    return 125;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) { perror("prctl"); return 125; }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_alarm; /* no SA_RESTART: the blocking wait must return */
  sigaction(SIGALRM, &sa, NULL);

  double t0 = now();
  pid_t main_pid = fork();
  if (main_pid < 0) { perror("fork"); return 125; }
  if (main_pid == 0) {
    if (report) ptrace(PTRACE_TRACEME, 0, 0, 0);
    execvp(argv[i], argv + i);
    perror(argv[i]);
    _exit(127);
  }
  int status, main_status = -1;
  if (report) {
    /* The exec stop: from here on only the exit is reported to us. */
    if (waitpid(main_pid, &status, 0) != main_pid || !WIFSTOPPED(status)) return 125;
    ptrace(PTRACE_SETOPTIONS, main_pid, 0, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, main_pid, 0, 0);
  }
  double t_main = 0, own_cpu = -1, own_cpu_ticks = -1;
  long own_hwm = -1, engine_peak = 0;
  int max_procs = 0, main_done = 0;
  for (;;) {
    pid_t pid = waitpid(-1, &status, __WALL | (report ? WNOHANG : 0));
    if (pid < 0) {
      if (errno == ECHILD) break;
      if (errno == EINTR && alarmed) { kill_children(); alarmed = 0; }
      continue;
    }
    if (pid == 0) { /* report mode: nothing ended yet, sample and sleep */
      int count;
      long rss = descendants_rss(getpid(), main_done ? -1 : main_pid, &count);
      if (rss > engine_peak) engine_peak = rss;
      if (count > max_procs) max_procs = count;
      struct timespec ts = {0, interval_ms * 1000000L};
      nanosleep(&ts, NULL);
      if (alarmed) { kill_children(); alarmed = 0; }
      continue;
    }
    if (pid == main_pid && WIFSTOPPED(status)) {
      int sig = WSTOPSIG(status);
      if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
        own_cpu = thread_cpu(main_pid);
        long ppid, rss, ut, st;
        char name[32];
        snprintf(name, sizeof name, "%d", main_pid);
        if (read_stat(name, &ppid, &rss, &ut, &st) == 0) own_cpu_ticks = (double)(ut + st) / sysconf(_SC_CLK_TCK);
        own_hwm = status_kb(main_pid, "VmHWM:");
        sig = 0;
      } else if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
        sig = 0; /* a wrapper script exec-ing the real program */
      }
      ptrace(PTRACE_CONT, main_pid, 0, sig);
      continue;
    }
    if (pid == main_pid && (WIFEXITED(status) || WIFSIGNALED(status))) {
      main_status = status;
      main_done = 1;
      t_main = now();
      alarm(10); /* descendants get 10 s to go after the command ends */
    }
  }
  double t_end = now();
  if (report) {
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    double total = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    if (own_cpu_ticks > own_cpu) own_cpu = own_cpu_ticks; /* threads that ended early count too */
    FILE *f = fopen(report, "a");
    if (f) {
      fprintf(f,
              "{\"wall\": %.6f, \"wall_main\": %.6f, \"total_cpu\": %.6f, \"own_cpu\": %.6f, "
              "\"own_peak_rss_kb\": %ld, \"engine_cpu\": %.6f, \"engine_peak_rss_kb\": %ld, "
              "\"engine_max_procs\": %d, \"status\": %d}\n",
              t_end - t0, t_main - t0, total, own_cpu, own_hwm, total - own_cpu, engine_peak, max_procs,
              WIFEXITED(main_status) ? WEXITSTATUS(main_status) : 128 + WTERMSIG(main_status));
      fclose(f);
    }
  }
  if (WIFEXITED(main_status)) return WEXITSTATUS(main_status);
  return 128 + WTERMSIG(main_status);
}
