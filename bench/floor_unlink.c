// The floor of the deletions: files known in advance unlinked by N
// threads, whole directories per thread (a directory's removals take
// turns on its lock in the kernel, so two threads in one directory gain
// nothing), and nothing else: no walk, no matching, no decisions.
//
//   floor_unlink [-t THREADS] [-s] ROOT LIST
//
// LIST holds one path relative to ROOT a line, the files of one directory
// on consecutive lines. Each thread takes the next directory's files,
// opens the directory below ROOT, unlinks them there (with -s asks each
// one's status with statx instead, as a dry run does, and deletes
// nothing), and closes it. THREADS defaults to the processors the process
// may run on. Prints the files done; exits 1 on any error.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct group {
  char *directory;  // relative to ROOT, "." for ROOT itself
  char **names;
  size_t count;
};

static struct group *groups;
static size_t group_count;
static atomic_size_t next_group;
static int root_fd;
static int status_only;

static void fail(const char *what, const char *path) {
  fprintf(stderr, "floor_unlink: %s: %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static char *read_all(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open", path);
  struct stat status;
  if (fstat(fd, &status) != 0) fail("fstat", path);
  char *text = malloc((size_t)status.st_size + 1);
  if (!text) fail("malloc", path);
  size_t done = 0;
  while (done < (size_t)status.st_size) {
    ssize_t got = read(fd, text + done, (size_t)status.st_size - done);
    if (got <= 0) fail("read", path);
    done += (size_t)got;
  }
  text[done] = '\0';
  close(fd);
  return text;
}

// Splits the list in place into its directories' groups.
static void parse(char *text) {
  size_t capacity = 0, names_capacity = 0;
  for (char *line = text; *line;) {
    char *end = strchr(line, '\n');
    if (end) *end = '\0';
    if (*line) {
      char *slash = strrchr(line, '/');
      const char *directory = slash ? line : ".";
      char *name = slash ? slash + 1 : line;
      if (slash) *slash = '\0';
      struct group *last = group_count ? &groups[group_count - 1] : NULL;
      if (!last || strcmp(last->directory, directory) != 0) {
        if (group_count == capacity) {
          capacity = capacity ? capacity * 2 : 1024;
          groups = realloc(groups, capacity * sizeof *groups);
          if (!groups) fail("realloc", "groups");
        }
        last = &groups[group_count++];
        last->directory = (char *)directory;
        last->names = NULL;
        last->count = 0;
        names_capacity = 0;
      }
      if (last->count == names_capacity) {
        names_capacity = names_capacity ? names_capacity * 2 : 32;
        last->names = realloc(last->names, names_capacity * sizeof *last->names);
        if (!last->names) fail("realloc", "names");
      }
      last->names[last->count++] = name;
    }
    if (!end) break;
    line = end + 1;
  }
}

static void *work(void *unused) {
  (void)unused;
  for (;;) {
    size_t index = atomic_fetch_add(&next_group, 1);
    if (index >= group_count) return NULL;
    const struct group *group = &groups[index];
    int fd = openat(root_fd, group->directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("openat", group->directory);
    for (size_t i = 0; i < group->count; ++i) {
      if (status_only) {
        struct statx status;
        if (statx(fd, group->names[i], AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &status) != 0)
          fail("statx", group->names[i]);
      } else if (unlinkat(fd, group->names[i], 0) != 0) {
        fail("unlinkat", group->names[i]);
      }
    }
    if (close(fd) != 0) fail("close", group->directory);
  }
}

static int processors(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

static int usage(void) {
  fprintf(stderr, "usage: floor_unlink [-t THREADS] [-s] ROOT LIST\n");
  return 2;
}

int main(int argc, char **argv) {
  int threads = processors();
  int option;
  while ((option = getopt(argc, argv, "t:s")) != -1) {
    if (option == 's') {
      status_only = 1;
    } else if (option != 't' || (threads = atoi(optarg)) < 1) {
      return usage();
    }
  }
  if (optind + 2 != argc) return usage();
  root_fd = open(argv[optind], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) fail("open", argv[optind]);
  parse(read_all(argv[optind + 1]));
  pthread_t *pool = calloc((size_t)threads, sizeof *pool);
  if (!pool) fail("calloc", "threads");
  for (int i = 0; i < threads; ++i) {
    errno = pthread_create(&pool[i], NULL, work, NULL);
    if (errno != 0) fail("pthread_create", argv[optind]);
  }
  for (int i = 0; i < threads; ++i) pthread_join(pool[i], NULL);
  size_t files = 0;
  for (size_t i = 0; i < group_count; ++i) files += groups[i].count;
  printf("%zu files in %zu directories, %d threads\n", files, group_count, threads);
  return 0;
}
