/* The plain reader that bench/update_bench.sh times beside the launcher's
 * check: reads every file named in FILE_LIST (names ended by NUL bytes, as
 * `find -print0` writes them) from start to end in 32 KiB blocks, one file at
 * a time and without any checksum. Prints the files and bytes read.
 *   read_files FILE_LIST */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 32768 };

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: read_files FILE_LIST\n");
    return 2;
  }
  FILE* list = fopen(argv[1], "rb");
  if (!list) {
    perror(argv[1]);
    return 1;
  }
  static char block[kBlock];
  char* name = NULL;
  size_t capacity = 0;
  long long files = 0;
  long long bytes = 0;
  ssize_t length;
  while ((length = getdelim(&name, &capacity, '\0', list)) > 0) {
    if (length == 1) continue; /* an empty name */
    const int fd = open(name, O_RDONLY);
    if (fd < 0) {
      perror(name);
      return 1;
    }
    ssize_t got;
    while ((got = read(fd, block, kBlock)) > 0) bytes += got;
    if (got < 0) {
      perror(name);
      return 1;
    }
    close(fd);
    ++files;
  }
  free(name);
  fclose(list);
  printf("%lld files, %lld bytes\n", files, bytes);
  return 0;
}
