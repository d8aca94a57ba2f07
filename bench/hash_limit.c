/* The hashing limit: SHA-256 of every file named on standard input (one path a line), two
 * threads each taking the next file and reading it in 1 MiB chunks into OpenSSL EVP. No
 * records, no checks, no output beyond a count: the floor any hashing stage can reach.
 * Built by bench/compare.py with: cc -O2 -pthread hash_limit.c -lcrypto */
#include <fcntl.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char** paths;
static size_t path_count;
static atomic_size_t next_path;
static atomic_ullong total_bytes;

static void* work(void* unused) {
  (void)unused;
  unsigned char* buffer = malloc(1 << 20);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (;;) {
    size_t i = atomic_fetch_add(&next_path, 1);
    if (i >= path_count) break;
    int fd = open(paths[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    EVP_DigestInit_ex(context, EVP_sha256(), NULL);
    ssize_t count;
    while ((count = read(fd, buffer, 1 << 20)) > 0) {
      EVP_DigestUpdate(context, buffer, (size_t)count);
      atomic_fetch_add(&total_bytes, (unsigned long long)count);
    }
    EVP_DigestFinal_ex(context, digest, &length);
    close(fd);
  }
  EVP_MD_CTX_free(context);
  free(buffer);
  return NULL;
}

int main(void) {
  size_t capacity = 1024;
  paths = malloc(capacity * sizeof *paths);
  char* line = NULL;
  size_t line_capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &line_capacity, stdin)) > 0) {
    if (line[length - 1] == '\n') line[--length] = '\0';
    if (path_count == capacity) paths = realloc(paths, (capacity *= 2) * sizeof *paths);
    paths[path_count++] = strdup(line);
  }
  pthread_t other;
  pthread_create(&other, NULL, work, NULL);
  work(NULL);
  pthread_join(other, NULL);
  printf("%zu files, %llu bytes\n", path_count, (unsigned long long)total_bytes);
  return 0;
}
