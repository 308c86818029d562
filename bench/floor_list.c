// The floor of a walk: every directory of a tree listed once (open,
// getdents64 until it returns nothing, close) by N threads, and nothing
// else. A walk of the same tree cannot make fewer calls; what it takes
// beyond this program's time is what its decisions cost.
//
//   floor_list [-t THREADS] ROOT
//
// THREADS defaults to the processors the process may run on. The threads
// share one stack of directories still to list; a thread that lists a
// directory pushes the subdirectories it found (by the entry's type, asked
// with fstatat only where the file system does not give it) in one batch.
// Prints the directories and entries listed; exits 1 on any error.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static char **stack;
static size_t stacked, capacity;
static size_t unfinished;  // directories stacked or being listed
static unsigned long directories, entries;

static void fail(const char *what, const char *path) {
  fprintf(stderr, "floor_list: %s: %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static void push_all(char **paths, size_t count) {
  pthread_mutex_lock(&lock);
  if (stacked + count > capacity) {
    capacity = (stacked + count) * 2;
    stack = realloc(stack, capacity * sizeof *stack);
    if (!stack) fail("realloc", "stack");
  }
  memcpy(stack + stacked, paths, count * sizeof *paths);
  stacked += count;
  unfinished += count;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
}

// The next directory to list, or NULL once every directory is listed.
static char *pop(void) {
  pthread_mutex_lock(&lock);
  while (stacked == 0 && unfinished > 0) pthread_cond_wait(&changed, &lock);
  char *path = stacked > 0 ? stack[--stacked] : NULL;
  pthread_mutex_unlock(&lock);
  return path;
}

static void finished(unsigned long listed_entries) {
  pthread_mutex_lock(&lock);
  ++directories;
  entries += listed_entries;
  if (--unfinished == 0) pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
}

static int is_directory(int fd, const struct linux_dirent64 *entry, const char *path) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat status;
  if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) fail("fstatat", path);
  return S_ISDIR(status.st_mode);
}

static void list(char *path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail("open", path);
  static __thread char buffer[32768];
  char **found = NULL;
  size_t found_count = 0, found_capacity = 0;
  unsigned long listed = 0;
  size_t length = strlen(path);
  for (;;) {
    long read = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (read < 0) fail("getdents64", path);
    if (read == 0) break;
    for (long offset = 0; offset < read;) {
      struct linux_dirent64 *entry = (struct linux_dirent64 *)(buffer + offset);
      offset += entry->d_reclen;
      const char *name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      ++listed;
      if (!is_directory(fd, entry, path)) continue;
      size_t name_length = strlen(name);
      char *child = malloc(length + 1 + name_length + 1);
      if (!child) fail("malloc", path);
      memcpy(child, path, length);
      child[length] = '/';
      memcpy(child + length + 1, name, name_length + 1);
      if (found_count == found_capacity) {
        found_capacity = found_capacity ? found_capacity * 2 : 16;
        found = realloc(found, found_capacity * sizeof *found);
        if (!found) fail("realloc", path);
      }
      found[found_count++] = child;
    }
  }
  if (close(fd) != 0) fail("close", path);
  if (found_count > 0) push_all(found, found_count);
  free(found);
  free(path);
  finished(listed);
}

static void *work(void *unused) {
  (void)unused;
  for (char *path; (path = pop()) != NULL;) list(path);
  return NULL;
}

static int processors(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

int main(int argc, char **argv) {
  int threads = processors();
  int option;
  while ((option = getopt(argc, argv, "t:")) != -1) {
    if (option != 't' || (threads = atoi(optarg)) < 1) {
      fprintf(stderr, "usage: floor_list [-t THREADS] ROOT\n");
      return 2;
    }
  }
  if (optind + 1 != argc) {
    fprintf(stderr, "usage: floor_list [-t THREADS] ROOT\n");
    return 2;
  }
  char *root = strdup(argv[optind]);
  if (!root) fail("strdup", argv[optind]);
  push_all(&root, 1);
  pthread_t *pool = calloc((size_t)threads, sizeof *pool);
  if (!pool) fail("calloc", "threads");
  for (int i = 0; i < threads; ++i) {
    errno = pthread_create(&pool[i], NULL, work, NULL);
    if (errno != 0) fail("pthread_create", argv[optind]);
  }
  for (int i = 0; i < threads; ++i) pthread_join(pool[i], NULL);
  printf("%lu directories, %lu entries, %d threads\n", directories, entries, threads);
  return 0;
}
